// The identity of a file by its name, as a context's request takes it: a
// removed file is still known by the identity it had at its last look-up.
#pragma once

#include <string>

#include "common/file_identity.hpp"

namespace metoz::context {

// The identity of the file now named `name`.  When the name no longer exists
// (ENOENT), the identity it had at its last successful look-up in this
// process, so that a file removed while its grids are resident is still
// answered from them.  Throws Error (file) when neither is known.
FileIdentity identify(const std::string &name);

// The same, false instead of a failure.
bool try_identify(const std::string &name, FileIdentity *id);

// The identity of the file now named `name`, without the memory of removed
// files; false when it cannot be had.
bool identify_now(const std::string &name, FileIdentity *id);

// Throws FileChangedDuringRead when the file now named `name` is another
// one than `id` (a file replaced while it was read; a removed file is not
// taken for a change).
void restart_if_replaced(const std::string &name, const FileIdentity &id);

}  // namespace metoz::context

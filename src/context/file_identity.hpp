// The identity of a file: what tells a file apart from another one that later
// takes its name, or from its own earlier content.  The change time is part
// of it: a file rewritten in place with its size and modification time set
// back is still another file.  What it cannot see: a file changed within the
// resolution of the file system's clock, and content changed on a file system
// that keeps no change time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace metoz::context {

struct FileIdentity {
  uint64_t device = 0, inode = 0;
  int64_t size = 0, mtime_ns = 0, ctime_ns = 0;
  bool operator==(const FileIdentity &) const = default;
};

struct FileIdentityHash {
  std::size_t operator()(const FileIdentity &id) const;
};

// The identity of the file now named `name`.  When the name no longer exists
// (ENOENT), the identity it had at its last successful look-up in this
// process, so that a file removed while its grids are resident is still
// answered from them.  Throws Failure (file) when neither is known.
FileIdentity identify(const std::string &name);

// The same, false instead of a failure.
bool try_identify(const std::string &name, FileIdentity *id);

// The identity of the file now named `name`, without the memory of removed
// files; false when it cannot be had.
bool identify_now(const std::string &name, FileIdentity *id);

// Throws FileChangedDuringRead when the file now named `name` is another
// one than `id` (a file replaced while it was read; a removed file is not
// taken for a change).
void require_unchanged(const std::string &name, const FileIdentity &id);

}  // namespace metoz::context

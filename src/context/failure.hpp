// How a request through a context fails: a metoz::Error (a status code and
// the message the context keeps), or a file that changed while it was read.
#pragma once

#include "common/error.hpp"

namespace metoz::context {

// A file changed while the request read it: the request is made once more
// from the start, with the files as they now are.
struct FileChangedDuringRead {};

}  // namespace metoz::context

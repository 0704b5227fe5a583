// How a request through a context fails: a status code and the message the
// context keeps.
#pragma once

#include <stdexcept>
#include <string>

#include "metoz_context.h"

namespace metoz::context {

class Failure : public std::runtime_error {
 public:
  Failure(metoz_status status, const std::string &message)
      : std::runtime_error(message), status_(status) {}
  metoz_status status() const { return status_; }

 private:
  metoz_status status_;
};

// A file changed while the request read it: the request is made once more
// from the start, with the files as they now are.
struct FileChangedDuringRead {};

}  // namespace metoz::context

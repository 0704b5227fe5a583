// How the library refuses a request or a file below its exported routines: a
// status of metoz_context.h and a text that names what was refused and why.
// Readers and the context throw it; only the exported routines turn it into
// a status and a message for the caller.
#pragma once

#include <stdexcept>
#include <string>

#include "metoz_context.h"

namespace metoz {

// `absent` tells a file that holds nothing of the parameter (no variable of
// its standard names, no message of its keys, no variable or message of the
// name given) from one that holds it in a form that is not read: a request
// over several files takes the parameter from the others.
class Error : public std::runtime_error {
 public:
  Error(metoz_status status, const std::string &text, bool absent = false)
      : std::runtime_error(text), status_(status), absent_(absent) {}
  metoz_status status() const { return status_; }
  bool absent() const { return absent_; }

 private:
  metoz_status status_;
  bool absent_;
};

}  // namespace metoz

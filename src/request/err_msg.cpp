/*
 * Formats printf-style text into the global ERR_MSG, replacing what it held and cutting it at 1023
 * characters.
 */
#include "request/err_msg.hpp"

#include <cstdarg>
#include <cstdio>

#include "metoz.h"

extern "C" {
METOZ_API char ERR_MSG[1024] = {};
}

namespace metoz {

void set_err_msg(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(ERR_MSG, sizeof ERR_MSG, format, args);
  va_end(args);
}

}  // namespace metoz

// Failure texts: ERR_MSG and the bounded formatter that writes it.
#pragma once

#include <cstddef>

namespace metoz {

// Formats one failure line into ERR_MSG, cut to its 1024 bytes (NUL included).
// Every format begins "%s: " and its first argument is the reporting routine.
void set_err_msg(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace metoz

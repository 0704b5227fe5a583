#include "common/err_msg.hpp"

#include <cstdarg>
#include <cstdio>

#include "common/report_line.hpp"
#include "metoz.h"

extern "C" {
METOZ_API char ERR_MSG[1024] = {};
}

namespace metoz {

void set_err_msg(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  // A request made through a context keeps its texts out of ERR_MSG.
  ReportSink *sink = report_sink();
  if (sink != nullptr && sink->err_msg != nullptr) {
    std::vsnprintf(sink->err_msg, sink->err_msg_size, format, args);
  } else {
    std::vsnprintf(ERR_MSG, sizeof ERR_MSG, format, args);
  }
  va_end(args);
}

}  // namespace metoz

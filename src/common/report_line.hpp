// Where the readers' printed lines and failure texts go.
//
// The exported routines print their lines on standard output (warnings on
// standard error) and leave failure texts in ERR_MSG, as they always have.
// A request made through a context prints nothing and must not disturb
// ERR_MSG: while it runs, its thread sets a report sink, and every printing
// site and set_err_msg hand their text to the sink instead.  The sink is
// per thread, so a context on one thread never redirects another thread's
// exported calls.
#pragma once

#include <cstddef>

namespace metoz {

enum class ReportLevel { kError = 0, kWarning = 1, kInfo = 2 };

struct ReportSink {
  // Receives one line, without its line end; may be null.
  void (*line)(void *user, ReportLevel level, const char *text) = nullptr;
  void *user = nullptr;
  // Receives what set_err_msg would write into ERR_MSG (same bound of 1024
  // bytes); null leaves ERR_MSG as the destination.
  char *err_msg = nullptr;
  std::size_t err_msg_size = 0;
};

// The calling thread's sink, or null.
ReportSink *report_sink();

// Sets the calling thread's sink for the life of the object.
class ScopedReportSink {
 public:
  explicit ScopedReportSink(ReportSink *sink);
  ~ScopedReportSink();
  ScopedReportSink(const ScopedReportSink &) = delete;
  ScopedReportSink &operator=(const ScopedReportSink &) = delete;

 private:
  ReportSink *previous_;
};

// printf onto standard output, or to the sink: the formatted text is split at
// its line ends and each non-empty line handed over.
void report_line(ReportLevel level, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The same onto standard error (the warnings of the file-time reader).
void report_warning(const char *format, ...) __attribute__((format(printf, 1, 2)));

// perror(what), or "what: reason" to the sink as an error line.
void report_perror(const char *what);

}  // namespace metoz

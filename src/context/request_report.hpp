// What the readers report while a context's request runs: their lines are
// kept for the context's log callback, which receives them once the request
// is over and no lock of the library is held (deliver_log), and the text of
// a failure is kept for the context's message.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/report_line.hpp"
#include "metoz_context.h"

namespace metoz::context {

// Lines kept for the log callback: level and text.
using LogLines = std::vector<std::pair<int, std::string>>;

class RequestReport {
 public:
  // `lines` receives the lines when `log` is not null.
  RequestReport(metoz_log_fn log, LogLines *lines);
  RequestReport(const RequestReport &) = delete;
  RequestReport &operator=(const RequestReport &) = delete;

  ReportSink *sink() { return &sink_; }

  // Forgets the texts of earlier reads.
  void clear_failure();
  // The text of the last failure a reader reported: the text it formats for
  // ERR_MSG, or else its last error line; `fallback` when there is none.
  std::string failure_text(const std::string &fallback) const;

 private:
  static void line(void *user, ReportLevel level, const char *text);

  ReportSink sink_;
  char err_msg_[1024] = {};
  std::string last_error_;
  metoz_log_fn log_;
  LogLines *lines_;
  std::size_t dropped_ = 0;
};

// Hands `lines` to `log`, in order, and empties them.  A callback that never
// returns leaves the rest in `lines`, which the next request empties.
void deliver_log(metoz_log_fn log, void *log_user, LogLines &lines);

}  // namespace metoz::context

// What the readers report while a context's request runs: their lines go to
// the context's log callback, and the text of a failure is kept for the
// context's message.
#pragma once

#include <string>

#include "common/report_line.hpp"
#include "metoz_context.h"

namespace metoz::context {

class RequestReport {
 public:
  RequestReport(metoz_log_fn log, void *log_user);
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
  void *log_user_;
};

}  // namespace metoz::context

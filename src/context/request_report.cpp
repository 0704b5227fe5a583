/*
 * Passes the readers' lines to the log callback and keeps the failure text. Unless clear_failure
 * is called between reads, failure_text can return an older text.
 */
#include "context/request_report.hpp"

namespace metoz::context {

RequestReport::RequestReport(metoz_log_fn log, void *log_user) : log_(log), log_user_(log_user) {
  sink_.line = &RequestReport::line;
  // The sink points into this object, so it must not be used after it.
  sink_.user = this;
  sink_.err_msg = err_msg_;
  sink_.err_msg_size = sizeof err_msg_;
}

void RequestReport::clear_failure() {
  err_msg_[0] = '\0';
  last_error_.clear();
}

std::string RequestReport::failure_text(const std::string &fallback) const {
  if (err_msg_[0] != '\0') return err_msg_;
  if (!last_error_.empty()) return last_error_;
  return fallback;
}

void RequestReport::line(void *user, ReportLevel level, const char *text) {
  auto *self = static_cast<RequestReport *>(user);
  if (level == ReportLevel::kError) self->last_error_ = text;
  if (self->log_ != nullptr) self->log_(self->log_user_, static_cast<int>(level), text);
}

}  // namespace metoz::context

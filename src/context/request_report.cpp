#include "context/request_report.hpp"

#include <new>

namespace metoz::context {

namespace {

// A request that reports ever more lines keeps the first ones and a count of
// the rest.
constexpr std::size_t kMaxLines = 10000;

}  // namespace

RequestReport::RequestReport(metoz_log_fn log, LogLines *lines) : log_(log), lines_(lines) {
  sink_.line = &RequestReport::line;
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
  if (self->log_ == nullptr) return;
  LogLines &lines = *self->lines_;
  try {
    if (lines.size() + 1 < kMaxLines) {
      lines.emplace_back(static_cast<int>(level), text);
    } else if (lines.size() + 1 == kMaxLines) {
      lines.emplace_back(METOZ_LOG_WARNING, "");
    }
    if (lines.size() == kMaxLines) {
      ++self->dropped_;
      lines.back().second = std::to_string(self->dropped_) + " more lines were not kept";
    }
  } catch (const std::bad_alloc &) {
    // A line that cannot be kept is lost; the request goes on.
  }
}

void deliver_log(metoz_log_fn log, void *log_user, LogLines &lines) {
  if (log != nullptr) {
    for (std::size_t k = 0; k < lines.size(); ++k)
      log(log_user, lines[k].first, lines[k].second.c_str());
  }
  lines.clear();
}

}  // namespace metoz::context

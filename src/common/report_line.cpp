/*
 * Sends printed text either to the standard streams or, while the calling thread has a sink, to
 * that sink's callback as separate lines. The scoped object sets and restores the thread's
 * pointer, which the report functions test on each call.
 */
#include "common/report_line.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace metoz {
namespace {

thread_local ReportSink *current_sink = nullptr;

void hand_over(ReportSink &sink, ReportLevel level, const char *format, std::va_list args) {
  // Measuring the length uses up a va_list, so it works on a copy and leaves args for the real
  // formatting below.
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, again);
  va_end(again);
  if (length <= 0 || sink.line == nullptr) return;
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(length));
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    // Empty pieces are dropped: "\n****ERROR: x\n" gives the sink one line, "****ERROR: x".
    if (end > from) {
      const std::string line = text.substr(from, end - from);
      sink.line(sink.user, level, line.c_str());
    }
    from = end + 1;
  }
}

}  // namespace

ReportSink *report_sink() { return current_sink; }

// The former sink is kept so that scopes can nest; they must end in reverse order, on the thread
// that began them.
ScopedReportSink::ScopedReportSink(ReportSink *sink) : previous_(current_sink) {
  current_sink = sink;
}

ScopedReportSink::~ScopedReportSink() { current_sink = previous_; }

void report_line(ReportLevel level, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  if (current_sink != nullptr) {
    hand_over(*current_sink, level, format, args);
  } else {
    std::vprintf(format, args);
  }
  va_end(args);
}

void report_warning(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  if (current_sink != nullptr) {
    hand_over(*current_sink, ReportLevel::kWarning, format, args);
  } else {
    std::vfprintf(stderr, format, args);
  }
  va_end(args);
}

void report_perror(const char *what) {
  if (current_sink == nullptr) {
    std::perror(what);
    return;
  }
  const int error = errno;
  char reason[256] = {};
  // This form of strerror_r returns the text's address, which need not be reason, so the returned
  // pointer is the one to print.
  const char *text = strerror_r(error, reason, sizeof reason);
  report_line(ReportLevel::kError, "%s: %s\n", what, text);
}

}  // namespace metoz

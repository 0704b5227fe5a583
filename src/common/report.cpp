/*
 * Builds the fixed forms of the library's messages around a caller's printf text. Each variadic
 * function first expands its arguments into a bounded local buffer, then passes the finished text
 * as a "%s" argument to report_line or set_err_msg, which decide where it goes. Text from a caller
 * is thus expanded only once as a format.
 */
#include "common/report.hpp"

#include <cstdarg>
#include <cstdio>

#include "common/err_msg.hpp"
#include "metoz.h"

namespace metoz {
namespace {

// A text as long as ERR_MSG may hold; longer texts are cut, as ERR_MSG cuts
// them.
struct Text {
  char chars[sizeof ERR_MSG];
};

Text format_text(const char *format, std::va_list args) {
  // vsnprintf ends the text with a NUL even when it cuts it, so the result can be printed with
  // "%s" whatever the input's length.
  Text text{};
  std::vsnprintf(text.chars, sizeof text.chars, format, args);
  return text;
}

}  // namespace

// The text is complete before set_err_msg runs, so an argument may point into ERR_MSG itself.
int Routine::fail(const char *format, ...) const {
  std::va_list args;
  va_start(args, format);
  const Text text = format_text(format, args);
  va_end(args);
  set_err_msg("%s: %s", name_, text.chars);
  return -1;
}

void Routine::error_line(const char *format, ...) const {
  std::va_list args;
  va_start(args, format);
  const Text text = format_text(format, args);
  va_end(args);
  report_line(ReportLevel::kError, "****ERROR: %s: %s", name_, text.chars);
}

void Routine::err_msg_line() const {
  report_line(ReportLevel::kError, "\n****ERROR: %s: %s\n", name_, ERR_MSG);
}

void print_err_msg_line() { report_line(ReportLevel::kError, "\n****ERROR: %s\n", ERR_MSG); }

void reader_error(const ReaderSource &source, int line, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  const Text text = format_text(format, args);
  va_end(args);
  report_line(ReportLevel::kError, "%s, %d E: %s\n", source.name, line, text.chars);
}

void reader_info(const ReaderSource &source, int line, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  const Text text = format_text(format, args);
  va_end(args);
  report_line(ReportLevel::kInfo, "%s, %d%s%s\n", source.name, line, source.info_mark, text.chars);
}

void reader_more(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  const Text text = format_text(format, args);
  va_end(args);
  report_line(ReportLevel::kInfo, "%s", text.chars);
}

int reader_failure(const ReaderSource &source, const Routine &routine, int line, const char *format,
                   ...) {
  std::va_list args;
  va_start(args, format);
  const Text text = format_text(format, args);
  va_end(args);
  // The expanded text goes through "%s": a percent sign in it, as in a file name "a%d.hdf", would
  // otherwise be read as a conversion with no argument behind it.
  reader_error(source, line, "%s", text.chars);
  return routine.fail("%s", text.chars);
}

}  // namespace metoz

// The library's printed lines and ERR_MSG texts, one helper per form.  Every
// line goes through report_line (standard output, standard error, or the
// calling thread's report sink), every ERR_MSG text through set_err_msg.
//
//   constexpr metoz::Routine kRoutine("set_files");
//   kRoutine.fail("Input time error: ...", ...);   // ERR_MSG "set_files: Input time error: ..."
//   kRoutine.error_line("Invalid parm_flag input ");  // "****ERROR: set_files: Invalid ..."
//
//   metoz::reader_error(metoz::kHdfRoutines, __LINE__, "Could not read ...");
//                                           // "HDFroutines, 164 E: Could not read ...\n"
#pragma once

#include "common/report_line.hpp"

namespace metoz {

// A routine that reports: its name is given once and begins every text.
class Routine {
 public:
  constexpr explicit Routine(const char *name) : name_(name) {}
  constexpr const char *name() const { return name_; }

  // "<name>: <text>" into ERR_MSG (cut to its 1024 bytes).  Returns -1, the
  // failure value of the routines that report this way.
  int fail(const char *format, ...) const __attribute__((format(printf, 2, 3)));

  // "****ERROR: <name>: <text>" on standard output, with no line end added:
  // the request entry's refusals of its arguments.
  void error_line(const char *format, ...) const __attribute__((format(printf, 2, 3)));

  // "\n****ERROR: <name>: <ERR_MSG>\n": a failure whose reason an inner
  // routine left in ERR_MSG.
  void err_msg_line() const;

 private:
  const char *name_;
};

// "\n****ERROR: <ERR_MSG>\n", when ERR_MSG already begins with the routine.
void print_err_msg_line();

// The source names of the readers' lines, and how their informational lines
// are marked.
struct ReaderSource {
  const char *name;
  const char *info_mark;
};
inline constexpr ReaderSource kHdfRoutines{"HDFroutines", " I: "};
inline constexpr ReaderSource kGetanc{"getanc", " - I: "};

// "<source>, <line> E: <text>\n".
void reader_error(const ReaderSource &source, int line, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// "<source>, <line> I: <text>\n" (" - I: " for getanc).
void reader_info(const ReaderSource &source, int line, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// A further line of an informational report, as given (line end included).
void reader_more(const char *format, ...) __attribute__((format(printf, 1, 2)));

// reader_error, and the same text as "<routine>: <text>" in ERR_MSG, so that
// the request's error line gives this reason.  Returns -1.
int reader_failure(const ReaderSource &source, const Routine &routine, int line, const char *format,
                   ...) __attribute__((format(printf, 4, 5)));

}  // namespace metoz

// The boundary of every exported routine: the process-wide lock that
// serialises the routines, and the catch that keeps C++ exceptions inside the
// library.
//
// Each exported routine (src/abi/) is a thin adaptor around a typed function
// of a lower layer, working on the process's default State:
//
//   extern "C" METOZ_API int32_t anc_get_time(const char *file_name, double *start,
//                                             double *end) {
//     return metoz::exported::call("anc_get_time", int32_t{-1}, [&] {
//       metoz::State &state = metoz::default_state();
//       return metoz::file_period(state.file_times, state.records.files, file_name, start, end);
//     });
//   }
//
// and, for a routine without a result, metoz::exported::call_void("resiz_anc",
// [&] { ... }).  The body runs while the calling thread holds the library's one
// lock (std::recursive_mutex: get_ancillary_ calls get_ancillary, which takes
// it again on the same thread).  A thread that calls in while
// another is inside waits for it.  An exception that leaves the body
// (std::bad_alloc, any std::exception, anything else) ends there: ERR_MSG
// receives "<routine>: Out of memory (std::bad_alloc)" or "<routine>: Internal
// failure: <what>", the routine returns its failure value (void routines just
// return), and with Report::kPrinted the text is also printed as the request
// entry prints its failures ("\n****ERROR: <ERR_MSG>\n").  The state that a
// body leaves behind when it is cut short by an exception is the body's
// concern: it must be such that the next call is answered correctly (for
// example, a read is marked failed before it starts).
//
// Only the exported layer uses it: inside the library the modules call each
// other's typed functions, which take no lock and catch nothing, so that the
// per-pixel work never takes the lock again.
#pragma once

#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "common/library_lock.hpp"
#include "common/report.hpp"
#include "metoz.h"

namespace metoz::exported {

// The library's one lock: the same lock under which the context interface
// makes its calls into HDF4 and netCDF, so that an exported routine and a
// context's read never run together.
inline std::recursive_mutex &lock() { return library_lock(); }

// Whether a failure by exception is also printed (the request entry's way).
enum class Report { kErrMsg, kPrinted };

namespace detail {

inline void report(Report how) noexcept {
  if (how == Report::kPrinted) print_err_msg_line();
}

// Runs body under the lock; an exception leaving it is turned into the
// ERR_MSG text.  Returns true when the body ran to its end.
template <typename Body>
bool run(const char *routine, Report how, Body &&body) noexcept {
  try {
    const std::lock_guard<std::recursive_mutex> hold(lock());
    try {
      std::forward<Body>(body)();
      return true;
    } catch (const std::bad_alloc &) {
      Routine(routine).fail("Out of memory (std::bad_alloc)");
    } catch (const std::exception &e) {
      Routine(routine).fail("Internal failure: %s", e.what());
    } catch (...) {
      Routine(routine).fail("Internal failure: unknown exception");
    }
    report(how);
    return false;
  } catch (const std::exception &e) {
    // Only the lock itself throws here (std::system_error).
    Routine(routine).fail("Cannot take the library's lock: %s", e.what());
  } catch (...) {
    Routine(routine).fail("Cannot take the library's lock");
  }
  report(how);
  return false;
}

}  // namespace detail

// The body's result, or failure when an exception left the body.
template <typename R, typename Body>
R call(const char *routine, R failure, Body &&body, Report how = Report::kErrMsg) noexcept {
  static_assert(std::is_nothrow_copy_constructible_v<R> && std::is_nothrow_copy_assignable_v<R>,
                "results of exported routines are plain values");
  R result = failure;
  if (!detail::run(routine, how, [&] { result = std::forward<Body>(body)(); })) return failure;
  return result;
}

// The same for a routine without a result.
template <typename Body>
void call_void(const char *routine, Body &&body, Report how = Report::kErrMsg) noexcept {
  detail::run(routine, how, std::forward<Body>(body));
}

}  // namespace metoz::exported

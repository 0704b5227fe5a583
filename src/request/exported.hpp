// The boundary of every exported routine: the process-wide lock that
// serialises the routines, and the catch that keeps C++ exceptions inside the
// library.
//
// Each exported routine is a one-line adaptor around an internal typed body:
//
//   namespace {
//   int32_t anc_get_time_body(const char *file_name, double *start, double *end) {
//     ...                                   // the routine as it always was
//   }
//   }  // namespace
//
//   extern "C" METOZ_API int32_t anc_get_time(const char *file_name, double *start,
//                                             double *end) {
//     return metoz::exported::call("anc_get_time", -1, [&] {
//       return anc_get_time_body(file_name, start, end);
//     });
//   }
//
// and, for a routine without a result, metoz::exported::call_void("resiz_anc",
// [&] { ... }).  The body runs while the calling thread holds the library's one
// lock (std::recursive_mutex: exported routines call each other, and the
// inner calls take it again on the same thread).  A thread that calls in while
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
// The lock is cheap when nobody else holds it (one uncontended lock and
// unlock, some tens of nanoseconds), but routines that the library calls once
// per pixel should be called through their internal bodies from inside the
// library, so that the hot loop does not take the lock again per pixel.
//
// The header needs only the standard library, common/library_lock.hpp,
// metoz.h (ERR_MSG) and request/err_msg.hpp, so that every folder of the
// library can use it.
#pragma once

#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "common/library_lock.hpp"
#include "metoz.h"
#include "request/err_msg.hpp"

namespace metoz::exported {

// The library's one lock: the same lock under which the context interface
// makes its calls into HDF4 and netCDF, so that an exported routine and a
// context's read never run together.
inline std::recursive_mutex &lock() { return library_lock(); }

// Whether a failure by exception is also printed (the request entry's way).
enum class Report { kErrMsg, kPrinted };

namespace detail {

inline void report(Report how) noexcept {
  if (how == Report::kPrinted) std::printf("\n****ERROR: %s\n", ERR_MSG);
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
      set_err_msg("%s: Out of memory (std::bad_alloc)", routine);
    } catch (const std::exception &e) {
      set_err_msg("%s: Internal failure: %s", routine, e.what());
    } catch (...) {
      set_err_msg("%s: Internal failure: unknown exception", routine);
    }
    report(how);
    return false;
  } catch (const std::exception &e) {
    // Only the lock itself throws here (std::system_error).
    set_err_msg("%s: Cannot take the library's lock: %s", routine, e.what());
  } catch (...) {
    set_err_msg("%s: Cannot take the library's lock", routine);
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

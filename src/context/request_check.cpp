/*
 * Tests a request's arguments one after another and throws at the first that fails, leaving the
 * request and outputs untouched. Pointers are tested before anything is read through them, and the
 * per-pixel arrays come last because a request without pixels doesn't need them.
 */
#include "context/request_check.hpp"

#include <string>

#include "common/calendar.hpp"
#include "context/failure.hpp"

namespace metoz::context {
namespace {

[[noreturn]] void refuse(const std::string &what) { throw Error(METOZ_ERR_ARGUMENT, what); }

}  // namespace

void check_request(const metoz_request *r, const metoz_output *outputs) {
  if (r == nullptr) refuse("the request is NULL");
  if (r->nparams == 0) refuse("no parameter is requested (nparams is 0)");
  if (r->params == nullptr) refuse("params is NULL");
  if (outputs == nullptr) refuse("outputs is NULL");
  for (std::size_t k = 0; k < r->nparams; ++k) {
    if (r->params[k] < METOZ_Z_WIND || r->params[k] > METOZ_REL_HUM)
      refuse("params[" + std::to_string(k) + "] is " + std::to_string(r->params[k]) +
             ", not a parameter code (0 to 5)");
  }
  if (r->year < 1900 || r->year > 2100)
    refuse("year " + std::to_string(r->year) + " is outside 1900 to 2100");
  // The year is tested first, so the day count is only asked for 1900 to 2100. Day 366 passes for
  // 2000 but not for 1900, a common year.
  if (r->day < 1 || r->day > civil_days_in_year(r->year))
    refuse("day " + std::to_string(r->day) + " is outside 1 to " +
           std::to_string(civil_days_in_year(r->year)) + " of " + std::to_string(r->year));
  if (r->msec < 0 || r->msec > 86399999)
    refuse("msec " + std::to_string(r->msec) + " is outside 0 to 86399999");
  if (r->nfiles == 0 && r->nsources == 0) refuse("no file is given (nfiles is 0)");
  if (r->nfiles > 0 && r->files == nullptr) refuse("files is NULL");
  for (std::size_t k = 0; k < r->nfiles; ++k) {
    if (r->files[k] == nullptr || r->files[k][0] == '\0')
      refuse("files[" + std::to_string(k) + "] is NULL or empty");
  }
  if (r->time_offset != nullptr && r->line_offset != nullptr)
    refuse("time_offset and line_offset are both given; give one per pixel or one per line");
  // plan_part divides pixel positions by pixels_per_line to find the line, so zero must not get
  // through.
  if (r->line_offset != nullptr && r->pixels_per_line == 0)
    refuse("line_offset is given with pixels_per_line 0; give the pixels of each line");
  // Without pixels, lat, lon and the members of outputs may be null, though outputs itself may
  // not.
  if (r->npix == 0) return;
  if (r->lat == nullptr || r->lon == nullptr) refuse("lat or lon is NULL");
  for (std::size_t k = 0; k < r->nparams; ++k) {
    if (outputs[k].value == nullptr || outputs[k].diff == nullptr || outputs[k].flag == nullptr)
      refuse("outputs[" + std::to_string(k) + "] has a NULL value, diff or flag");
  }
}

}  // namespace metoz::context

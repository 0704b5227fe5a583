// get_ancillary and get_ancillary_: the request entry on the process's State,
// and the lines it prints when a request fails.
#include "abi/exported.hpp"
#include "common/report.hpp"
#include "legacy/get_ancillary.hpp"
#include "legacy/state.hpp"
#include "metoz.h"

namespace {

// Offers one request under two signatures, both ending in metoz::get_ancillary on default_state().
// The entry with int32_t counts and dates narrows them and calls the int16_t entry, so such a
// request passes through exported::call twice and a failure is printed by the inner entry. The
// request describes its failure in a RequestFailure, which print_failure turns into a line of
// output.
constexpr metoz::Routine kEntry("get_ancillary");

// "****ERROR: get_ancillary: <refusal>" with no line end, or the ERR_MSG
// line "\n****ERROR: get_ancillary: <ERR_MSG>\n".
void print_failure(const metoz::RequestFailure &failure) {
  // A refusal carries its own text, while kFailed relies on what ERR_MSG holds at this moment, so
  // nothing may write ERR_MSG between the failure and this switch. The refusal goes through "%s"
  // so that a percent sign in it is not read as a format.
  switch (failure.kind) {
    case metoz::RequestFailure::Kind::kRefused:
      kEntry.error_line("%s", failure.refusal);
      break;
    case metoz::RequestFailure::Kind::kFailed:
      kEntry.err_msg_line();
      break;
    case metoz::RequestFailure::Kind::kNone:
      break;
  }
}

}  // namespace

extern "C" METOZ_API int32_t get_ancillary(const float *pix_lat, const float *pix_lon, int16_t npix,
                                           int16_t year, int16_t day, int16_t eday, int32_t msec,
                                           const char *filename1, const char *filename2,
                                           const char *filename3, const char *cor_file,
                                           int16_t parm_flag, float *value_out, float *diff_out,
                                           int16_t *flag_out) {
  return metoz::exported::call(
      kEntry.name(), int32_t{-1},
      [&] {
        // Declared inside the lambda, so each request starts with a fresh failure that no earlier
        // one has filled.
        metoz::RequestFailure failure;
        const int32_t rc = metoz::get_ancillary(
            metoz::default_state(), pix_lat, pix_lon, npix, year, day, eday, msec, filename1,
            filename2, filename3, cor_file, parm_flag, value_out, diff_out, flag_out, &failure);
        // The sign of rc alone decides: zero or a positive result prints nothing, whatever the
        // failure holds.
        if (rc < 0) print_failure(failure);
        return rc;
      },
      metoz::exported::Report::kPrinted);
}

extern "C" METOZ_API int32_t get_ancillary_(const float *pix_lat, const float *pix_lon,
                                            int32_t npix, int32_t year, int32_t day, int32_t eday,
                                            int32_t msec, const char *filename1,
                                            const char *filename2, const char *filename3,
                                            const char *cor_file, int32_t parm_flag,
                                            float *value_out, float *diff_out, int16_t *flag_out) {
  // Only the low 16 bits of each word count, sign-extended.
  return metoz::exported::call("get_ancillary_", int32_t{-1}, [&] {
    // An npix of 65537 arrives as 1, and 40000 as -25536. msec stays 32 bits wide, because the
    // milliseconds of a day run to 86400000.
    return get_ancillary(pix_lat, pix_lon, static_cast<int16_t>(npix), static_cast<int16_t>(year),
                         static_cast<int16_t>(day), static_cast<int16_t>(eday), msec, filename1,
                         filename2, filename3, cor_file, static_cast<int16_t>(parm_flag), value_out,
                         diff_out, flag_out);
  });
}

// get_ancillary as a typed function of a State.
#pragma once

#include <cstdint>

#include "legacy/state.hpp"

namespace metoz {

// How a request failed, for the lines that the exported entry prints: a
// refusal of the arguments with its text, or a failure whose reason an inner
// routine left in ERR_MSG.
struct RequestFailure {
  enum class Kind { kNone, kRefused, kFailed };
  Kind kind = Kind::kNone;
  char refusal[128] = {};
};

// One request: checks the arguments, chooses and reads what the residency
// record of state does not hold, and interpolates npix pixels.  Returns 0, or
// -1 with *failure saying how it failed.  The readers print their own lines.
int32_t get_ancillary(State &state, const float *pix_lat, const float *pix_lon, int16_t npix,
                      int16_t year, int16_t day, int16_t eday, int32_t msec, const char *filename1,
                      const char *filename2, const char *filename3, const char *cor_file,
                      int16_t parm_flag, float *value_out, float *diff_out, int16_t *flag_out,
                      RequestFailure *failure);

}  // namespace metoz

// get_ancillary as a typed function of a State.
#pragma once

#include <cstdint>

#include "request/state.hpp"

namespace metoz {

// One request: checks the arguments (printing its refusals), chooses and
// reads what the residency record of state does not hold, and interpolates
// npix pixels.  Returns 0, or -1 with the failure printed.
int32_t get_ancillary(State &state, const float *pix_lat, const float *pix_lon, int16_t npix,
                      int16_t year, int16_t day, int16_t eday, int32_t msec,
                      const char *filename1, const char *filename2, const char *filename3,
                      const char *cor_file, int16_t parm_flag, float *value_out,
                      float *diff_out, int16_t *flag_out);

}  // namespace metoz

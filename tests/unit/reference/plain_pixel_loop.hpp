// A plain, literal transcription of the pixel loop: binary searches for the
// cell, the decimal bad-corner codes with their mending tables (a NaN value
// bad like an out-of-range one), bilinear form and time blend, one routine
// per step; before them the rules of the edges, written out as stated: a
// longitude the search does not place answered at its placed equivalent a
// whole number of turns away, and an impossible position (NaN or infinite
// coordinates, a latitude beyond a pole, a longitude spaced more coarsely
// than the grid's columns) answered with the default value and flag 1.  The library's fast loop
// must give the same bits for every pixel.
#pragma once

#include <cstdint>

namespace reference {

void extract_data_pts(int16_t clim_flag, int16_t parm_flag, int16_t npix, const float *pix_lat,
                      const float *pix_lon, const float *lat_buf, double dt1_0, double dt1_1,
                      double dt2_0, double dt2_1, const float *lon_buf, const int32_t *dims,
                      const unsigned char *qc1, const unsigned char *qc2, const void *parm_buf1,
                      const void *parm_buf2, int32_t toms_flag, float *cell_lat, float *cell_lon,
                      int16_t *flag_out, float *value_out, float *diff_out);

}  // namespace reference

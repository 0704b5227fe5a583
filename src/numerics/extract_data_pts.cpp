// extract_data_pts: the pixel loop with the argument list of the request
// entry, adapted to interpolate_pixels.
#include <cstring>

#include "numerics/pixel_loop.hpp"

namespace metoz::interp {

// Packs loose flags, pointers and dimensions into the setting, grid view and output spans that
// interpolate_pixels takes, then copies the one cell record of the call back to the caller,
// however many pixels were asked for. A pixel count of zero or below returns at once and leaves
// all outputs untouched.
void extract_data_pts(int16_t clim_flag, int16_t parm_flag, int16_t npix, const float *pix_lat,
                      const float *pix_lon, const float *lat_buf, double dt1_0, double dt1_1,
                      double dt2_0, double dt2_1, const float *lon_buf, const int32_t *dims,
                      const unsigned char *qc1, const unsigned char *qc2, const void *parm_buf1,
                      const void *parm_buf2, int32_t toms_flag, float *cell_lat, float *cell_lon,
                      int16_t *flag_out, float *value_out, float *diff_out) {
  if (npix <= 0) return;
  const size_t n = static_cast<size_t>(npix);
  const size_t nlat = dims[0] > 0 ? static_cast<size_t>(dims[0]) : 0;
  const size_t nlon = dims[1] > 0 ? static_cast<size_t>(dims[1]) : 0;
  PixelLoopSetting setting;
  setting.parameter = parameter_of(parm_flag);
  setting.climatology = clim_flag == 1;
  // The sense is inverted here: 0 selects daily maps, and any other value turns them off.
  setting.daily_maps = toms_flag == 0;
  setting.dt1_0 = dt1_0;
  setting.dt1_1 = dt1_1;
  setting.dt2_0 = dt2_0;
  setting.dt2_1 = dt2_1;
  GridView grid;
  // Both axes are set or neither is: dims of {0, 360} set no longitudes either, so the later test
  // of lat alone covers both.
  if (nlat > 0 && nlon > 0) {
    grid.lat = {lat_buf, nlat};
    grid.lon = {lon_buf, nlon};
  }
  grid.field1 = parm_buf1;
  grid.field2 = parm_buf2;
  grid.qc1 = qc1;
  grid.qc2 = qc2;
  CellRecord cell;
  interpolate_pixels(setting, grid, {pix_lat, n}, {pix_lon, n},
                     PixelOutputs{{flag_out, n}, {value_out, n}, {diff_out, n}}, &cell);
  if (grid.lat.empty()) return;  // no grid: the record was not written
  std::memcpy(cell_lat, cell.lat, sizeof cell.lat);
  std::memcpy(cell_lon, cell.lon, sizeof cell.lon);
}

}  // namespace metoz::interp

// The pixel loop as a typed C++ function: extract_data_pts adapts its
// argument list to this one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/parameter.hpp"

namespace metoz::interp {

// A grid as the pixel loop reads it.  The fields hold lat.size() rows of
// lon.size() values, row-major; int16_t for ozone, float otherwise (see
// FieldView::float_ozone for ozone held as float).  The
// climatology path reads field1 only, and no QC array.
struct GridView {
  std::span<const float> lat;  // row 0 northernmost, decreasing
  std::span<const float> lon;  // column 0 westernmost, increasing
  const void *field1 = nullptr;
  const void *field2 = nullptr;
  const unsigned char *qc1 = nullptr;
  const unsigned char *qc2 = nullptr;
};

// What the loop does with the grid: the parameter code (its limits, and
// 16-bit fields for ozone), the path, and the time offsets of the two fields
// in days, dt_0 + dt_1 * longitude.
struct PixelLoopSetting {
  Parameter parameter = Parameter::z_wind;
  bool climatology = false;  // one field, space only
  bool daily_maps = false;   // longitude-dependent maps
  double dt1_0 = 0.0, dt1_1 = 0.0, dt2_0 = 0.0, dt2_1 = 0.0;
};

// The cell of the last pixel, corners 1 to 4 (north-east, south-east,
// south-west, north-west), longitudes after the dateline shift.
struct CellRecord {
  float lat[4];
  float lon[4];
};

struct PixelOutputs {
  std::span<int16_t> flag;
  std::span<float> value;
  std::span<float> diff;
};

// Interpolates the pixels pix_lat[p], pix_lon[p] for p < pix_lat.size();
// pix_lon and every output hold at least as many.  With no pixel nothing is
// written; with no grid (an empty axis) every pixel gets the default value,
// flag 1, and the cell record is left alone.
void interpolate_pixels(const PixelLoopSetting &setting, const GridView &grid,
                        std::span<const float> pix_lat, std::span<const float> pix_lon,
                        const PixelOutputs &out, CellRecord *cell);

// One of several fields on one grid: its parameter, its fields and QC
// arrays (as in GridView; null QC arrays: the QC-bad points are folded
// into the values, see fold_qc) and its outputs.  An ozone field is 16-bit whole
// Dobson units as the instrument maps store them, unless float_ozone says
// it holds floats (ozone of CF netCDF and GRIB2 files, with its fractions).
struct FieldView {
  Parameter parameter = Parameter::z_wind;
  const void *field1 = nullptr;
  const void *field2 = nullptr;
  const unsigned char *qc1 = nullptr;
  const unsigned char *qc2 = nullptr;
  PixelOutputs out;
  bool float_ozone = false;
};

// Several fields on one grid (lat, lon) with the same path and time offsets
// (setting's parameter is not used): each pixel is located once, then every
// field's corners are read and interpolated, with the bits interpolate_pixels
// gives each field alone.  The cell record is that of the last pixel (for
// the ozone fields, when daily_maps locates them apart).
void interpolate_fields(const PixelLoopSetting &setting, std::span<const float> lat,
                        std::span<const float> lon, std::span<const float> pix_lat,
                        std::span<const float> pix_lon, std::span<const FieldView> fields,
                        CellRecord *cell);
// Folds the QC-bad points of a float field into its values, so that the
// pixel loop needs no QC array for it (null qc1 and qc2): each takes the
// parameter's fill value, below its valid range, which every path mends as it
// mends a QC-bad point, with the same bits.  Points up to the shorter of the
// two spans.
void fold_qc(Parameter parameter, std::span<float> values, std::span<const unsigned char> qc);

// extract_data_pts with its argument list: the pixel loop over the grid of
// a request as the request entry lays it out in the pool.  Nothing is written
// for npix <= 0; the last pixel's cell goes to cell_lat and cell_lon when
// there is a grid.
void extract_data_pts(int16_t clim_flag, int16_t parm_flag, int16_t npix, const float *pix_lat,
                      const float *pix_lon, const float *lat_buf, double dt1_0, double dt1_1,
                      double dt2_0, double dt2_1, const float *lon_buf, const int32_t *dims,
                      const unsigned char *qc1, const unsigned char *qc2, const void *parm_buf1,
                      const void *parm_buf2, int32_t toms_flag, float *cell_lat, float *cell_lon,
                      int16_t *flag_out, float *value_out, float *diff_out);

}  // namespace metoz::interp

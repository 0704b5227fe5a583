// extract_data_pts: the pixel loop of a request.
#include "interp/cell_location.hpp"

#include <cmath>
#include <cstring>

#include "interp/kernels.hpp"
#include "metoz.h"

namespace {

using metoz::interp::ColumnPair;
using metoz::interp::RowPair;

// Corner k's grid index, in the corner order (NE, SE, SW, NW inside the grid).
struct CornerIndex {
  int32_t at[4];
};

CornerIndex corner_indices(const RowPair &r, int32_t ia, int32_t ib, int32_t nlon) {
  return {{r.ja * nlon + ib, r.jb * nlon + ib, r.jb * nlon + ia, r.ja * nlon + ia}};
}

template <typename T>
void gather(const void *field, const CornerIndex &c, T *corner) {
  const T *f = static_cast<const T *>(field);
  for (int k = 0; k < 4; ++k) corner[k] = f[c.at[k]];
}

void gather_values(bool ozone, const void *field, const CornerIndex &c, unsigned char *out) {
  if (ozone) {
    gather(field, c, reinterpret_cast<int16_t *>(out));
  } else {
    gather(field, c, reinterpret_cast<float *>(out));
  }
}

}  // namespace

extern "C" METOZ_API void extract_data_pts(
    int16_t clim_flag, int16_t parm_flag, int16_t npix, const float *pix_lat,
    const float *pix_lon, const float *lat_buf, double dt1_0, double dt1_1, double dt2_0,
    double dt2_1, const float *lon_buf, const int32_t *dims, const unsigned char *qc1,
    const unsigned char *qc2, const void *parm_buf1, const void *parm_buf2, int32_t toms_flag,
    float *cell_lat, float *cell_lon, int16_t *flag_out, float *value_out, float *diff_out) {
  if (npix <= 0) return;
  const int32_t nlat = dims[0];
  const int32_t nlon = dims[1];
  const bool clim = clim_flag == 1;
  const bool ozone = parm_flag == METOZ_OZONE;
  const bool toms = toms_flag == 0;

  if (nlat < 1 || nlon < 1) {
    // No grid to interpolate from: every pixel gets the parameter's default
    // value, flagged as having no valid corner.
    const float dflt = metoz::interp::parameter_limits(parm_flag).dflt;
    for (int32_t p = 0; p < npix; ++p) {
      value_out[p] = dflt;
      diff_out[p] = 0.0f;
      flag_out[p] = 1;
    }
    return;
  }

  const bool global = metoz::interp::is_global_grid(lon_buf, nlon);

  // Corner values travel as raw bytes: four int16 for ozone, four floats otherwise.
  alignas(float) unsigned char cell_val1[16];
  alignas(float) unsigned char cell_val2[16];
  unsigned char cell_qc1[4];
  unsigned char cell_qc2[4];

  for (int32_t p = 0; p < npix; ++p) {
    const float phi = pix_lat[p];
    const float lambda = pix_lon[p];
    std::memset(cell_qc1, 0xFF, sizeof cell_qc1);
    std::memset(cell_qc2, 0xFF, sizeof cell_qc2);

    const RowPair rows = metoz::interp::find_rows(lat_buf, nlat, phi);
    const ColumnPair cols = metoz::interp::find_columns(lon_buf, nlon, lambda, global, toms);

    cell_lat[0] = lat_buf[rows.ja];
    cell_lat[1] = lat_buf[rows.jb];
    cell_lat[2] = lat_buf[rows.jb];
    cell_lat[3] = lat_buf[rows.ja];
    cell_lon[0] = lon_buf[cols.ib];
    cell_lon[1] = lon_buf[cols.ib];
    cell_lon[2] = lon_buf[cols.ia];
    cell_lon[3] = lon_buf[cols.ia];

    // Longitude-dependent ozone maps are not interpolated across the
    // wrap: the edge column on the pixel's side stands for the whole cell.
    CornerIndex at = corner_indices(rows, cols.ia, cols.ib, nlon);
    if (ozone && toms && cols.wrapped) {
      const int32_t edge = lambda < 0.0f ? cols.ib : cols.ia;
      at = corner_indices(rows, edge, edge, nlon);
    }

    gather_values(ozone, parm_buf1, at, cell_val1);
    if (clim) {
      std::memset(cell_val2, 0, sizeof cell_val2);
    } else {
      gather_values(ozone, parm_buf2, at, cell_val2);
      gather(qc1, at, cell_qc1);
      gather(qc2, at, cell_qc2);
    }

    double toff1 = dt1_1 * static_cast<double>(lambda) + dt1_0;
    double toff2 = dt2_1 * static_cast<double>(lambda) + dt2_0;

    if (cols.wrapped) {
      for (int k = 0; k < 4; ++k) {
        if (lambda < 0.0f) {
          if (cell_lon[k] > 0.0f) cell_lon[k] -= 360.0f;
        } else {
          if (cell_lon[k] < 0.0f) cell_lon[k] += 360.0f;
        }
      }
    }
    if (toms) {
      toff1 = std::fabs(toff1);
      toff2 = std::fabs(toff2);
    }

    int32_t flag = 0;
    interpolate(clim_flag, parm_flag, cell_lat, cell_lon, cell_val1, cell_val2, toff1, toff2,
                phi, lambda, cell_qc1, cell_qc2, &value_out[p], &diff_out[p], &flag);
    flag_out[p] = static_cast<int16_t>(flag);
  }
}

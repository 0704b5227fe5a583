// get_ancillary: one request, from the argument checks to the per-pixel
// results.
#include "legacy/get_ancillary.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/calendar.hpp"
#include "common/limits.hpp"
#include "common/report.hpp"
#include "legacy/bracket_files.hpp"
#include "metoz.h"
#include "numerics/pixel_loop.hpp"
#include "selection/residency.hpp"
#include "sources/hdf4/field_readers.hpp"

namespace {

constexpr metoz::Routine kEntry("get_ancillary");

bool is_empty(const char *name) { return name == nullptr || name[0] == '\0'; }

using metoz::RequestFailure;

// A failure whose reason an inner routine left in ERR_MSG.
int32_t failed(RequestFailure *failure) {
  failure->kind = RequestFailure::Kind::kFailed;
  return -1;
}

// A refusal of the arguments, with its text.
int32_t refuse(RequestFailure *failure, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
int32_t refuse(RequestFailure *failure, const char *format, ...) {
  failure->kind = RequestFailure::Kind::kRefused;
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(failure->refusal, sizeof failure->refusal, format, args);
  va_end(args);
  return -1;
}

// A name that does not fit the 255-byte name buffers is refused before
// anything is read or recorded; the refusal is in ERR_MSG too.
bool name_fits(const char *name, int which, RequestFailure *failure) {
  if (std::strlen(name) <= metoz::kMaxNameLength) return true;
  kEntry.fail("File name error: filename%d is longer than %zu characters", which,
              metoz::kMaxNameLength);
  refuse(failure, "File name error: filename%d is longer than %zu characters", which,
         metoz::kMaxNameLength);
  return false;
}

// The dims and coordinates that every parameter of a path but ozone shares,
// as they stood before a read.
struct SharedGrid {
  int32_t dims[2] = {0, 0};
  float lat[metoz::kMaxLat];
  float lon[metoz::kMaxLon];

  static int32_t count(int32_t n, int32_t room) { return n < 0 ? 0 : n > room ? room : n; }
  void take(const int32_t *d, const float *la, const float *lo) {
    dims[0] = d[0];
    dims[1] = d[1];
    std::memcpy(lat, la, sizeof(float) * count(d[0], metoz::kMaxLat));
    std::memcpy(lon, lo, sizeof(float) * count(d[1], metoz::kMaxLon));
  }
  bool same(const int32_t *d, const float *la, const float *lo) const {
    return d[0] == dims[0] && d[1] == dims[1] &&
           std::memcmp(lat, la, sizeof(float) * count(d[0], metoz::kMaxLat)) == 0 &&
           std::memcmp(lon, lo, sizeof(float) * count(d[1], metoz::kMaxLon)) == 0;
  }
};

// The residency check; the parameter's block pointers change places when the
// record says so.
int32_t check_residency(metoz::State &state, int16_t clim_flag, int16_t parm_flag,
                        const char *file1, const char *file2, int16_t month, int16_t *status) {
  metoz::Pool &pool = state.pool;
  bool exchange = false;
  const int32_t rc =
      metoz::residency::check_files(state.residency, clim_flag, parm_flag, file1, file2, month,
                                    &pool.error_flag, status, &exchange);
  if (exchange) std::swap(pool.parm_buf1, pool.parm_buf2);
  return rc;
}

}  // namespace

namespace metoz {

int32_t get_ancillary(State &state, const float *pix_lat, const float *pix_lon, int16_t npix,
                      int16_t year, int16_t day, int16_t eday, int32_t msec, const char *filename1,
                      const char *filename2, const char *filename3, const char *cor_file,
                      int16_t parm_flag, float *value_out, float *diff_out, int16_t *flag_out,
                      RequestFailure *failure) {
  Pool &pool = state.pool;
  pool.obtain();
  if (cor_file == nullptr) cor_file = "";

  int32_t toms_flag = -1;
  double dt1[2] = {0.0, 0.0};
  double dt2[2] = {0.0, 0.0};

  if (is_empty(filename1)) return refuse(failure, "File name error: filename1 equals NULL");
  int16_t clim_flag = 1;
  if (!is_empty(filename2)) {
    if (is_empty(filename3)) return refuse(failure, "File name error: filename3 equals NULL ");
    clim_flag = 0;
  }
  if (!name_fits(filename1, 1, failure)) return -1;
  if (clim_flag == 0 && (!name_fits(filename2, 2, failure) || !name_fits(filename3, 3, failure)))
    return -1;

  if (npix > 0) std::memset(flag_out, 0xFF, sizeof(int16_t) * static_cast<std::size_t>(npix));

  if (static_cast<uint16_t>(parm_flag) > 5) return refuse(failure, "Invalid parm_flag input ");

  // Buffers of the parameter and the path.
  int32_t *dims = nullptr;
  pool.parm_buf1 = pool.first_block(parm_flag);
  pool.parm_buf2 = pool.second_block(parm_flag);
  if (parm_flag == METOZ_OZONE) {
    pool.lat_buf = pool.oz_lat;
    pool.lon_buf = pool.oz_lon;
    dims = pool.oz_dims;
  } else if (clim_flag == 1) {
    pool.lat_buf = pool.c_uvpph_lat;
    pool.lon_buf = pool.c_uvpph_lon;
    dims = pool.c_uvpph_dims;
  } else {
    pool.lat_buf = pool.nrt_uvpph_lat;
    pool.lon_buf = pool.nrt_uvpph_lon;
    dims = pool.nrt_uvpph_dims;
  }

  float cell_lat[4];
  float cell_lon[4];
  char file1[255] = {};
  char file2[255] = {};
  int16_t month = 0;
  int16_t status = 0;
  int32_t checked = 0;
  if (clim_flag == 1) {
    month = month_of_day(day, year).month;
    std::strcpy(file1, filename1);
    checked = check_residency(state, 1, parm_flag, file1, file2, month, &status);
  } else {
    if (bracket_files(state.file_times, state.records.files, parm_flag, year, day, eday, msec,
                      filename1, filename2, filename3, file1, file2, dt1, dt2, &toms_flag) < 0) {
      return failed(failure);
    }
    // The near-real-time ozone fields are resident with the correction they
    // were read with: another correction file (or none) reads them again.
    if (parm_flag == METOZ_OZONE && !residency::ozone_correction_is(state.residency, cor_file)) {
      residency::forget_path(state.residency, METOZ_OZONE, false);
      residency::record_ozone_correction(state.residency, cor_file);
    }
    checked = check_residency(state, 0, parm_flag, file1, file2, 0, &status);
  }
  if (checked < 0) return failed(failure);

  // The QC slices follow their grid blocks through an exchange.
  const bool exchanged = pool.parm_buf1 != pool.first_block(parm_flag);
  unsigned char *qc_first = pool.qc_buf + static_cast<std::size_t>(parm_flag) * kGridUnit;
  unsigned char *qc_second = pool.qc_buf + static_cast<std::size_t>(parm_flag + 6) * kGridUnit;
  unsigned char *qc1 = exchanged ? qc_second : qc_first;
  unsigned char *qc2 = exchanged ? qc_first : qc_second;

  if (status != 0) {
    // A read may bring another grid into the coordinates that the path's
    // parameters share (ozone has its own).  The fields of the other
    // parameters that were read on this path stay laid out on the grid they
    // were read with, so they are read again at their next requests; the
    // other path keeps its own coordinates, and its fields stay resident.
    const bool shared = parm_flag != METOZ_OZONE;
    SharedGrid before;
    if (shared) before.take(dims, pool.lat_buf, pool.lon_buf);
    // The read counts as failed until it has succeeded, so that a read cut
    // short by an exception is read again too.
    pool.error_flag = parm_flag;
    const int32_t read =
        clim_flag == 1
            ? hdf::read_climatology_file(state.records.files, file1, parm_flag, month, dims,
                                         pool.lat_buf, pool.lon_buf, pool.parm_buf1)
            : hdf::read_nrt_files(state.records.nrt_reading(), file1, file2, cor_file, parm_flag,
                                  status, dims, pool.lat_buf, pool.lon_buf, pool.parm_buf1,
                                  pool.parm_buf2, qc1, qc2);
    if (read < 0) {
      if (npix > 0) std::memset(value_out, 0, sizeof(float) * static_cast<std::size_t>(npix));
      return failed(failure);
    }
    pool.error_flag = -1;
    if (shared && !before.same(dims, pool.lat_buf, pool.lon_buf)) {
      for (int p = 0; p < kParameterCount; ++p) {
        if (p != parm_flag && p != METOZ_OZONE) {
          residency::forget_path(state.residency, p, clim_flag == 1);
        }
      }
    }
  }

  interp::extract_data_pts(clim_flag, parm_flag, npix, pix_lat, pix_lon, pool.lat_buf, dt1[0],
                           dt1[1], dt2[0], dt2[1], pool.lon_buf, dims, qc1, qc2, pool.parm_buf1,
                           pool.parm_buf2, toms_flag, cell_lat, cell_lon, flag_out, value_out,
                           diff_out);
  return 0;
}

}  // namespace metoz

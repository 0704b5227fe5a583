// get_ancillary and get_ancillary_: one request, from the argument checks to
// the per-pixel results.
#include <cstdio>
#include <cstring>

#include "hdf/handles.hpp"
#include "metoz.h"
#include "request/err_msg.hpp"
#include "request/exported.hpp"
#include "request/pool.hpp"
#include "selection/calendar.hpp"
#include "selection/residency.hpp"

namespace {

const char *const kEntry = "get_ancillary";

bool is_empty(const char *name) { return name == nullptr || name[0] == '\0'; }

int32_t fail_with_err_msg() {
  std::printf("\n****ERROR: %s: %s\n", kEntry, ERR_MSG);
  return -1;
}

// A name that does not fit the 255-byte name buffers is refused before
// anything is read or recorded.
bool name_fits(const char *name, int which) {
  if (std::strlen(name) <= metoz::kMaxNameLength) return true;
  metoz::set_err_msg("%s: File name error: filename%d is longer than %zu characters", kEntry,
                     which, metoz::kMaxNameLength);
  std::printf("****ERROR: %s: File name error: filename%d is longer than %zu characters", kEntry,
              which, metoz::kMaxNameLength);
  return false;
}

// The climatology read: open, read the month's field, close; a failed read
// still closes the file.
int32_t read_climatology_field(const char *file, int16_t parm, int16_t month, int32_t *dims) {
  using namespace metoz::hdf;
  using namespace metoz::pool;
  if (openHDF(file, &sdfid1, &fid1) < 0) return -1;
  if (get_clim_data(fid1, sdfid1, parm, month, dims, lat_buf, lon_buf, parm_buf1) < 0) {
    closeHDF(sdfid1, fid1);
    return -1;
  }
  return closeHDF(sdfid1, fid1) < 0 ? -1 : 0;
}

// The dims and coordinates that every parameter of a path but ozone shares,
// as they stood before a read.
struct SharedGrid {
  int32_t dims[2] = {0, 0};
  float lat[metoz::pool::kMaxLat];
  float lon[metoz::pool::kMaxLon];

  static int32_t count(int32_t n, int32_t room) { return n < 0 ? 0 : n > room ? room : n; }
  void take(const int32_t *d, const float *la, const float *lo) {
    dims[0] = d[0];
    dims[1] = d[1];
    std::memcpy(lat, la, sizeof(float) * count(d[0], metoz::pool::kMaxLat));
    std::memcpy(lon, lo, sizeof(float) * count(d[1], metoz::pool::kMaxLon));
  }
  bool same(const int32_t *d, const float *la, const float *lo) const {
    return d[0] == dims[0] && d[1] == dims[1] &&
           std::memcmp(lat, la, sizeof(float) * count(d[0], metoz::pool::kMaxLat)) == 0 &&
           std::memcmp(lon, lo, sizeof(float) * count(d[1], metoz::pool::kMaxLon)) == 0;
  }
};

// The request, inside the library's lock (see get_ancillary below).
int32_t get_ancillary_body(const float *pix_lat, const float *pix_lon, int16_t npix,
                           int16_t year, int16_t day, int16_t eday, int32_t msec,
                           const char *filename1, const char *filename2, const char *filename3,
                           const char *cor_file, int16_t parm_flag, float *value_out,
                           float *diff_out, int16_t *flag_out) {
  using namespace metoz::pool;
  obtain();
  if (cor_file == nullptr) cor_file = "";

  int32_t toms_flag = -1;
  double dt1[2] = {0.0, 0.0};
  double dt2[2] = {0.0, 0.0};

  if (is_empty(filename1)) {
    std::printf("****ERROR: %s: File name error: filename1 equals NULL", kEntry);
    return -1;
  }
  int16_t clim_flag = 1;
  if (!is_empty(filename2)) {
    if (is_empty(filename3)) {
      std::printf("****ERROR: %s: File name error: filename3 equals NULL ", kEntry);
      return -1;
    }
    clim_flag = 0;
  }
  if (!name_fits(filename1, 1)) return -1;
  if (clim_flag == 0 && (!name_fits(filename2, 2) || !name_fits(filename3, 3))) return -1;

  if (npix > 0) std::memset(flag_out, 0xFF, sizeof(int16_t) * static_cast<std::size_t>(npix));

  if (static_cast<uint16_t>(parm_flag) > 5) {
    std::printf("****ERROR: %s: Invalid parm_flag input ", kEntry);
    return -1;
  }

  // Buffers of the parameter and the path.
  int32_t *dims = nullptr;
  parm_buf1 = first_block(parm_flag);
  parm_buf2 = second_block(parm_flag);
  if (parm_flag == METOZ_OZONE) {
    lat_buf = oz_lat;
    lon_buf = oz_lon;
    dims = oz_dims;
  } else if (clim_flag == 1) {
    lat_buf = c_uvpph_lat;
    lon_buf = c_uvpph_lon;
    dims = c_uvpph_dims;
  } else {
    lat_buf = nrt_uvpph_lat;
    lon_buf = nrt_uvpph_lon;
    dims = nrt_uvpph_dims;
  }

  float cell_lat[4];
  float cell_lon[4];
  char file1[255] = {};
  char file2[255] = {};
  int16_t month = 0;
  int16_t status = 0;
  int32_t checked = 0;
  if (clim_flag == 1) {
    month = metoz::month_of_day(day, year).month;
    std::strcpy(file1, filename1);
    checked = ck_files_in_buf(1, parm_flag, file1, file2, month, &error_flag, &status);
  } else {
    if (set_files(parm_flag, year, day, eday, msec, filename1, filename2, filename3, file1, file2,
                  dt1, dt2, &toms_flag) < 0) {
      return fail_with_err_msg();
    }
    // The near-real-time ozone fields are resident with the correction they
    // were read with: another correction file (or none) reads them again.
    if (parm_flag == METOZ_OZONE && !metoz::residency::ozone_correction_is(cor_file)) {
      metoz::residency::forget_path(METOZ_OZONE, false);
      metoz::residency::record_ozone_correction(cor_file);
    }
    checked = ck_files_in_buf(0, parm_flag, file1, file2, 0, &error_flag, &status);
  }
  if (checked < 0) return fail_with_err_msg();

  // The QC slices follow their grid blocks through an exchange.
  const bool exchanged = parm_buf1 != first_block(parm_flag);
  unsigned char *qc_first = qc_buf + static_cast<std::size_t>(parm_flag) * kGridUnit;
  unsigned char *qc_second = qc_buf + static_cast<std::size_t>(parm_flag + 6) * kGridUnit;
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
    if (shared) before.take(dims, lat_buf, lon_buf);
    // The read counts as failed until it has succeeded, so that a read cut
    // short by an exception is read again too.
    error_flag = parm_flag;
    const int32_t read =
        clim_flag == 1 ? read_climatology_field(file1, parm_flag, month, dims)
                       : read_NRT(file1, file2, cor_file, parm_flag, status, dims, lat_buf,
                                  lon_buf, parm_buf1, parm_buf2, qc1, qc2);
    if (read < 0) {
      if (npix > 0) std::memset(value_out, 0, sizeof(float) * static_cast<std::size_t>(npix));
      return fail_with_err_msg();
    }
    error_flag = -1;
    if (shared && !before.same(dims, lat_buf, lon_buf)) {
      for (int p = 0; p < 6; ++p) {
        if (p != parm_flag && p != METOZ_OZONE) metoz::residency::forget_path(p, clim_flag == 1);
      }
    }
  }

  extract_data_pts(clim_flag, parm_flag, npix, pix_lat, pix_lon, lat_buf, dt1[0], dt1[1],
                   dt2[0], dt2[1], lon_buf, dims, qc1, qc2, parm_buf1, parm_buf2, toms_flag,
                   cell_lat, cell_lon, flag_out, value_out, diff_out);
  return 0;
}

}  // namespace

extern "C" METOZ_API int32_t get_ancillary(const float *pix_lat, const float *pix_lon,
                                           int16_t npix, int16_t year, int16_t day,
                                           int16_t eday, int32_t msec, const char *filename1,
                                           const char *filename2, const char *filename3,
                                           const char *cor_file, int16_t parm_flag,
                                           float *value_out, float *diff_out,
                                           int16_t *flag_out) {
  return metoz::exported::call(kEntry, int32_t{-1}, [&] {
    return get_ancillary_body(pix_lat, pix_lon, npix, year, day, eday, msec, filename1, filename2,
                              filename3, cor_file, parm_flag, value_out, diff_out, flag_out);
  }, metoz::exported::Report::kPrinted);
}

extern "C" METOZ_API int32_t get_ancillary_(const float *pix_lat, const float *pix_lon,
                                            int32_t npix, int32_t year, int32_t day,
                                            int32_t eday, int32_t msec, const char *filename1,
                                            const char *filename2, const char *filename3,
                                            const char *cor_file, int32_t parm_flag,
                                            float *value_out, float *diff_out,
                                            int16_t *flag_out) {
  // Only the low 16 bits of each word count, sign-extended.
  return metoz::exported::call("get_ancillary_", int32_t{-1}, [&] {
    return get_ancillary(pix_lat, pix_lon, static_cast<int16_t>(npix),
                         static_cast<int16_t>(year), static_cast<int16_t>(day),
                         static_cast<int16_t>(eday), msec, filename1, filename2, filename3,
                         cor_file, static_cast<int16_t>(parm_flag), value_out, diff_out,
                         flag_out);
  });
}

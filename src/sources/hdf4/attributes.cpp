// rdancattr and rdlatlon: the attributes of an open HDF4 file, the capacity
// check of a data set and the grid geometry.
#include "sources/hdf4/attributes.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "mfhdf.h"

#include "common/conversions.hpp"
#include "common/err_msg.hpp"
#include "common/limits.hpp"
#include "common/report.hpp"
#include "common/report_line.hpp"
#include "metoz.h"

namespace metoz::hdf {
namespace {
constexpr Routine kRdancattr("rdancattr");
constexpr Routine kRdlatlon("rdlatlon");
}  // namespace

int32_t read_attr(int32_t sdfid, const char *attr_name, void *value, std::size_t room) {
  const int32_t index = SDfindattr(sdfid, attr_name);
  if (index < 0) {
    kRdancattr.fail("SDfindattr failed for %s", attr_name);
    return -1;
  }
  char name[H4_MAX_NC_NAME + 1] = {};
  int32_t nt = 0, count = 0;
  if (SDattrinfo(sdfid, index, name, &nt, &count) < 0) {
    kRdancattr.fail("SDattrinfo failed for %s", attr_name);
    return -1;
  }
  const int32_t value_size = DFKNTsize(nt);
  const bool is_text = nt == DFNT_CHAR8 || nt == DFNT_UCHAR8;
  if (room == kRoomOfCaller)
    room = is_text ? kDataSourceRoom : static_cast<std::size_t>(value_size);
  if (value_size <= 0 || count < 0 ||
      static_cast<std::size_t>(count) * static_cast<std::size_t>(value_size) > room) {
    kRdancattr.fail(
        "attribute %s holds %d values of number type %d, more than the %zu bytes "
        "of room",
        attr_name, count, nt, room);
    return -1;
  }
  if (SDreadattr(sdfid, index, value) < 0) {
    kRdancattr.fail("SDreadattr failed for %s", attr_name);
    return -1;
  }
  return nt;
}

int32_t read_attr_integer(int32_t sdfid, const char *attr_name, int64_t *value) {
  unsigned char bytes[8] = {};
  const int32_t nt = read_attr(sdfid, attr_name, bytes, sizeof bytes);
  if (nt < 0) return -1;
  switch (nt & ~DFNT_NATIVE) {
    case DFNT_CHAR8:
    case DFNT_INT8: {
      int8_t v;
      std::memcpy(&v, bytes, 1);
      *value = v;
      break;
    }
    case DFNT_UCHAR8:
    case DFNT_UINT8: {
      uint8_t v;
      std::memcpy(&v, bytes, 1);
      *value = v;
      break;
    }
    case DFNT_INT16: {
      int16_t v;
      std::memcpy(&v, bytes, 2);
      *value = v;
      break;
    }
    case DFNT_UINT16: {
      uint16_t v;
      std::memcpy(&v, bytes, 2);
      *value = v;
      break;
    }
    case DFNT_INT32: {
      int32_t v;
      std::memcpy(&v, bytes, 4);
      *value = v;
      break;
    }
    case DFNT_UINT32: {
      uint32_t v;
      std::memcpy(&v, bytes, 4);
      *value = v;
      break;
    }
    case DFNT_FLOAT32: {
      float v;
      std::memcpy(&v, bytes, 4);
      *value = trunc_to_i32(v);
      break;
    }
    case DFNT_FLOAT64: {
      double v;
      std::memcpy(&v, bytes, 8);
      *value = trunc_to_i32(v);
      break;
    }
    default: {
      int64_t v;
      std::memcpy(&v, bytes, 8);
      *value = v;
      break;
    }
  }
  return nt;
}

bool fits_grid_buffer(const Routine &routine, const char *sds_name, int32_t rank,
                      const int32_t *dims, int32_t nt, int32_t elem_size) {
  if (rank != 2) {
    routine.fail("dataset %s has rank %d; a grid must be two-dimensional", sds_name, rank);
    return false;
  }
  if (dims[0] < 0 || dims[1] < 0) {
    routine.fail("dataset %s has dimension sizes %d x %d", sds_name, dims[0], dims[1]);
    return false;
  }
  if (dims[0] > kMaxLat || dims[1] > kMaxLon ||
      static_cast<int64_t>(dims[0]) * dims[1] > static_cast<int64_t>(kGridUnit)) {
    routine.fail("dataset %s of %d x %d values exceeds the grid buffer of %d x %d values", sds_name,
                 dims[0], dims[1], kMaxLat, kMaxLon);
    return false;
  }
  const int32_t size = DFKNTsize(nt);
  if (size != elem_size) {
    routine.fail(
        "dataset %s holds values of number type %d (%d bytes); %d-byte values "
        "expected",
        sds_name, nt, size, elem_size);
    return false;
  }
  return true;
}

namespace {

// Refuses a grid that cannot be placed: writes the ERR_MSG text naming the
// file and the attribute.
bool refuse_grid(const FileAccess &files, int32_t sdfid, const char *what) {
  const char *name = files.open_file_name(sdfid);
  char unknown[64];
  if (name == nullptr) {
    std::snprintf(unknown, sizeof unknown, "the file of scientific-data id %d", sdfid);
    name = unknown;
  }
  kRdlatlon.fail("Cannot place the grid of %s -- %s", name, what);
  return false;
}

// A step must be a finite number above zero (rows from north to south,
// columns from west to east); the south-west point a finite number; and the
// running sums of n values must move strictly in the step's direction and
// stay finite (a step too small beside the point, or sums past the range of
// floats, would give rows or columns at one coordinate).  Nothing is written.
bool placeable(const FileAccess &files, int32_t sdfid, const char *step_name, float step,
               const char *point_name, float point, int32_t n, const char *outcome) {
  char what[200];
  if (!(std::isfinite(step) && step > 0.0f)) {
    std::snprintf(what, sizeof what, "attribute \"%s\" is %g%s", step_name,
                  static_cast<double>(step),
                  std::isfinite(step) && step < 0.0f ? " (only a positive step is supported)" : "");
    return refuse_grid(files, sdfid, what);
  }
  if (!std::isfinite(point)) {
    std::snprintf(what, sizeof what, "attribute \"%s\" is %g", point_name,
                  static_cast<double>(point));
    return refuse_grid(files, sdfid, what);
  }
  float previous = point;
  for (int32_t k = 1; k < n; ++k) {
    const float next = previous + step;  // the same single-precision sums as below
    if (!std::isfinite(next) || !(next > previous)) {
      std::snprintf(what, sizeof what, "attribute \"%s\" of %g from \"%s\" of %g gives %s",
                    step_name, static_cast<double>(step), point_name, static_cast<double>(point),
                    outcome);
      return refuse_grid(files, sdfid, what);
    }
    previous = next;
  }
  return true;
}

}  // namespace

int32_t place_grid(const FileAccess &files, int32_t sdfid, const int32_t *dims, float *lat,
                   float *lon) {
  // Each geometry attribute is one four-byte value, used as a float whatever
  // its stated number type.
  float lat_step = 0, lon_step = 0, sw_lat = 0, sw_lon = 0;
  if (read_attr(sdfid, "Latitude Step", &lat_step, sizeof(float)) < 0) return -1;
  if (read_attr(sdfid, "Longitude Step", &lon_step, sizeof(float)) < 0) return -1;
  if (read_attr(sdfid, "SW Point Latitude", &sw_lat, sizeof(float)) < 0) return -1;
  if (read_attr(sdfid, "SW Point Longitude", &sw_lon, sizeof(float)) < 0) return -1;
  const int32_t nlat = dims[0];
  const int32_t nlon = dims[1];
  // Latitudes strictly decreasing from row 0, longitudes strictly increasing:
  // the cell search depends on it.  A refused grid writes nothing.
  if (!placeable(files, sdfid, "Latitude Step", lat_step, "SW Point Latitude", sw_lat, nlat,
                 "latitudes that do not decrease strictly from row 0") ||
      !placeable(files, sdfid, "Longitude Step", lon_step, "SW Point Longitude", sw_lon, nlon,
                 "longitudes that do not increase strictly"))
    return -1;
  // Running sums in single precision, one step at a time.
  if (nlat >= 1) {
    lat[nlat - 1] = sw_lat;
    for (int32_t i = nlat - 2; i >= 0; --i) lat[i] = lat[i + 1] + lat_step;
  }
  if (nlon >= 1) {
    lon[0] = sw_lon;
    for (int32_t i = 1; i < nlon; ++i) lon[i] = lon[i - 1] + lon_step;
  }
  return 0;
}
}  // namespace metoz::hdf

// openHDF, closeHDF, rdancattr and rdlatlon: every touch of an HDF4 file.
#include "sources/hdf4/handles.hpp"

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
#include "sources/hdf4/file_check.hpp"

namespace metoz::hdf {
namespace {
constexpr Routine kOpenHdf("openHDF");
constexpr Routine kRdancattr("rdancattr");
constexpr Routine kRdlatlon("rdlatlon");
}  // namespace

SdsAccess::~SdsAccess() { end(); }

void SdsAccess::end() {
  if (id >= 0) SDendaccess(id);
  id = -1;
}

VgroupAccess::~VgroupAccess() {
  if (id >= 0) Vdetach(id);
}

namespace {

// Whether HDF4 still knows a handle of the record (a file may be closed
// other than by close_file).
bool still_open(const FileAccess::OpenRecord &r) {
  char *name = nullptr;
  intn access = 0, attached = 0;
  if (Hfidinquire(r.fid, &name, &access, &attached) != FAIL) return true;
  int32_t datasets = 0, attributes = 0;
  return SDfileinfo(r.sdfid, &datasets, &attributes) != FAIL;
}

}  // namespace

void FileAccess::record_open(int32_t sdfid, int32_t fid, const char *name) {
  std::erase_if(open, [](const OpenRecord &r) { return !still_open(r); });
  open.push_back({sdfid, fid, name});
}

void FileAccess::record_close(int32_t sdfid, int32_t fid) {
  std::erase_if(open, [&](const OpenRecord &r) { return r.sdfid == sdfid || r.fid == fid; });
}

const char *FileAccess::open_file_name(int32_t sdfid) const {
  for (const OpenRecord &r : open) {
    if (r.sdfid == sdfid) return r.name.c_str();
  }
  return nullptr;
}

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

int32_t open_file(FileAccess &files, const char *file_name, int32_t *sdfid_out, int32_t *fid_out) {
  auto cannot_open = [file_name](const char *step) {
    kOpenHdf.fail("Cannot open file -- %s failed on %s", step, file_name);
    return -1;
  };
  try {
    // The file is opened once: the check reads it through its descriptor, and
    // HDF4 opens the descriptor by a name of its own that HDF4 has never seen
    // (see opened_file.hpp), so that a file put in the place of the name
    // after the check never reaches HDF4.  The descriptor is held until HDF4
    // has opened the file.
    metoz::OpenedFile file(file_name);
    char why[200];
    switch (check_file(file, why, sizeof why)) {
      case FileCheck::kDamaged:
        kOpenHdf.fail("Cannot open file -- %s is truncated or damaged: %s", file_name, why);
        return -1;
      // Files that no HDF4 open could accept get the text that the failing
      // step of the open gave them.
      case FileCheck::kUnreadable:
      case FileCheck::kNotHdf4:
        return cannot_open("SDstart");
      case FileCheck::kNetcdf:
        return cannot_open("Hopen");
      case FileCheck::kIntact:
        break;
    }
    // An intact file that HDF4 could not open is not handed to it again until
    // it changes (see file_check.hpp).
    const struct stat &st = file.status();
    if (const char *step = files.failed.known(st)) return cannot_open(step);
    const char *hdf4_name = file.library_name();
    errno = 0;
    const int32_t sdfid = SDstart(hdf4_name, DFACC_READ);
    if (sdfid < 0) {
      if (!machine_failure(file, errno)) files.failed.remember(st, "SDstart");
      return cannot_open("SDstart");
    }
    errno = 0;
    const int32_t fid = Hopen(hdf4_name, 0, 1);
    if (fid < 0) {
      const int saved = errno;
      // No handle reaches the caller, so the scientific-data access ends here.
      SDend(sdfid);
      if (!machine_failure(file, saved)) files.failed.remember(st, "Hopen");
      return cannot_open("Hopen");
    }
    Vinitialize(fid);
    try {
      files.record_open(sdfid, fid, file_name);
    } catch (...) {
      Vfinish(fid);
      SDend(sdfid);
      Hclose(fid);
      throw;
    }
    *sdfid_out = sdfid;
    *fid_out = fid;
    return 0;
  } catch (const std::bad_alloc &) {
    // The machine, not the file: nothing is remembered.
    kOpenHdf.fail("Cannot open file -- out of memory while checking %s", file_name);
    return -1;
  }
}

int32_t close_file(FileAccess &files, int32_t sdfid, int32_t fid) {
  files.record_close(sdfid, fid);
  if (Vfinish(fid) < 0) metoz::report_perror("closing V file");
  if (SDend(sdfid) < 0) metoz::report_perror("closing SDS");
  const int32_t result = Hclose(fid);
  if (result < 0) metoz::report_perror("closing H file");
  return result;
}

Hdf4File::~Hdf4File() {
  if (open_) close_file(files_, sdfid_, fid_);
}

int32_t Hdf4File::open(const char *name) {
  if (open_) close();
  if (open_file(files_, name, &sdfid_, &fid_) < 0) return -1;
  open_ = true;
  return 0;
}

int32_t Hdf4File::close() {
  if (!open_) return 0;
  open_ = false;
  return close_file(files_, sdfid_, fid_);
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

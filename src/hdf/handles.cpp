// openHDF, closeHDF, rdancattr and rdlatlon: every touch of an HDF4 file.
#include "hdf/handles.hpp"

#include <cstdio>
#include <cstring>

#include "mfhdf.h"

#include "common/report_line.hpp"
#include "hdf/file_check.hpp"
#include "metoz.h"
#include "request/err_msg.hpp"
#include "request/pool.hpp"
#include "selection/calendar.hpp"

namespace metoz::hdf {

// read_climatology and read_NRT both write the first pair, so reads that use it must not overlap.
// closeHDF takes the handles by value and leaves the old numbers here.
int32_t sdfid1 = 0, fid1 = 0;
int32_t sdfid2 = 0, fid2 = 0;

SdsAccess::~SdsAccess() { end(); }

// May be called repeatedly: the id is reset, so the destructor does nothing after an explicit end.
// get_clim_data relies on this when it moves from one candidate data set to the next.
void SdsAccess::end() {
  if (id >= 0) SDendaccess(id);
  id = -1;
}

VgroupAccess::~VgroupAccess() {
  if (id >= 0) Vdetach(id);
}

namespace {
// The exported rdancattr cannot know its caller's room: it reads at most what
// the library's own callers size for.
constexpr std::size_t kRoomOfCaller = 0;
}  // namespace

// Returns the attribute's number type, or -1. The size is checked before SDreadattr because that
// call writes all the values without knowing the room.
int32_t read_attr(int32_t sdfid, const char *attr_name, void *value, std::size_t room) {
  const int32_t index = SDfindattr(sdfid, attr_name);
  if (index < 0) {
    set_err_msg("%s: SDfindattr failed for %s", "rdancattr", attr_name);
    return -1;
  }
  char name[H4_MAX_NC_NAME + 1] = {};
  int32_t nt = 0, count = 0;
  if (SDattrinfo(sdfid, index, name, &nt, &count) < 0) {
    set_err_msg("%s: SDattrinfo failed for %s", "rdancattr", attr_name);
    return -1;
  }
  const int32_t value_size = DFKNTsize(nt);
  const bool is_text = nt == DFNT_CHAR8 || nt == DFNT_UCHAR8;
  // For the exported reader, text may take kDataSourceRoom bytes and other types one value: a text
  // of 112 characters passes, while two floats need 8 bytes and are refused for a room of 4.
  if (room == kRoomOfCaller) room = is_text ? kDataSourceRoom : static_cast<std::size_t>(value_size);
  // The test for value_size comes first: a negative size for an unknown number type, cast to
  // size_t above, would otherwise look like an enormous room.
  if (value_size <= 0 || count < 0 ||
      static_cast<std::size_t>(count) * static_cast<std::size_t>(value_size) > room) {
    set_err_msg("%s: attribute %s holds %d values of number type %d, more than the %zu bytes "
                "of room",
                "rdancattr", attr_name, count, nt, room);
    return -1;
  }
  if (SDreadattr(sdfid, index, value) < 0) {
    set_err_msg("%s: SDreadattr failed for %s", "rdancattr", attr_name);
    return -1;
  }
  return nt;
}

int32_t read_attr_integer(int32_t sdfid, const char *attr_name, int64_t *value) {
  // Eight bytes hold several small values, such as four 16-bit integers; they are accepted, and
  // the first one is used.
  unsigned char bytes[8] = {};
  const int32_t nt = read_attr(sdfid, attr_name, bytes, sizeof bytes);
  if (nt < 0) return -1;
  // The native flag is masked for the choice of case only; the returned type keeps it. memcpy
  // reads the bytes without alignment or aliasing trouble. Character types give the character
  // code, so the text "7" yields 55.
  switch (nt & ~DFNT_NATIVE) {
    case DFNT_CHAR8:
    case DFNT_INT8: { int8_t v; std::memcpy(&v, bytes, 1); *value = v; break; }
    case DFNT_UCHAR8:
    case DFNT_UINT8: { uint8_t v; std::memcpy(&v, bytes, 1); *value = v; break; }
    case DFNT_INT16: { int16_t v; std::memcpy(&v, bytes, 2); *value = v; break; }
    case DFNT_UINT16: { uint16_t v; std::memcpy(&v, bytes, 2); *value = v; break; }
    case DFNT_INT32: { int32_t v; std::memcpy(&v, bytes, 4); *value = v; break; }
    case DFNT_UINT32: { uint32_t v; std::memcpy(&v, bytes, 4); *value = v; break; }
    case DFNT_FLOAT32: { float v; std::memcpy(&v, bytes, 4); *value = trunc_to_i32(v); break; }
    case DFNT_FLOAT64: { double v; std::memcpy(&v, bytes, 8); *value = trunc_to_i32(v); break; }
    default: { int64_t v; std::memcpy(&v, bytes, 8); *value = v; break; }
  }
  return nt;
}

bool fits_grid_buffer(const char *routine, const char *sds_name, int32_t rank,
                      const int32_t *dims, int32_t nt, int32_t elem_size) {
  // The rank comes first because the two sizes checked below describe the whole data set only when
  // it has two dimensions.
  if (rank != 2) {
    set_err_msg("%s: dataset %s has rank %d; a grid must be two-dimensional", routine,
                sds_name, rank);
    return false;
  }
  if (dims[0] < 0 || dims[1] < 0) {
    set_err_msg("%s: dataset %s has dimension sizes %d x %d", routine, sds_name, dims[0],
                dims[1]);
    return false;
  }
  // The separate limits protect coordinate arrays of kMaxLat and kMaxLon elements, the product
  // protects the grid itself. The product is formed in 64 bits, so it cannot overflow.
  if (dims[0] > pool::kMaxLat || dims[1] > pool::kMaxLon ||
      static_cast<int64_t>(dims[0]) * dims[1] > static_cast<int64_t>(pool::kGridUnit)) {
    set_err_msg("%s: dataset %s of %d x %d values exceeds the grid buffer of %d x %d values",
                routine, sds_name, dims[0], dims[1], pool::kMaxLat, pool::kMaxLon);
    return false;
  }
  const int32_t size = DFKNTsize(nt);
  // Compares the byte size and not the type: a 4-byte integer and a 4-byte float both pass for
  // elem_size 4.
  if (size != elem_size) {
    set_err_msg("%s: dataset %s holds values of number type %d (%d bytes); %d-byte values "
                "expected",
                routine, sds_name, nt, size, elem_size);
    return false;
  }
  return true;
}

}  // namespace metoz::hdf

// Checks the file, then opens it through SDstart and Hopen. The output handles are written only
// after both succeed, so on failure they keep their old values and the caller has nothing to
// close.
extern "C" METOZ_API int32_t openHDF(const char *file_name, int32_t *sdfid_out,
                                     int32_t *fid_out) {
  using metoz::hdf::FileCheck;
  char why[200];
  const FileCheck check = metoz::hdf::check_file(file_name, why, sizeof why);
  if (check == FileCheck::kDamaged) {
    metoz::set_err_msg("%s: Cannot open file -- %s is truncated or damaged: %s", "openHDF",
                       file_name, why);
    return -1;
  }
  // An intact file that HDF4 could not open is not handed to it again until
  // it changes (see file_check.hpp).
  struct stat st {};
  // st is filled only for an intact file. Otherwise `known` is false, and the file is neither
  // looked up among the earlier failures nor added to them.
  const bool known = check == FileCheck::kIntact && ::stat(file_name, &st) == 0;
  if (const char *step = known ? metoz::hdf::known_open_failure(st) : nullptr) {
    metoz::set_err_msg("%s: Cannot open file -- %s failed on %s", "openHDF", step, file_name);
    return -1;
  }
  const int32_t sdfid = SDstart(file_name, DFACC_READ);
  if (sdfid < 0) {
    if (known) metoz::hdf::remember_open_failure(st, "SDstart");
    metoz::set_err_msg("%s: Cannot open file -- SDstart failed on %s", "openHDF", file_name);
    return -1;
  }
  const int32_t fid = Hopen(file_name, 0, 1);
  if (fid < 0) {
    // No handle reaches the caller, so the scientific-data access ends here.
    SDend(sdfid);
    if (known) metoz::hdf::remember_open_failure(st, "Hopen");
    metoz::set_err_msg("%s: Cannot open file -- Hopen failed on %s", "openHDF", file_name);
    return -1;
  }
  // Vgroup calls on fid, such as the Vfind in get_clim_data, need this first; closeHDF pairs it
  // with Vfinish.
  Vinitialize(fid);
  *sdfid_out = sdfid;
  *fid_out = fid;
  return 0;
}

// Vfinish must come before Hclose, since it still works on fid. A failed step is reported and the
// next one runs all the same, so the remaining handles are still released. The result is that of
// Hclose alone.
extern "C" METOZ_API int32_t closeHDF(int32_t sdfid, int32_t fid) {
  if (Vfinish(fid) < 0) metoz::report_perror("closing V file");
  if (SDend(sdfid) < 0) metoz::report_perror("closing SDS");
  const int32_t result = Hclose(fid);
  if (result < 0) metoz::report_perror("closing H file");
  return result;
}

// The caller must provide 112 bytes for a text attribute, or one value of the attribute's type. No
// terminating zero is added to a text.
extern "C" METOZ_API int32_t rdancattr(int32_t sdfid, const char *attr_name, void *value) {
  return metoz::hdf::read_attr(sdfid, attr_name, value, metoz::hdf::kRoomOfCaller);
}

extern "C" METOZ_API int32_t rdlatlon(int32_t sdfid, const int32_t *dims, float *lat,
                                      float *lon) {
  using metoz::hdf::read_attr;
  // Each geometry attribute is one four-byte value, used as a float whatever
  // its stated number type.
  float lat_step = 0, lon_step = 0, sw_lat = 0, sw_lon = 0;
  // The four attributes are read before lat or lon is touched, so a failure leaves both arrays as
  // they were. get_NRT_data passes its caller's arrays straight in and depends on this.
  if (read_attr(sdfid, "Latitude Step", &lat_step, sizeof(float)) < 0) return -1;
  if (read_attr(sdfid, "Longitude Step", &lon_step, sizeof(float)) < 0) return -1;
  if (read_attr(sdfid, "SW Point Latitude", &sw_lat, sizeof(float)) < 0) return -1;
  if (read_attr(sdfid, "SW Point Longitude", &sw_lon, sizeof(float)) < 0) return -1;
  // The sizes are not checked against the arrays here; callers pass them through fits_grid_buffer
  // first.
  const int32_t nlat = dims[0];
  const int32_t nlon = dims[1];
  // Running sums in single precision, one step at a time.
  if (nlat >= 1) {
    // The south-west point belongs to the last row, so latitudes are filled backwards. With -90, a
    // step of 1 and 181 rows, lat[180] is -90 and lat[0] is 90.
    lat[nlat - 1] = sw_lat;
    for (int32_t i = nlat - 2; i >= 0; --i) lat[i] = lat[i + 1] + lat_step;
  }
  if (nlon >= 1) {
    lon[0] = sw_lon;
    // From -180 with a step of 2.5 this gives -180, -177.5, -175. Computing sw_lon + i * lon_step
    // instead could round differently for steps that are not exact in binary.
    for (int32_t i = 1; i < nlon; ++i) lon[i] = lon[i - 1] + lon_step;
  }
  return 0;
}

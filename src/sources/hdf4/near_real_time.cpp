// get_NRT_data and read_NRT: one parameter's field, QC array and grid from
// near-real-time files.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "mfhdf.h"

#include "common/err_msg.hpp"
#include "common/limits.hpp"
#include "common/names.hpp"
#include "common/report.hpp"
#include "genutil.h"
#include "metoz.h"
#include "sources/hdf4/attributes.hpp"
#include "sources/hdf4/field_readers.hpp"
#include "sources/hdf4/handles.hpp"
#include "sources/hdf4/resample.hpp"
#include "sources/ozone_correction/correction.hpp"

namespace {

using metoz::names::kFields;
using metoz::names::kInstruments;
using metoz::names::kQcFields;

constexpr metoz::Routine kRoutine("get_NRT_data");

// Reads a QC data set into its slice, checking that it matches its field.
int32_t read_qc(int32_t sdfid, int16_t parm, const int32_t *field_dims, int32_t *dims,
                unsigned char *qc) {
  using namespace metoz::hdf;
  const char *qc_name = kQcFields[static_cast<std::size_t>(parm)];
  const int32_t index = SDnametoindex(sdfid, qc_name);
  if (index < 0) {
    kRoutine.fail("SDnametoindex failed for %s ", qc_name);
    return -1;
  }
  const SdsAccess sds(SDselect(sdfid, index));
  if (sds.id < 0) return -1;
  char name[H4_MAX_NC_NAME + 1] = {};
  int32_t sizes[H4_MAX_VAR_DIMS] = {};
  int32_t rank = 0, nt = 0, nattr = 0;
  if (SDgetinfo(sds.id, name, &rank, sizes, &nt, &nattr) < 0) return -1;
  if (!fits_grid_buffer(kRoutine, qc_name, rank, sizes, nt, 1)) return -1;
  if (sizes[0] != field_dims[0] || sizes[1] != field_dims[1]) {
    kRoutine.fail(
        "QC dataset %s of %d x %d values does not match its field of %d x %d "
        "values",
        qc_name, sizes[0], sizes[1], field_dims[0], field_dims[1]);
    return -1;
  }
  std::copy_n(sizes, 2, dims);
  int32_t start[2] = {0, 0};
  int32_t edges[2] = {dims[0], dims[1]};
  if (SDreaddata(sds.id, start, nullptr, edges, qc) < 0) return -1;
  return 0;
}

// The instrument index of an ozone file, or -1 when its source has no
// correction.  Returns -2 when "Data Source" cannot be read.
int32_t instrument_of(int32_t sdfid) {
  // One byte more than the attribute may hold, so the text always ends.
  char text[metoz::hdf::kDataSourceRoom + 1] = {};
  const int32_t nt = metoz::hdf::read_attr(sdfid, "Data Source", text, metoz::hdf::kDataSourceRoom);
  if (nt != metoz::hdf::kChar8) return -2;
  for (std::size_t i = 0; i < kInstruments.size(); ++i) {
    if (std::strcmp(text, kInstruments[i]) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

// "Start Year" and "Start Day", each required to be one 16-bit integer.
bool read_start_date(int32_t sdfid, int16_t *year, int16_t *day) {
  int64_t value = 0;
  if (metoz::hdf::read_attr_integer(sdfid, "Start Year", &value) != metoz::hdf::kInt16)
    return false;
  *year = static_cast<int16_t>(value);
  if (metoz::hdf::read_attr_integer(sdfid, "Start Day", &value) != metoz::hdf::kInt16) return false;
  *day = static_cast<int16_t>(value);
  return true;
}

// The grid of the first of two files read together: it goes to the caller's
// dims and coordinates only through the second file's read, so that a
// failure of the second leaves them as they were (other parameters resident
// on the path use them).
struct Grid {
  int32_t dims[2] = {0, 0};
  float lat[metoz::kMaxLat];
  float lon[metoz::kMaxLon];
};

}  // namespace

namespace metoz::hdf {
namespace {

int32_t read_one(const NrtReading &reading, const char *file, const char *cor_file, int16_t parm,
                 int32_t *dims, float *lat, float *lon, void *data, unsigned char *qc) {
  Hdf4File opened(reading.files);
  if (opened.open(file) < 0) return -1;
  if (read_nrt_field(reading, opened.fid(), opened.sdfid(), cor_file, parm, dims, lat, lon, data,
                     qc) < 0)
    return -1;
  return opened.close() < 0 ? -1 : 0;
}

}  // namespace

int32_t read_nrt_field(const NrtReading &reading, int32_t /*fid*/, int32_t sdfid,
                       const char *cor_file, int16_t parm, int32_t *dims, float *lat, float *lon,
                       void *data, unsigned char *qc) {
  if (parm < 0 || parm > 5) {
    kRoutine.fail("Invalid parameter code %d", parm);
    return -1;
  }
  const char *data_name = kFields[static_cast<std::size_t>(parm)];
  int32_t field_dims[2] = {0, 0};
  {
    const int32_t index = SDnametoindex(sdfid, data_name);
    if (index < 0) {
      kRoutine.fail("SDnametoindex failed for %s", data_name);
      return -1;
    }
    const SdsAccess sds(SDselect(sdfid, index));
    if (sds.id < 0) {
      kRoutine.fail("SDselect failed for %s", data_name);
      return -1;
    }
    char name[H4_MAX_NC_NAME + 1] = {};
    int32_t sizes[H4_MAX_VAR_DIMS] = {};
    int32_t rank = 0, nt = 0, nattr = 0;
    if (SDgetinfo(sds.id, name, &rank, sizes, &nt, &nattr) < 0) return -1;
    const int32_t elem_size = parm == METOZ_OZONE ? 2 : 4;
    if (!fits_grid_buffer(kRoutine, data_name, rank, sizes, nt, elem_size)) return -1;
    std::copy_n(sizes, 2, field_dims);
    int32_t start[2] = {0, 0};
    int32_t edges[2] = {field_dims[0], field_dims[1]};
    if (SDreaddata(sds.id, start, nullptr, edges, data) < 0) {
      kRoutine.fail("SDreaddata faild for sds - %s", name);
      return -1;
    }
  }
  int32_t qc_dims[2] = {0, 0};
  if (read_qc(sdfid, parm, field_dims, qc_dims, qc) < 0) return -1;
  // The dims and the grid are shared by every parameter of the path (ozone
  // apart), and later requests that read nothing use them: they change only
  // with the last step that can fail, so that a failed read leaves the grids
  // of the resident parameters as they were.
  if (place_grid(reading.files, sdfid, field_dims, lat, lon) < 0) return -1;
  std::copy_n(field_dims, 2, dims);
  if (parm != METOZ_OZONE) return 0;

  const int32_t instrument = instrument_of(sdfid);
  if (instrument == -2) {
    reader_error(kHdfRoutines, __LINE__, "Could not read 'Data Source' from ozone file");
    return -1;
  }
  if (instrument < 0) return 0;
  if (cor_file[0] == '\0') return 0;
  int16_t year = 0, day = 0;
  if (!read_start_date(sdfid, &year, &day)) {
    reader_error(kHdfRoutines, __LINE__,
                 "Could not read 'Start Year' or 'Start Day' from ozone file");
    return -1;
  }
  return ozone::correct(reading.correction, cor_file, static_cast<int16_t *>(data), qc, dims, year,
                        day, instrument) != 0
             ? -1
             : 0;
}

int32_t read_nrt_files(const NrtReading &reading, const char *file1, const char *file2,
                       const char *cor_file, int16_t parm, int16_t status, int32_t *dims,
                       float *lat, float *lon, void *data1, void *data2, unsigned char *qc1,
                       unsigned char *qc2) {
  OzoneLongitudes &first_ozone = reading.ozone_longitudes;
  if (first_ozone.lon == nullptr) {
    first_ozone.lon = static_cast<float *>(allocateMemory(kMaxLon * sizeof(float), "lon_buf_p4"));
  }
  if (status == 1 || status == 3) {
    Grid first;
    int32_t *dims1 = status == 3 ? first.dims : dims;
    float *lat1 = status == 3 ? first.lat : lat;
    float *lon1 = status == 3 ? first.lon : lon;
    if (read_one(reading, file1, cor_file, parm, dims1, lat1, lon1, data1, qc1) < 0) return -1;
    if (parm == METOZ_OZONE) {
      first_ozone.dim = dims1[1];
      std::copy_n(lon1, dims1[1], first_ozone.lon);
    }
  }
  if (status == 2 || status == 3) {
    if (read_one(reading, file2, cor_file, parm, dims, lat, lon, data2, qc2) < 0) return -1;
    if (parm == METOZ_OZONE && dims[1] != first_ozone.dim) {
      reader_info(kGetanc, __LINE__, "Detect different longitude size in ancilary data");
      reader_more("   adapting file1\n");
      reader_more("     file1: %s\n", file1);
      reader_more("     file2: %s\n", file2);
      if (!resample_longitudes(static_cast<int16_t *>(data1), qc1, dims[0], first_ozone.dim,
                               dims[1], first_ozone.lon, lon))
        return -1;
    }
  }
  return 0;
}

}  // namespace metoz::hdf

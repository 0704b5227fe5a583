// get_NRT_data and read_NRT: one parameter's field, QC array and grid from
// near-real-time files.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "mfhdf.h"

#include "common/report_line.hpp"
#include "genutil.h"
#include "hdf/handles.hpp"
#include "hdf/resample.hpp"
#include "metoz.h"
#include "request/err_msg.hpp"
#include "request/pool.hpp"
#include "request/exported.hpp"

namespace {

constexpr std::array<const char *, 6> data_sdsnames = {"z_wind",  "m_wind", "press",
                                                       "p_water", "ozone",  "rel_hum"};
constexpr std::array<const char *, 6> QC_sdsnames = {"z_wind_QC",  "m_wind_QC", "press_QC",
                                                     "p_water_QC", "ozone_QC",  "rel_hum_QC"};

// "Data Source" texts that name an instrument with a correction group, in
// the order they are tested; the position is the instrument index.
constexpr std::array<const char *, 3> kInstruments = {"N7TOMS", "EPTOMS", "AURAOMI"};

const char *const kRoutine = "get_NRT_data";
const char *const kSource = "HDFroutines";  // reporting source of the printed lines

// Longitudes of the most recently read first ozone file.
float *lon_buf_p4 = nullptr;
int32_t lon_dim_p4 = 0;

// Reads a QC data set into its slice, checking that it matches its field.
int32_t read_qc(int32_t sdfid, int16_t parm, const int32_t *field_dims, int32_t *dims,
                unsigned char *qc) {
  using namespace metoz::hdf;
  const char *qc_name = QC_sdsnames[static_cast<std::size_t>(parm)];
  const int32_t index = SDnametoindex(sdfid, qc_name);
  if (index < 0) {
    metoz::set_err_msg("%s: SDnametoindex failed for %s ", kRoutine, qc_name);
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
    metoz::set_err_msg("%s: QC dataset %s of %d x %d values does not match its field of %d x %d "
                       "values",
                       kRoutine, qc_name, sizes[0], sizes[1], field_dims[0], field_dims[1]);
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
  const int32_t nt =
      metoz::hdf::read_attr(sdfid, "Data Source", text, metoz::hdf::kDataSourceRoom);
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
  if (metoz::hdf::read_attr_integer(sdfid, "Start Day", &value) != metoz::hdf::kInt16)
    return false;
  *day = static_cast<int16_t>(value);
  return true;
}

// The grid of the first of two files read together: it goes to the caller's
// dims and coordinates only through the second file's read, so that a
// failure of the second leaves them as they were (other parameters resident
// on the path use them).
struct Grid {
  int32_t dims[2] = {0, 0};
  float lat[metoz::pool::kMaxLat];
  float lon[metoz::pool::kMaxLon];
};

int32_t read_one(const char *file, int32_t *sdfid, int32_t *fid, const char *cor_file,
                 int16_t parm, int32_t *dims, float *lat, float *lon, void *data,
                 unsigned char *qc) {
  if (openHDF(file, sdfid, fid) < 0) return -1;
  if (get_NRT_data(*fid, *sdfid, cor_file, parm, dims, lat, lon, data, qc) < 0) {
    closeHDF(*sdfid, *fid);
    return -1;
  }
  return closeHDF(*sdfid, *fid) < 0 ? -1 : 0;
}

}  // namespace

namespace {
int32_t get_NRT_data_body(int32_t /*fid*/, int32_t sdfid, const char *cor_file,
                                          int16_t parm, int32_t *dims, float *lat, float *lon,
                                          void *data, unsigned char *qc) {
  using metoz::set_err_msg;
  using namespace metoz::hdf;
  if (parm < 0 || parm > 5) {
    set_err_msg("%s: Invalid parameter code %d", kRoutine, parm);
    return -1;
  }
  const char *data_name = data_sdsnames[static_cast<std::size_t>(parm)];
  int32_t field_dims[2] = {0, 0};
  {
    const int32_t index = SDnametoindex(sdfid, data_name);
    if (index < 0) {
      set_err_msg("%s: SDnametoindex failed for %s", kRoutine, data_name);
      return -1;
    }
    const SdsAccess sds(SDselect(sdfid, index));
    if (sds.id < 0) {
      set_err_msg("%s: SDselect failed for %s", kRoutine, data_name);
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
      set_err_msg("%s: SDreaddata faild for sds - %s", kRoutine, name);
      return -1;
    }
  }
  int32_t qc_dims[2] = {0, 0};
  if (read_qc(sdfid, parm, field_dims, qc_dims, qc) < 0) return -1;
  // The dims and the grid are shared by every parameter of the path (ozone
  // apart), and later requests that read nothing use them: they change only
  // with the last step that can fail, so that a failed read leaves the grids
  // of the resident parameters as they were.
  if (rdlatlon(sdfid, field_dims, lat, lon) < 0) return -1;
  std::copy_n(field_dims, 2, dims);
  if (parm != METOZ_OZONE) return 0;

  const int32_t instrument = instrument_of(sdfid);
  if (instrument == -2) {
    metoz::report_line(metoz::ReportLevel::kError,
                       "%s, %d E: Could not read 'Data Source' from ozone file\n", kSource,
                       __LINE__);
    return -1;
  }
  if (instrument < 0) return 0;
  if (cor_file[0] == '\0') return 0;
  int16_t year = 0, day = 0;
  if (!read_start_date(sdfid, &year, &day)) {
    metoz::report_line(metoz::ReportLevel::kError,
                       "%s, %d E: Could not read 'Start Year' or 'Start Day' from ozone file\n",
                       kSource, __LINE__);
    return -1;
  }
  return corr_oz(cor_file, static_cast<int16_t *>(data), qc, dims, year, day, instrument) != 0
             ? -1
             : 0;
}
}  // namespace

extern "C" METOZ_API int32_t get_NRT_data(int32_t fid, int32_t sdfid, const char *cor_file,
                                          int16_t parm, int32_t *dims, float *lat, float *lon,
                                          void *data, unsigned char *qc) {
  return metoz::exported::call("get_NRT_data", int32_t{-1}, [&] { return get_NRT_data_body(fid, sdfid, cor_file, parm, dims, lat, lon, data, qc); });
}

namespace {
int32_t read_NRT_body(const char *file1, const char *file2, const char *cor_file,
                                      int16_t parm, int16_t status, int32_t *dims, float *lat,
                                      float *lon, void *data1, void *data2, unsigned char *qc1,
                                      unsigned char *qc2) {
  using namespace metoz::hdf;
  if (lon_buf_p4 == nullptr) {
    lon_buf_p4 = static_cast<float *>(
        allocateMemory(metoz::pool::kMaxLon * sizeof(float), "lon_buf_p4"));
  }
  if (status == 1 || status == 3) {
    Grid first;
    int32_t *dims1 = status == 3 ? first.dims : dims;
    float *lat1 = status == 3 ? first.lat : lat;
    float *lon1 = status == 3 ? first.lon : lon;
    if (read_one(file1, &sdfid1, &fid1, cor_file, parm, dims1, lat1, lon1, data1, qc1) < 0)
      return -1;
    if (parm == METOZ_OZONE) {
      lon_dim_p4 = dims1[1];
      std::copy_n(lon1, dims1[1], lon_buf_p4);
    }
  }
  if (status == 2 || status == 3) {
    if (read_one(file2, &sdfid2, &fid2, cor_file, parm, dims, lat, lon, data2, qc2) < 0) return -1;
    if (parm == METOZ_OZONE && dims[1] != lon_dim_p4) {
      metoz::report_line(metoz::ReportLevel::kInfo,
                         "%s, %d - I: Detect different longitude size in ancilary data\n", "getanc",
                         __LINE__);
      metoz::report_line(metoz::ReportLevel::kInfo, "   adapting file1\n");
      metoz::report_line(metoz::ReportLevel::kInfo, "     file1: %s\n", file1);
      metoz::report_line(metoz::ReportLevel::kInfo, "     file2: %s\n", file2);
      if (!resample_longitudes(static_cast<int16_t *>(data1), qc1, dims[0], lon_dim_p4, dims[1],
                               lon_buf_p4, lon))
        return -1;
    }
  }
  return 0;
}
}  // namespace

extern "C" METOZ_API int32_t read_NRT(const char *file1, const char *file2, const char *cor_file,
                                      int16_t parm, int16_t status, int32_t *dims, float *lat,
                                      float *lon, void *data1, void *data2, unsigned char *qc1,
                                      unsigned char *qc2) {
  return metoz::exported::call("read_NRT", int32_t{-1}, [&] { return read_NRT_body(file1, file2, cor_file, parm, status, dims, lat, lon, data1, data2, qc1, qc2); });
}

// get_clim_data and read_climatology: one month's field of one parameter from
// a monthly climatology file.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "mfhdf.h"

#include "hdf/handles.hpp"
#include "metoz.h"
#include "request/err_msg.hpp"
#include "request/pool.hpp"
#include "request/exported.hpp"

namespace {

constexpr std::array<const char *, 12> clim_vgps = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

constexpr std::array<const char *, 6> clim_datasets = {
    "z_wind_mean", "m_wind_mean", "press_mean", "p_water_mean", "ozone_mean", "rel_hum_mean"};

constexpr int32_t kNdgTag = DFTAG_NDG;  // tag under which a data set joins a Vgroup
constexpr int32_t kMaxMembers = 255;

const char *const kRoutine = "get_clim_data";

}  // namespace

namespace {
int32_t get_clim_data_body(int32_t fid, int32_t sdfid, int16_t parm,
                                           int16_t month, int32_t *dims, float *lat,
                                           float *lon, void *data) {
  using metoz::set_err_msg;
  using namespace metoz::hdf;
  // The tables below are indexed by both codes: a code outside them has no
  // Vgroup or data set to look for.
  if (month < 1 || month > 12 || parm < 0 || parm > 5) {
    set_err_msg("%s: month %d or parameter code %d out of range", kRoutine, month, parm);
    return -1;
  }
  const char *vgroup_name = clim_vgps[static_cast<std::size_t>(month - 1)];
  const char *wanted = clim_datasets[static_cast<std::size_t>(parm)];

  const int32_t ref = Vfind(fid, vgroup_name);
  if (ref <= 0) {
    set_err_msg("%s: Vfind failed to find vgroup %s", kRoutine, vgroup_name);
    return -1;
  }
  const VgroupAccess vgroup(Vattach(fid, ref, "r"));
  if (vgroup.id < 0) {
    set_err_msg("%s: Vattach failed for vgroup %s", kRoutine, vgroup_name);
    return -1;
  }
  std::array<int32_t, kMaxMembers> tags{};
  std::array<int32_t, kMaxMembers> refs{};
  if (Vgettagrefs(vgroup.id, tags.data(), refs.data(), kMaxMembers) < 0) {
    set_err_msg("%s: Vgettagrefs failed for vgroup %s", kRoutine, vgroup_name);
    return -1;
  }
  const int32_t members = Vntagrefs(vgroup.id);
  if (members < 0) return -1;

  SdsAccess sds;
  int32_t rank = 0, nt = 0;
  int32_t sizes[H4_MAX_VAR_DIMS] = {};
  bool found = false;
  for (int32_t m = 0; m < std::min(members, kMaxMembers) && !found; ++m) {
    if (tags[static_cast<std::size_t>(m)] != kNdgTag) continue;
    const int32_t index = SDreftoindex(sdfid, refs[static_cast<std::size_t>(m)]);
    if (index < 0) return -1;
    sds.end();
    sds.id = SDselect(sdfid, index);
    if (sds.id < 0) return -1;
    char name[H4_MAX_NC_NAME + 1] = {};
    int32_t nattr = 0;
    std::fill(std::begin(sizes), std::end(sizes), 0);
    if (SDgetinfo(sds.id, name, &rank, sizes, &nt, &nattr) < 0) return -1;
    found = std::strcmp(name, wanted) == 0;
  }
  if (!found) {
    set_err_msg("%s: requested dataset %s not found", kRoutine, wanted);
    return -1;
  }
  const int32_t elem_size = parm == METOZ_OZONE ? 2 : 4;
  if (!fits_grid_buffer(kRoutine, wanted, rank, sizes, nt, elem_size)) return -1;
  // The dims and the grid are shared by every parameter of the path (ozone
  // apart), and later requests that read nothing use them: they take the
  // sizes and coordinates of this field only once the whole field has been
  // read, so that a failed read leaves the grids of the resident parameters
  // as they were.
  const int32_t grid[2] = {sizes[0], sizes[1]};
  float grid_lat[metoz::pool::kMaxLat];
  float grid_lon[metoz::pool::kMaxLon];
  if (rdlatlon(sdfid, grid, grid_lat, grid_lon) < 0) return -1;
  int32_t start[2] = {0, 0};
  int32_t edges[2] = {grid[0], grid[1]};
  if (SDreaddata(sds.id, start, nullptr, edges, data) < 0) return -1;
  std::copy_n(grid, 2, dims);
  std::copy_n(grid_lat, grid[0], lat);
  std::copy_n(grid_lon, grid[1], lon);
  return 0;
}
}  // namespace

extern "C" METOZ_API int32_t get_clim_data(int32_t fid, int32_t sdfid, int16_t parm,
                                           int16_t month, int32_t *dims, float *lat,
                                           float *lon, void *data) {
  return metoz::exported::call("get_clim_data", int32_t{-1}, [&] { return get_clim_data_body(fid, sdfid, parm, month, dims, lat, lon, data); });
}

namespace {
int32_t read_climatology_body(const char *file_name, int16_t parm,
                                              int16_t month, int32_t *dims, float *lat,
                                              float *lon, void *data) {
  using metoz::hdf::fid1;
  using metoz::hdf::sdfid1;
  if (openHDF(file_name, &sdfid1, &fid1) < 0) return -1;
  if (get_clim_data(fid1, sdfid1, parm, month, dims, lat, lon, data) < 0) {
    closeHDF(sdfid1, fid1);
    return -1;
  }
  return closeHDF(sdfid1, fid1) < 0 ? -1 : 0;
}
}  // namespace

extern "C" METOZ_API int32_t read_climatology(const char *file_name, int16_t parm,
                                              int16_t month, int32_t *dims, float *lat,
                                              float *lon, void *data) {
  return metoz::exported::call("read_climatology", int32_t{-1}, [&] { return read_climatology_body(file_name, parm, month, dims, lat, lon, data); });
}

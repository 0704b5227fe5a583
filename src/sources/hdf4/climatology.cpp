// get_clim_data and read_climatology: one month's field of one parameter from
// a monthly climatology file.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "mfhdf.h"

#include "common/err_msg.hpp"
#include "common/limits.hpp"
#include "common/names.hpp"
#include "common/report.hpp"
#include "metoz.h"
#include "sources/hdf4/attributes.hpp"
#include "sources/hdf4/field_readers.hpp"
#include "sources/hdf4/handles.hpp"

namespace {

using metoz::names::kClimatologyFields;
using metoz::names::kMonths;

constexpr int32_t kNdgTag = DFTAG_NDG;  // tag under which a data set joins a Vgroup
constexpr int32_t kMaxMembers = 255;

constexpr metoz::Routine kRoutine("get_clim_data");

}  // namespace

namespace metoz::hdf {

int32_t read_clim_field(const FileAccess &files, int32_t fid, int32_t sdfid, int16_t parm,
                        int16_t month, int32_t *dims, float *lat, float *lon, void *data) {
  // The tables below are indexed by both codes: a code outside them has no
  // Vgroup or data set to look for.
  if (month < 1 || month > 12 || parm < 0 || parm > 5) {
    kRoutine.fail("month %d or parameter code %d out of range", month, parm);
    return -1;
  }
  const char *vgroup_name = kMonths[static_cast<std::size_t>(month - 1)];
  const char *wanted = kClimatologyFields[static_cast<std::size_t>(parm)];

  const int32_t ref = Vfind(fid, vgroup_name);
  if (ref <= 0) {
    kRoutine.fail("Vfind failed to find vgroup %s", vgroup_name);
    return -1;
  }
  const VgroupAccess vgroup(Vattach(fid, ref, "r"));
  if (vgroup.id < 0) {
    kRoutine.fail("Vattach failed for vgroup %s", vgroup_name);
    return -1;
  }
  std::array<int32_t, kMaxMembers> tags{};
  std::array<int32_t, kMaxMembers> refs{};
  if (Vgettagrefs(vgroup.id, tags.data(), refs.data(), kMaxMembers) < 0) {
    kRoutine.fail("Vgettagrefs failed for vgroup %s", vgroup_name);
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
    kRoutine.fail("requested dataset %s not found", wanted);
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
  float grid_lat[kMaxLat];
  float grid_lon[kMaxLon];
  if (place_grid(files, sdfid, grid, grid_lat, grid_lon) < 0) return -1;
  int32_t start[2] = {0, 0};
  int32_t edges[2] = {grid[0], grid[1]};
  if (SDreaddata(sds.id, start, nullptr, edges, data) < 0) return -1;
  std::copy_n(grid, 2, dims);
  std::copy_n(grid_lat, grid[0], lat);
  std::copy_n(grid_lon, grid[1], lon);
  return 0;
}

int32_t read_climatology_file(FileAccess &files, const char *file_name, int16_t parm, int16_t month,
                              int32_t *dims, float *lat, float *lon, void *data) {
  Hdf4File file(files);
  if (file.open(file_name) < 0) return -1;
  if (read_clim_field(files, file.fid(), file.sdfid(), parm, month, dims, lat, lon, data) < 0)
    return -1;
  return file.close() < 0 ? -1 : 0;
}

}  // namespace metoz::hdf

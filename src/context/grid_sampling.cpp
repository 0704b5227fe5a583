/*
 * Groups the parameters that can share pixel locations, then interpolates one group over a range
 * of pixels and overwrites the results that fall outside the grid's coverage. share_locations
 * comes first and yields positions with which interpolate_group indexes both the sources and the
 * outputs. Folding the QC array into the values is a separate step on a single grid, done before
 * that grid is sampled.
 */
#include "context/grid_sampling.hpp"

#include <algorithm>

#include "numerics/cell_location.hpp"
#include "numerics/kernels.hpp"
#include "numerics/pixel_loop.hpp"

namespace metoz::context {
namespace {

// Pixels outside the grid's coverage get the parameter's default value,
// difference 0 and METOZ_FLAG_OUTSIDE; those at impossible positions keep
// their flag 1.
void flag_outside(const Grid &grid, std::span<const float> lat, std::span<const float> lon,
                  std::span<const interp::FieldView> fields) {
  // Coverage depends on the grid alone, so it is computed once, and a grid that covers everything
  // skips the pixel loop.
  const interp::Coverage c =
      interp::grid_coverage(grid.lat.data(), grid.nlat, grid.lon.data(), grid.nlon);
  if (c.everywhere) return;
  const interp::LongitudePlacement span =
      interp::longitude_placement(grid.lon.data(), grid.nlon, false, false);
  const float bound = interp::longitude_bound(grid.lon.data(), grid.nlon);
  for (std::size_t p = 0; p < lat.size(); ++p) {
    if (interp::is_impossible_position(lat[p], lon[p], bound) ||
        interp::covers(c, span, lat[p], lon[p]))
      continue;
    // One test of the position serves every field, because the group shares its coordinates.
    for (const interp::FieldView &f : fields) {
      f.out.value[p] = interp::parameter_limits(f.parameter).dflt;
      f.out.diff[p] = 0.0f;
      f.out.flag[p] = METOZ_FLAG_OUTSIDE;
    }
  }
}

bool same_location(const LoopSource &a, const LoopSource &b) {
  return a.climatology == b.climatology && a.daily_maps == b.daily_maps &&
         std::equal(a.dt1, a.dt1 + 2, b.dt1) && std::equal(a.dt2, a.dt2 + 2, b.dt2) &&
         a.coordinates == b.coordinates;
}

}  // namespace

void fold_qc(Grid &g, int param) {
  // Leaves the grid alone when there is nothing to fold, when it holds 16-bit values, or when
  // values and QC bytes do not match one for one.
  if (g.qc.empty() || !g.values16.empty() || g.values.size() != g.qc.size()) return;
  interp::fold_qc(parameter_of(param), g.values, g.qc);
  g.qc = {};
}

std::vector<std::vector<std::size_t>> share_locations(std::span<const LoopSource> sources) {
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t j = 0; j < sources.size(); ++j) {
    auto at = std::find_if(groups.begin(), groups.end(), [&](const std::vector<std::size_t> &g) {
      // Comparing with the group's first member is enough, since the others were admitted by
      // equality with it. If sources 0 and 2 match and 1 differs, the groups are {0, 2} and {1}.
      return same_location(sources[g[0]], sources[j]);
    });
    if (at == groups.end())
      groups.push_back({j});
    else
      at->push_back(j);
  }
  return groups;
}

void interpolate_group(std::span<const LoopSource> sources, std::span<const std::size_t> group,
                       const float *lat, const float *lon, std::size_t begin, std::size_t end,
                       const metoz_output *outputs) {
  if (end <= begin || group.empty()) return;
  const LoopSource &s = sources[group[0]];
  interp::PixelLoopSetting setting;
  setting.climatology = s.climatology;
  setting.daily_maps = s.daily_maps;
  setting.dt1_0 = s.dt1[0];
  setting.dt1_1 = s.dt1[1];
  setting.dt2_0 = s.dt2[0];
  setting.dt2_1 = s.dt2[1];
  const std::size_t n = end - begin;
  std::vector<interp::FieldView> fields;
  fields.reserve(group.size());
  // An ozone pair of a 16-bit map and a float grid is read as floats.
  std::vector<std::vector<float>> widened;
  const auto float_field = [&](const Grid &g) -> const void * {
    if (g.values16.empty()) return g.values.data();
    widened.emplace_back(g.values16.begin(), g.values16.end());
    return widened.back().data();
  };
  // float_ozone means that at least one grid of the pair already has floats, so a source widens
  // one grid at most and this room suffices. The widened copies must outlive the interpolation,
  // because fields holds bare pointers into them.
  widened.reserve(group.size());
  for (const std::size_t j : group) {
    const LoopSource &f = sources[j];
    const metoz_output &o = outputs[j];
    const bool float_ozone = f.first->values16.empty() || f.second->values16.empty();
    const bool same = f.first == f.second;
    const void *first = float_ozone ? float_field(*f.first) : f.first->field();
    const void *second = !float_ozone ? f.second->field() : same ? first : float_field(*f.second);
    fields.push_back(
        {parameter_of(f.param), first, second, f.first->qc_bytes(), f.second->qc_bytes(),
         interp::PixelOutputs{{o.flag + begin, n}, {o.value + begin, n}, {o.diff + begin, n}},
         float_ozone});
  }
  const Grid &grid = *s.second;
  interp::CellRecord cell;
  interp::interpolate_fields(setting, grid.lat, grid.lon, {lat + begin, n}, {lon + begin, n},
                             fields, &cell);
  // Must follow the interpolation, because it replaces values, differences and flags already
  // written.
  flag_outside(grid, {lat + begin, n}, {lon + begin, n}, fields);
}

}  // namespace metoz::context

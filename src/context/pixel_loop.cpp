/*
 * Groups the parameters of a run that share grid coordinates, time offsets and mode, then
 * interpolates a group in a single call. share_locations returns positions into sources, and
 * interpolate_group uses the same positions for sources and outputs, so both arrays must keep one
 * order between the two calls.
 */
#include "context/pixel_loop.hpp"

#include <algorithm>

#include "interp/pixel_loop.hpp"

namespace metoz::context {
namespace {

// The offsets are compared exactly, since a group runs on the offsets of one member.
bool same_location(const LoopSource &a, const LoopSource &b) {
  return a.climatology == b.climatology && a.toms_flag == b.toms_flag &&
         std::equal(a.dt1, a.dt1 + 2, b.dt1) && std::equal(a.dt2, a.dt2 + 2, b.dt2) &&
         a.coordinates == b.coordinates;
}

}  // namespace

std::vector<std::vector<std::size_t>> share_locations(std::span<const LoopSource> sources) {
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t j = 0; j < sources.size(); ++j) {
    // Comparing with a group's first member is enough, as its members all equal it. Sources A, B,
    // A give the groups {0, 2} and {1}.
    auto at = std::find_if(groups.begin(), groups.end(), [&](const std::vector<std::size_t> &g) {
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
  // The first source speaks for the group, which holds only for groups made by share_locations.
  const LoopSource &s = sources[group[0]];
  interp::PixelLoopSetting setting;
  setting.climatology = s.climatology;
  setting.daily_maps = s.toms_flag == 0;
  setting.dt1_0 = s.dt1[0];
  setting.dt1_1 = s.dt1[1];
  setting.dt2_0 = s.dt2[0];
  setting.dt2_1 = s.dt2[1];
  const std::size_t n = end - begin;
  std::vector<interp::FieldView> fields;
  fields.reserve(group.size());
  for (const std::size_t j : group) {
    const LoopSource &f = sources[j];
    const metoz_output &o = outputs[j];
    // The outputs are shifted by begin like lat and lon, so element 0 of each span is pixel begin.
    fields.push_back(
        {static_cast<int16_t>(f.param), f.first->field(), f.second->field(), f.first->qc_bytes(),
         f.second->qc_bytes(),
         interp::PixelOutputs{{o.flag + begin, n}, {o.value + begin, n}, {o.diff + begin, n}}});
  }
  const Grid &grid = *s.second;
  interp::CellRecord cell;
  interp::interpolate_fields(setting, grid.lat, grid.lon, {lat + begin, n}, {lon + begin, n},
                             fields, &cell);
}

}  // namespace metoz::context

#include "context/engine.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "context/failure.hpp"
#include "context/file_selection.hpp"
#include "context/grid_cache.hpp"
#include "context/grid_fetch.hpp"
#include "context/hdf4_source.hpp"
#include "context/pixel_loop.hpp"
#include "context/request_check.hpp"
#include "context/request_plan.hpp"
#include "context/thread_split.hpp"
#include "metoz.h"

namespace metoz::context {
namespace {

std::string shape(const Grid &g) { return std::to_string(g.nlat) + " x " + std::to_string(g.nlon); }

// The files as given, with their identities and what they hold.
struct GivenFiles {
  std::vector<NamedFile> files;
  std::vector<FileFacts> facts;
  bool climatology = false;
};

GivenFiles look_up_files(const metoz_request &r, RequestReport &report) {
  GivenFiles g;
  std::size_t climatologies = 0;
  for (std::size_t k = 0; k < r.nfiles; ++k) {
    NamedFile f{r.files[k], identify(r.files[k])};
    FileFacts facts;
    if (!cache::find_facts(f.identity, &facts)) {
      facts = probe_hdf4(f.name, report);
      // Facts of a file replaced while it was probed would be kept under
      // the old file's identity.
      require_unchanged(f.name, f.identity);
      cache::store_facts(f.identity, facts);
    }
    if (facts.kind == FileKind::kClimatology) ++climatologies;
    g.files.push_back(std::move(f));
    g.facts.push_back(facts);
  }
  if (climatologies > 0 && r.nfiles > 1) {
    const auto at = std::find_if(g.facts.begin(), g.facts.end(), [](const FileFacts &f) {
      return f.kind == FileKind::kClimatology;
    });
    throw Failure(METOZ_ERR_ARGUMENT,
                  g.files[static_cast<std::size_t>(at - g.facts.begin())].name +
                      " is a monthly climatology, which is given alone; " +
                      std::to_string(r.nfiles) + " files were given");
  }
  g.climatology = climatologies == 1;
  return g;
}

FileSelection select_among(const GivenFiles &g) {
  std::vector<NamedPeriod> periods;
  for (std::size_t k = 0; k < g.files.size(); ++k)
    periods.push_back({g.files[k].name, g.facts[k].start_jd, g.facts[k].end_jd});
  return FileSelection(std::move(periods));
}

// The grids of one parameter for a pair of near-real-time files: the first
// brought onto the second's longitudes when ozone files differ in their
// count, as the exported reader does; both must then share one shape.
void near_real_time_source(GridFetch &fetch, const NamedFile &f1, const NamedFile &f2,
                           const FilePair &pair, int param, LoopSource *s) {
  GridPtr g1 = fetch.near_real_time(f1, param);
  const GridPtr g2 = pair.first == pair.second ? g1 : fetch.near_real_time(f2, param);
  if (param == METOZ_OZONE && g1->nlon != g2->nlon) {
    if (g1->nlat != g2->nlat)
      throw Failure(METOZ_ERR_FORMAT, "the ozone grids of " + f1.name + " (" + shape(*g1) +
                                          ") and " + f2.name + " (" + shape(*g2) +
                                          ") differ in their latitudes");
    g1 = fetch.resampled(f1, g1, f2, g2);
  }
  if (g1->nlat != g2->nlat || g1->nlon != g2->nlon)
    throw Failure(METOZ_ERR_FORMAT, "the grids of " + f1.name + " (" + shape(*g1) + ") and " +
                                        f2.name + " (" + shape(*g2) + ") differ");
  s->first = g1.get();
  s->second = g2.get();
  std::copy_n(pair.dt1, 2, s->dt1);
  std::copy_n(pair.dt2, 2, s->dt2);
  s->toms_flag = pair.toms_flag;
}

// What each parameter of each run interpolates from; the grids stay held
// by the fetch until the request ends.
std::vector<LoopSource> loop_sources(const std::vector<Run> &runs, std::span<const int32_t> params,
                                     const GivenFiles &given, const FileSelection *selection,
                                     GridFetch &fetch) {
  std::vector<LoopSource> sources(runs.size() * params.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    for (std::size_t j = 0; j < params.size(); ++j) {
      LoopSource &s = sources[i * params.size() + j];
      s.param = params[j];
      if (given.climatology) {
        const GridPtr g = fetch.climatology(given.files[0], s.param, runs[i].choice.month);
        s.climatology = true;
        s.first = s.second = g.get();
        continue;
      }
      const auto pair_of = [&](const Run &run) -> const FilePair & {
        return s.param == METOZ_OZONE ? run.choice.ozone : run.choice.plain;
      };
      const FilePair &pair = pair_of(runs[i]);
      // Consecutive runs mostly take the same two files, at other offsets.
      if (i > 0 && pair_of(runs[i - 1]).first == pair.first &&
          pair_of(runs[i - 1]).second == pair.second) {
        s = sources[(i - 1) * params.size() + j];
        std::copy_n(pair.dt1, 2, s.dt1);
        std::copy_n(pair.dt2, 2, s.dt2);
        s.toms_flag = pair.toms_flag;
        continue;
      }
      near_real_time_source(fetch, given.files[selection->given_position(pair.first)],
                            given.files[selection->given_position(pair.second)], pair, s.param,
                            &s);
    }
  }
  return sources;
}

// The parameters of each run that share a location of its pixels: first
// the grids of the same coordinates.
std::vector<std::vector<std::vector<std::size_t>>> location_groups(
    std::size_t nruns, std::size_t nparams, std::vector<LoopSource> &sources) {
  std::vector<const Grid *> distinct;
  std::unordered_map<const Grid *, std::size_t> coordinates_of;
  for (LoopSource &s : sources) {
    auto [at, fresh] = coordinates_of.emplace(s.second, 0);
    if (fresh) {
      const auto same = std::find_if(distinct.begin(), distinct.end(), [&](const Grid *g) {
        return g->lat == s.second->lat && g->lon == s.second->lon;
      });
      at->second = static_cast<std::size_t>(same - distinct.begin());
      if (same == distinct.end()) distinct.push_back(s.second);
    }
    s.coordinates = at->second;
  }
  std::vector<std::vector<std::vector<std::size_t>>> groups(nruns);
  for (std::size_t i = 0; i < nruns; ++i)
    groups[i] = share_locations(std::span(sources).subspan(i * nparams, nparams));
  return groups;
}

}  // namespace

void sample(const Options &options, const metoz_request &r, metoz_output *outputs,
            RequestReport &report) {
  check_request(&r, outputs);
  const GivenFiles given = look_up_files(r, report);
  std::optional<FileSelection> selection;
  if (!given.climatology) selection.emplace(select_among(given));

  const std::span<const int32_t> params(r.params, r.nparams);
  const bool want_ozone = std::find(params.begin(), params.end(), METOZ_OZONE) != params.end();
  const bool want_plain = std::any_of(params.begin(), params.end(),
                                      [](int32_t p) { return p != METOZ_OZONE; });
  // Three passes, the first and the last across the context's threads: the
  // starts of the runs of pixels that share an instant; on the calling
  // thread, each run's choice of files, the grids (read here, where the
  // report goes) and the parameters that share a location; then the pixel
  // loop.
  const unsigned parts = split_parts(r.npix * params.size(), options.threads);
  std::vector<std::vector<std::size_t>> starts(std::max(parts, 1u));
  std::vector<Run> runs;
  GridFetch fetch(report, r.correction == nullptr ? "" : r.correction);
  std::vector<LoopSource> sources;
  std::vector<std::vector<std::vector<std::size_t>>> groups;
  auto prepare = [&] {
    runs = plan_runs(r, starts, selection ? &*selection : nullptr, want_plain, want_ozone);
    sources = loop_sources(runs, params, given, selection ? &*selection : nullptr, fetch);
    groups = location_groups(runs.size(), params.size(), sources);
  };
  run_split_twice(
      r.npix, parts,
      [&](unsigned part, std::size_t begin, std::size_t end) {
        find_run_starts(r, begin, end, &starts[part]);
      },
      prepare,
      [&](unsigned, std::size_t begin, std::size_t end) {
        auto run = std::partition_point(runs.begin(), runs.end(),
                                        [&](const Run &x) { return x.end <= begin; });
        for (; run != runs.end() && run->begin < end; ++run) {
          const std::size_t i = static_cast<std::size_t>(run - runs.begin());
          const std::span<const LoopSource> of_run(&sources[i * params.size()], params.size());
          for (const std::vector<std::size_t> &group : groups[i]) {
            interpolate_group(of_run, group, r.lat, r.lon, std::max(begin, run->begin),
                              std::min(end, run->end), outputs);
          }
        }
      });
  fetch.publish();
}

}  // namespace metoz::context

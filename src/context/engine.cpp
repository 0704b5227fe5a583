#include "context/engine.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "context/failure.hpp"
#include "context/file_selection.hpp"
#include "context/formats_source.hpp"
#include "context/grid_cache.hpp"
#include "context/grid_fetch.hpp"
#include "context/hdf4_source.hpp"
#include "context/instant.hpp"
#include "context/pixel_loop.hpp"
#include "context/request_check.hpp"
#include "context/request_plan.hpp"
#include "context/thread_split.hpp"
#include "metoz.h"

namespace metoz::context {
namespace {

std::string shape(const Grid &g) { return std::to_string(g.nlat) + " x " + std::to_string(g.nlon); }

// One source of grids: an HDF4 file, or one time step of a CF netCDF or
// GRIB2 file (whose period is the step's instant).
struct Entry {
  NamedFile file;
  FileFacts facts;
  bool is_step = false;
  std::size_t step = 0;
  // Steps: the file's catalog for each parameter, by its position in the
  // request.
  std::vector<CatalogPtr> catalogs;
};

// The files as given, with their identities and what they hold; a file of
// time steps stands for as many entries as it has steps.
struct GivenFiles {
  std::vector<Entry> entries;
  bool climatology = false;
};

std::string_view variable_for(const Options &options, int param) {
  for (const auto &[p, name] : options.variables) {
    if (p == param) return name;
  }
  return {};
}

// The catalogs of a file of time steps for the request's parameters, which
// must all have the same steps: the files are bracketed once for all of them.
std::vector<CatalogPtr> catalogs_of(const NamedFile &f, std::span<const int32_t> params,
                                    const Options &options) {
  std::vector<CatalogPtr> catalogs;
  for (const int32_t p : params) {
    catalogs.push_back(catalog_of(f.name, f.identity, p, variable_for(options, p)));
    const formats::Catalog &first = *catalogs.front(), &now = *catalogs.back();
    const bool same = std::equal(
        first.steps.begin(), first.steps.end(), now.steps.begin(), now.steps.end(),
        [](const formats::Step &a, const formats::Step &b) { return a.julian == b.julian; });
    if (!same)
      throw Failure(METOZ_ERR_FORMAT, f.name + ": the time steps of " + first.variable + " (" +
                                          std::to_string(first.steps.size()) + ") and of " +
                                          now.variable + " (" + std::to_string(now.steps.size()) +
                                          ") differ; ask for them in separate requests");
  }
  return catalogs;
}

GivenFiles look_up_files(const metoz_request &r, const Options &options, RequestReport &report) {
  GivenFiles g;
  std::size_t climatologies = 0;
  std::string climatology_name;
  const std::span<const int32_t> params(r.params, r.nparams);
  for (std::size_t k = 0; k < r.nfiles; ++k) {
    NamedFile f{r.files[k], identify(r.files[k])};
    FileFacts facts;
    if (!cache::find_facts(f.identity, &facts)) {
      if (is_todays_file(f.name))
        facts.kind = FileKind::kSteps;
      else
        facts = probe_hdf4(f.name, report);
      // Facts of a file replaced while it was probed would be kept under
      // the old file's identity.
      require_unchanged(f.name, f.identity);
      cache::store_facts(f.identity, facts);
    }
    if (facts.kind == FileKind::kClimatology && climatologies++ == 0) climatology_name = f.name;
    if (facts.kind != FileKind::kSteps) {
      g.entries.push_back({std::move(f), facts, false, 0, {}});
      continue;
    }
    const std::vector<CatalogPtr> catalogs = catalogs_of(f, params, options);
    const std::size_t steps = catalogs.empty() ? 0 : catalogs.front()->steps.size();
    for (std::size_t s = 0; s < steps; ++s) {
      const double jd = catalogs.front()->steps[s].julian;
      g.entries.push_back({f, {FileKind::kSteps, jd, jd}, true, s, catalogs});
    }
  }
  if (climatologies > 0 && r.nfiles > 1) {
    throw Failure(METOZ_ERR_ARGUMENT, climatology_name +
                                          " is a monthly climatology, which is given alone; " +
                                          std::to_string(r.nfiles) + " files were given");
  }
  g.climatology = climatologies == 1;
  return g;
}

// The steps of one file are told apart by their instants: the bracketing
// takes two entries of the same name for one file, in space only.
FileSelection select_among(const GivenFiles &g) {
  std::vector<NamedPeriod> periods;
  for (const Entry &e : g.entries) {
    const std::string name =
        e.is_step ? e.file.name + " at " + iso8601(e.facts.start_jd) : e.file.name;
    periods.push_back({name, e.facts.start_jd, e.facts.end_jd});
  }
  return FileSelection(std::move(periods));
}

// The grid of parameter `params[j]` from one entry.
GridPtr grid_of(GridFetch &fetch, const Entry &e, std::size_t j, int param) {
  if (e.is_step) return fetch.step(e.file, *e.catalogs[j], e.step);
  return fetch.near_real_time(e.file, param);
}

// The grids of one parameter for a pair of near-real-time files: the first
// brought onto the second's longitudes when ozone files differ in their
// count, as the exported reader does; both must then share one shape.
void near_real_time_source(GridFetch &fetch, const Entry &e1, const Entry &e2, const FilePair &pair,
                           std::size_t j, int param, LoopSource *s) {
  const NamedFile &f1 = e1.file, &f2 = e2.file;
  GridPtr g1 = grid_of(fetch, e1, j, param);
  const GridPtr g2 = pair.first == pair.second ? g1 : grid_of(fetch, e2, j, param);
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
        const GridPtr g = fetch.climatology(given.entries[0].file, s.param, runs[i].choice.month);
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
      near_real_time_source(fetch, given.entries[selection->given_position(pair.first)],
                            given.entries[selection->given_position(pair.second)], pair, j, s.param,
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

// Pixels with times of their own are taken in blocks of this many, so that
// the bookkeeping of their runs (some 300 bytes a run) stays bounded by a
// block's, whatever the request's size.
constexpr std::size_t kPixelsPerBlock = std::size_t{1} << 18;

// The pixels of one block, `first_pixel` the position of its pixel 0 among
// the request's.
void sample_block(const Options &options, const metoz_request &r, std::size_t first_pixel,
                  const metoz_output *outputs, const GivenFiles &given,
                  const FileSelection *selection, bool want_plain, bool want_ozone,
                  GridFetch &fetch) {
  const std::span<const int32_t> params(r.params, r.nparams);
  // Three passes, the first and the last across the context's threads: the
  // starts of the runs of pixels that share an instant; on the calling
  // thread, each run's choice of files, the grids (read here, where the
  // report goes) and the parameters that share a location; then the pixel
  // loop.
  const unsigned parts = split_parts(r.npix * params.size(), options.threads);
  std::vector<std::vector<std::size_t>> starts(std::max(parts, 1u));
  std::vector<Run> runs;
  std::vector<LoopSource> sources;
  std::vector<std::vector<std::vector<std::size_t>>> groups;
  auto prepare = [&] {
    runs = plan_runs(r, starts, selection, want_plain, want_ozone, first_pixel);
    sources = loop_sources(runs, params, given, selection, fetch);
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
}

}  // namespace

void sample(const Options &options, const metoz_request &r, metoz_output *outputs,
            RequestReport &report) {
  check_request(&r, outputs);
  const GivenFiles given = look_up_files(r, options, report);
  std::optional<FileSelection> selection;
  if (!given.climatology) selection.emplace(select_among(given));

  const std::span<const int32_t> params(r.params, r.nparams);
  const bool want_ozone = std::find(params.begin(), params.end(), METOZ_OZONE) != params.end();
  const bool want_plain =
      std::any_of(params.begin(), params.end(), [](int32_t p) { return p != METOZ_OZONE; });
  // The grids stay held by the fetch across the blocks of pixels.
  GridFetch fetch(report, r.correction == nullptr ? "" : r.correction);
  const std::size_t block =
      r.time_offset == nullptr ? std::max<std::size_t>(r.npix, 1) : kPixelsPerBlock;
  for (std::size_t first = 0; first == 0 || first < r.npix; first += block) {
    metoz_request b = r;
    b.npix = std::min(block, r.npix - first);
    b.lat = r.lat == nullptr ? nullptr : r.lat + first;
    b.lon = r.lon == nullptr ? nullptr : r.lon + first;
    b.time_offset = r.time_offset == nullptr ? nullptr : r.time_offset + first;
    std::vector<metoz_output> at(params.size());
    for (std::size_t j = 0; j < params.size(); ++j) {
      at[j] = outputs[j];
      if (b.npix == 0) continue;
      at[j].value += first;
      at[j].diff += first;
      at[j].flag += first;
    }
    sample_block(options, b, first, at.data(), given, selection ? &*selection : nullptr, want_plain,
                 want_ozone, fetch);
  }
  fetch.publish();
}

}  // namespace metoz::context

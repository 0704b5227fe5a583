#include "context/engine.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/names.hpp"
#include "common/report_line.hpp"
#include "context/failure.hpp"
#include "context/file_selection.hpp"
#include "context/formats_source.hpp"
#include "context/grid_cache.hpp"
#include "context/grid_fetch.hpp"
#include "context/grid_sampling.hpp"
#include "context/hdf4_source.hpp"
#include "context/instant.hpp"
#include "context/memory_source.hpp"
#include "context/request_check.hpp"
#include "context/request_plan.hpp"
#include "context/thread_split.hpp"
#include "metoz.h"

namespace metoz::context {
namespace {

std::string shape(const Grid &g) { return std::to_string(g.nlat) + " x " + std::to_string(g.nlon); }

// A file of the request: its identity and what it is.
struct GivenFile {
  NamedFile file;
  FileFacts facts;
};

struct GivenFiles {
  std::vector<GivenFile> files;      // as given
  std::vector<MemorySource> memory;  // the caller's grid sources, as given
  bool climatology = false;
};

// One source of grids among which a parameter is bracketed: a near-real-time
// HDF4 file, or one time step of a CF netCDF or GRIB2 file or of a caller's
// grid source (whose period is the step's instant).
struct Entry {
  std::size_t file = 0;  // its position among the request's files, or sources
  bool is_step = false;
  std::size_t step = 0;
  double start_jd = 0.0, end_jd = 0.0;
  bool in_memory = false;  // `file` is the position of a grid source
  bool operator==(const Entry &) const = default;
};

const std::string &name_of(const GivenFiles &g, const Entry &e) {
  return e.in_memory ? g.memory[e.file].name : g.files[e.file].file.name;
}

// The entries of the files that hold a parameter, in the order given, and
// the choice among them.  Parameters that find the same entries share one
// (several parameters of the same files and steps).
struct Timeline {
  std::vector<Entry> entries;
  std::optional<FileSelection> selection;
};

// Where one parameter of the request comes from.
struct ParamSource {
  std::size_t timeline = 0;
  std::size_t chooser = 0;
  std::vector<CatalogPtr> catalogs;  // by file: its catalog, null where none
};

// What the parameters of a near-real-time request are bracketed among.
struct Sources {
  std::vector<Timeline> timelines;
  std::vector<Chooser> choosers;
  std::vector<ParamSource> params;  // by position in the request
};

std::string_view variable_for(const Options &options, int param) {
  for (const auto &[p, name] : options.variables) {
    if (p == param) return name;
  }
  return {};
}

// An HDF4 file holds its parameters under fixed names: a variable named for
// one of the request's parameters is said not to apply, not passed over
// in silence.
void warn_variables_do_not_apply(const std::string &name, std::span<const int32_t> params,
                                 const Options &options) {
  for (const int32_t p : params) {
    const std::string_view variable = variable_for(options, p);
    if (variable.empty()) continue;
    report_line(ReportLevel::kWarning,
                "%s: an HDF4 file: the variable \"%.*s\" named for %s does not apply to it\n",
                name.c_str(), static_cast<int>(variable.size()), variable.data(),
                names::kParameters[static_cast<std::size_t>(p)]);
  }
}

GivenFiles look_up_files(const metoz_request &r, const Options &options, RequestReport &report) {
  const std::span<const int32_t> params(r.params, r.nparams);
  GivenFiles g;
  std::size_t climatologies = 0;
  std::string climatology_name;
  for (std::size_t k = 0; k < r.nfiles; ++k) {
    NamedFile f{r.files[k], identify(r.files[k])};
    FileFacts facts;
    if (!cache::find_facts(f.identity, &facts)) {
      if (holds_time_steps(f.name))
        facts.role = FileRole::kSteps;
      else
        facts = probe_hdf4(f.name, report);
      // Facts of a file replaced while it was probed would be kept under
      // the old file's identity.
      restart_if_replaced(f.name, f.identity);
      cache::store_facts(f.identity, facts);
    }
    if (facts.role == FileRole::kClimatology && climatologies++ == 0) climatology_name = f.name;
    if (facts.role != FileRole::kSteps) warn_variables_do_not_apply(f.name, params, options);
    g.files.push_back({std::move(f), facts});
  }
  if (climatologies > 0 && r.nfiles + r.nsources > 1) {
    throw Error(METOZ_ERR_ARGUMENT,
                climatology_name + " is a monthly climatology, which is given alone; " +
                    std::to_string(r.nfiles) + " files" +
                    (r.nsources > 0 ? " and " + std::to_string(r.nsources) + " grid sources"
                                    : std::string()) +
                    " were given");
  }
  g.memory = look_up_sources(r);
  g.climatology = climatologies == 1;
  return g;
}

// The entries of parameter `param` in the files that hold it; `catalogs`
// receives each file's catalog.  Throws Error (format) when no file holds
// it.
std::vector<Entry> entries_of(const GivenFiles &g, int param, const Options &options,
                              std::vector<CatalogPtr> *catalogs) {
  const std::string name = names::kParameters[static_cast<std::size_t>(param)];
  std::vector<Entry> entries;
  std::string looked;
  catalogs->assign(g.files.size(), nullptr);
  for (std::size_t k = 0; k < g.files.size(); ++k) {
    const GivenFile &f = g.files[k];
    if (f.facts.role == FileRole::kNearRealTime) {
      if ((f.facts.fields >> param & 1u) != 0)
        entries.push_back({k, false, 0, f.facts.start_jd, f.facts.end_jd});
      else
        looked += "; " + f.file.name + ": no data set " + name;
      continue;
    }
    std::string absent;
    const CatalogPtr c =
        catalog_of(f.file.name, f.file.identity, param, variable_for(options, param), &absent);
    if (!c) {
      // The message ends with how to name a variable once, not per file.
      looked += "; " + absent.substr(0, absent.find("; name the variable to read"));
      continue;
    }
    (*catalogs)[k] = c;
    for (std::size_t s = 0; s < c->steps.size(); ++s)
      entries.push_back({k, true, s, c->steps[s].julian, c->steps[s].julian});
  }
  for (std::size_t k = 0; k < g.memory.size(); ++k) {
    const MemorySource &m = g.memory[k];
    if (field_of(m, param) == nullptr) {
      looked += "; " + m.name + ": no field of " + name;
      continue;
    }
    for (std::size_t s = 0; s < m.julian.size(); ++s)
      entries.push_back({k, true, s, m.julian[s], m.julian[s], true});
  }
  if (entries.empty())
    throw Error(METOZ_ERR_FORMAT, "no file holds " + name + " (looked in " + looked.substr(2) +
                                      "); give a file that holds it, or name its variable: "
                                      "metoz_options.variables in C, --var " +
                                      name + "=NAME with the metoz tool, variables={\"" + name +
                                      "\": NAME} in Python");
  return entries;
}

// The steps of one file are told apart by their instants: the bracketing
// takes two entries of the same name for one file, in space only.
FileSelection select_among(const GivenFiles &g, const std::vector<Entry> &entries,
                           const Options &options) {
  std::vector<NamedPeriod> periods;
  for (const Entry &e : entries) {
    const std::string &name = name_of(g, e);
    periods.push_back(
        {e.is_step ? name + " at " + iso8601(e.start_jd) : name, e.start_jd, e.end_jd});
  }
  return FileSelection(std::move(periods), options.nearest_within);
}

Sources sources_of(const GivenFiles &g, std::span<const int32_t> params, const Options &options) {
  Sources out;
  // Each chooser as its timeline and whether it chooses for ozone.
  std::vector<std::pair<std::size_t, bool>> chooser_keys;
  for (const int32_t p : params) {
    ParamSource ps;
    std::vector<Entry> entries = entries_of(g, p, options, &ps.catalogs);
    const auto same = std::find_if(out.timelines.begin(), out.timelines.end(),
                                   [&](const Timeline &t) { return t.entries == entries; });
    ps.timeline = static_cast<std::size_t>(same - out.timelines.begin());
    if (same == out.timelines.end()) out.timelines.push_back({std::move(entries), std::nullopt});
    const std::pair<std::size_t, bool> key{ps.timeline, p == METOZ_OZONE};
    const auto chooser = std::find(chooser_keys.begin(), chooser_keys.end(), key);
    ps.chooser = static_cast<std::size_t>(chooser - chooser_keys.begin());
    const std::string name = names::kParameters[static_cast<std::size_t>(p)];
    if (chooser == chooser_keys.end()) {
      chooser_keys.push_back(key);
      out.choosers.push_back({nullptr, p, name});
    } else {
      out.choosers[ps.chooser].names += ", " + name;
    }
    out.params.push_back(std::move(ps));
  }
  for (Timeline &t : out.timelines) t.selection.emplace(select_among(g, t.entries, options));
  for (std::size_t c = 0; c < out.choosers.size(); ++c)
    out.choosers[c].selection = &*out.timelines[chooser_keys[c].first].selection;
  return out;
}

// A correction file named must be there whatever the request asks, so that
// a wrong name is never passed over.
void check_correction_file(const std::string &name) {
  try {
    identify(name);
    if (::access(name.c_str(), R_OK) != 0 && errno != ENOENT)
      throw Error(METOZ_ERR_FILE, "cannot open file " + name + ": " + std::strerror(errno));
  } catch (const Error &f) {
    throw Error(f.status(), std::string("the ozone correction file: ") + f.what());
  }
}

// The correction is made for the ozone maps of the instruments (HDF4
// near-real-time files of TOMS and OMI instruments); ozone from CF netCDF
// or GRIB2 files is never corrected, so a correction named with it is
// refused rather than passed over.
void check_correction_applies(const std::string &correction, const GivenFiles &g,
                              std::span<const int32_t> params, const Sources &sources) {
  for (std::size_t j = 0; j < params.size(); ++j) {
    if (params[j] != METOZ_OZONE) continue;
    for (const Entry &e : sources.timelines[sources.params[j].timeline].entries) {
      if (!e.is_step) continue;
      const char *kind = e.in_memory ? ", a grid source"
                         : sources.params[j].catalogs[e.file]->kind == formats::FileKind::grib2
                             ? ", a GRIB2 file"
                             : ", a CF netCDF file";
      throw Error(METOZ_ERR_ARGUMENT,
                  "the ozone correction file " + correction +
                      " applies to the ozone maps of the instruments (HDF4 near-real-time "
                      "ozone files of TOMS and OMI instruments), not to the ozone of " +
                      name_of(g, e) + kind + "; name no correction file with it");
    }
  }
}

// The grid of parameter `param` from one entry.
GridPtr grid_of(GridFetch &fetch, const GivenFiles &g, const ParamSource &ps, const Entry &e,
                int param) {
  if (e.in_memory) {
    const MemorySource &m = g.memory[e.file];
    return fetch.memory(m, *field_of(m, param), e.step);
  }
  const NamedFile &f = g.files[e.file].file;
  if (e.is_step) return fetch.step(f, *ps.catalogs[e.file], e.step);
  return fetch.near_real_time(f, param);
}

// The grids of one parameter for a pair of near-real-time files: the first
// brought onto the second's longitudes when ozone files differ in their
// count, as the exported reader does; both must then share one shape.
void near_real_time_source(GridFetch &fetch, const GivenFiles &g, const ParamSource &ps,
                           const Entry &e1, const Entry &e2, const FilePair &pair, int param,
                           LoopSource *s) {
  const std::string &name1 = name_of(g, e1), &name2 = name_of(g, e2);
  GridPtr g1 = grid_of(fetch, g, ps, e1, param);
  const GridPtr g2 = pair.first == pair.second ? g1 : grid_of(fetch, g, ps, e2, param);
  if (param == METOZ_OZONE && g1->nlon != g2->nlon && !e1.in_memory && !e2.in_memory) {
    if (g1->nlat != g2->nlat)
      throw Error(METOZ_ERR_FORMAT, "the ozone grids of " + name1 + " (" + shape(*g1) + ") and " +
                                        name2 + " (" + shape(*g2) + ") differ in their latitudes");
    g1 = fetch.resampled(g.files[e1.file].file, g1, g.files[e2.file].file, g2);
  }
  if (g1->nlat != g2->nlat || g1->nlon != g2->nlon)
    throw Error(METOZ_ERR_FORMAT, "the grids of " + name1 + " (" + shape(*g1) + ") and " + name2 +
                                      " (" + shape(*g2) + ") differ");
  s->first = g1.get();
  s->second = g2.get();
  std::copy_n(pair.dt1, 2, s->dt1);
  std::copy_n(pair.dt2, 2, s->dt2);
  s->daily_maps = pair.daily_maps;
}

// What each parameter of each run interpolates from; the grids stay held
// by the fetch until the request ends.  `sources` is null on the
// climatology path.
std::vector<LoopSource> loop_sources(const std::vector<Run> &runs, std::span<const int32_t> params,
                                     const GivenFiles &given, const Sources *sources,
                                     GridFetch &fetch) {
  std::vector<LoopSource> out(runs.size() * params.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    for (std::size_t j = 0; j < params.size(); ++j) {
      LoopSource &s = out[i * params.size() + j];
      s.param = params[j];
      if (given.climatology) {
        const GridPtr g = fetch.climatology(given.files[0].file, s.param, runs[i].choice.month);
        s.climatology = true;
        s.first = s.second = g.get();
        continue;
      }
      const ParamSource &ps = sources->params[j];
      const FilePair &pair = runs[i].choice.pairs[ps.chooser];
      // Consecutive runs mostly take the same two files, at other offsets.
      if (i > 0) {
        const FilePair &before = runs[i - 1].choice.pairs[ps.chooser];
        if (before.first == pair.first && before.second == pair.second) {
          s = out[(i - 1) * params.size() + j];
          std::copy_n(pair.dt1, 2, s.dt1);
          std::copy_n(pair.dt2, 2, s.dt2);
          s.daily_maps = pair.daily_maps;
          continue;
        }
      }
      const Timeline &t = sources->timelines[ps.timeline];
      near_real_time_source(fetch, given, ps, t.entries[t.selection->given_position(pair.first)],
                            t.entries[t.selection->given_position(pair.second)], pair, s.param, &s);
    }
  }
  return out;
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
                  const metoz_output *outputs, const GivenFiles &given, const Sources *sources,
                  GridFetch &fetch) {
  const std::span<const int32_t> params(r.params, r.nparams);
  const std::span<const Chooser> choosers =
      sources != nullptr ? std::span<const Chooser>(sources->choosers) : std::span<const Chooser>();
  // Three passes, the first and the last across the context's threads, in
  // chunks of scan lines where the request has lines: each chunk's runs of
  // pixels that share an instant and their choice of files; on the calling
  // thread, the runs joined, the grids (read here, where the report goes)
  // and the parameters that share a location; then the pixel loop.
  const unsigned parts = split_parts(r.npix * params.size(), options.threads);
  const std::size_t chunks = split_chunks(r.npix * params.size(), parts);
  const std::size_t per_line = r.line_offset != nullptr ? r.pixels_per_line : 0;
  std::vector<std::vector<Run>> planned(chunks);
  run_chunks(chunks, parts, [&](std::size_t k) {
    const auto [begin, end] = chunk_range(r.npix, chunks, k, per_line);
    if (begin < end || k == 0) planned[k] = plan_part(r, begin, end, choosers, first_pixel);
  });
  const std::vector<Run> runs = join_parts(planned);
  std::vector<LoopSource> loop = loop_sources(runs, params, given, sources, fetch);
  const std::vector<std::vector<std::vector<std::size_t>>> groups =
      location_groups(runs.size(), params.size(), loop);
  run_chunks(chunks, parts, [&](std::size_t k) {
    const std::pair<std::size_t, std::size_t> range = chunk_range(r.npix, chunks, k, per_line);
    const std::size_t begin = range.first, end = range.second;
    auto run = std::partition_point(runs.begin(), runs.end(),
                                    [&](const Run &x) { return x.end <= begin; });
    for (; run != runs.end() && run->begin < end; ++run) {
      const std::size_t i = static_cast<std::size_t>(run - runs.begin());
      const std::span<const LoopSource> of_run(&loop[i * params.size()], params.size());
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
  const std::string correction = r.correction == nullptr ? "" : r.correction;
  if (!correction.empty()) check_correction_file(correction);
  const GivenFiles given = look_up_files(r, options, report);
  const std::span<const int32_t> params(r.params, r.nparams);
  std::optional<Sources> sources;
  if (!given.climatology) {
    sources.emplace(sources_of(given, params, options));
    if (!correction.empty()) check_correction_applies(correction, given, params, *sources);
  }
  // The grids stay held by the fetch across the blocks of pixels.
  GridFetch fetch(report, correction);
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
    sample_block(options, b, first, at.data(), given, sources ? &*sources : nullptr, fetch);
  }
  fetch.publish();
}

}  // namespace metoz::context

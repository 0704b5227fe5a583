// The request loop: scan lines of at most 32767 pixels, with a progress bar
// on a terminal when the work takes a while.
#include <algorithm>
#include <cstdio>

#include "diagnose.hpp"
#include "metoz.h"
#include "progress.hpp"
#include "query_request.hpp"
#include "request.hpp"

namespace tool {

namespace {

constexpr size_t kScanLine = 32767;  // the pixel count travels in 16 bits

}  // namespace

namespace {
const char *const kRequestOptionsHelp =
    "  --param NAME         z_wind, m_wind, press, p_water, ozone or rel_hum\n"
    "  --time ISO8601       the instant, e.g. 2024-03-15T03:00:00Z, 2024-075T03:00 or\n"
    "                       2024-03-15T05:00+02:00 (an offset from UTC is taken off)\n"
    "  --files FILE...      one monthly climatology file, or any number of\n"
    "                       near-real-time files in any order: HDF4 analyses and\n"
    "                       ozone maps, CF netCDF or GRIB2 files of any number of\n"
    "                       time steps; the kind of each is found from its content,\n"
    "                       and each parameter is taken from the files that hold it\n"
    "  --var PARAM=NAME...  the netCDF variable or GRIB2 short name to read for a\n"
    "                       parameter, e.g. press=sp; several pairs as separate\n"
    "                       words or separated by commas\n"
    "  --correction FILE    netCDF-4 ozone correction file, for the ozone of HDF4\n"
    "                       instrument maps (refused with ozone from CF netCDF or\n"
    "                       GRIB2 files)\n"
    "  --quiet              do not show what the library reports while it reads\n"
    "  --no-progress        no progress bar, even on a terminal\n";

}  // namespace

bool parse_request_command(int argc, char **argv, const std::vector<OptionDef> &own,
                           const char *help_head, const char *help_tail, ParsedArgs *args) {
  std::vector<OptionDef> options = {
      {"param", OptionDef::Value},      {"time", OptionDef::Value}, {"files", OptionDef::Values},
      {"correction", OptionDef::Value}, {"var", OptionDef::Values}, {"quiet", OptionDef::Flag},
      {"no-progress", OptionDef::Flag}};
  options.insert(options.end(), own.begin(), own.end());
  *args = parse_args(argc, argv, 2, options);
  if (args->has("help")) {
    std::printf("%sOptions:\n%s%s", help_head, kRequestOptionsHelp, help_tail);
    return false;
  }
  if (!args->positional.empty())
    throw UsageError("unexpected argument '" + args->positional[0] + "'");
  return true;
}

RequestPlan request_from_args(const ParsedArgs &args) {
  RequestPlan plan;
  plan.parm = parameter_code(args.value("param"));
  plan.time = parse_time(args.value("time"));
  read_sources(args, &plan.files, &plan.correction, &plan.quiet, &plan.progress);
  plan.variables = variables_from_args(args);
  if (args.has("nearest-within"))
    plan.nearest_within = parse_duration("nearest-within", args.value("nearest-within"));
  return plan;
}

namespace {

// Whether get_ancillary takes the plan's files as they are: one file, or
// three HDF4 near-real-time analyses in time order (or files it will refuse
// with its own reasons, which the tool then explains).  Any other set goes
// through the context interface, which takes any number in any order.
bool fits_get_ancillary(const RequestPlan &plan) {
  if (names_todays_files(plan)) return false;
  if (plan.files.size() == 1) return true;
  if (plan.files.size() != 3) return false;
  double start[3] = {}, end[3] = {};
  for (size_t k = 0; k < 3; ++k) {
    const std::string &f = plan.files[k];
    if (is_special_file(f) || !file_problem(f).empty() || file_kind(f) != FileKind::NearRealTime ||
        !file_period(f, &start[k], &end[k]))
      return true;
  }
  return start[0] <= start[1] && start[1] <= start[2];
}

}  // namespace

bool names_todays_files(const RequestPlan &plan) {
  return std::any_of(plan.files.begin(), plan.files.end(), [](const std::string &f) {
    return !is_special_file(f) && file_problem(f).empty() && file_kind(f) == FileKind::Steps;
  });
}

void read_sources(const ParsedArgs &args, std::vector<std::string> *files, std::string *correction,
                  bool *quiet, bool *progress) {
  if (!args.has("files")) throw UsageError("--files is required");
  *files = args.options.at("files");
  for (const std::string &f : *files)
    if (f.empty()) throw UsageError("--files: empty file name");
  *correction = args.value_or("correction", "");
  if (args.has("correction") && correction->empty())
    throw UsageError("--correction: empty file name");
  *quiet = args.has("quiet");
  *progress = !args.has("no-progress");
}

Results run_request(const RequestPlan &plan, const std::vector<Point> &points,
                    const ChunkSink &sink) {
  if (!fits_get_ancillary(plan) || plan.nearest_within > 0) {
    // Through the context interface, which reads files of time steps and
    // takes the nearest_within bound.
    QueryPlan query;
    query.params = {plan.parm};
    query.time = plan.time;
    query.files = plan.files;
    query.correction = plan.correction;
    query.quiet = plan.quiet;
    query.progress = plan.progress;
    query.variables = plan.variables;
    query.nearest_within = plan.nearest_within;
    Results r;
    run_query(query, points, {}, [&](size_t first, size_t count, const std::vector<Results> &all) {
      if (sink || first + count >= points.size()) r = all[0];
      if (sink) sink(first, count, r);
    });
    return r;
  }
  const size_t n = points.size();
  Results r;
  r.value.resize(n);
  r.diff.resize(n);
  r.flag.resize(n);
  std::vector<float> lat(std::min(n, kScanLine)), lon(lat.size());
  const bool nrt = plan.files.size() == 3;
  const char *f1 = plan.files[0].c_str();
  const char *f2 = nrt ? plan.files[1].c_str() : nullptr;
  const char *f3 = nrt ? plan.files[2].c_str() : nullptr;
  // A FIFO, a device or a socket is never handed to the library: opening one
  // may wait for a writer or act on a device.
  std::vector<std::string> names = plan.files;
  if (!plan.correction.empty()) names.push_back(plan.correction);
  for (const std::string &f : names)
    if (is_special_file(f))
      throw Failure(f + ": " + file_problem(f) + "; the library reads regular files only");
  Progress progress(plan.progress, n);
  // An empty point list still makes one request, so that a bad file is
  // reported all the same.
  for (size_t first = 0; first < n || (n == 0 && first == 0); first += kScanLine) {
    const size_t count = std::min(kScanLine, n - first);
    for (size_t k = 0; k < count; ++k) {
      lat[k] = points[first + k].lat;
      lon[k] = points[first + k].lon;
    }
    int32_t rc = 0;
    ERR_MSG[0] = '\0';
    const std::string said = capture_library_output([&] {
      rc = get_ancillary(lat.data(), lon.data(), static_cast<int16_t>(count), plan.time.year,
                         plan.time.day, plan.time.day, plan.time.msec, f1, f2, f3,
                         plan.correction.c_str(), plan.parm, r.value.data() + first,
                         r.diff.data() + first, r.flag.data() + first);
    });
    if (rc != 0) {
      std::string text = indent_lines(said, "  ");
      if (text.empty()) text = "  " + std::string(ERR_MSG) + "\n";
      text += explain_refusal(plan, said);
      throw Failure("the library refused the request:\n" + text.substr(0, text.size() - 1));
    }
    if (!plan.quiet) forward_library_lines(said);
    if (sink) sink(first, count, r);
    progress.update(first + count);
    if (n == 0) break;
  }
  return r;
}

}  // namespace tool

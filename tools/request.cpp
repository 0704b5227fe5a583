/*
 * Turns a request's command line into a plan and answers it through the library's context
 * interface. parse_request_command reads the options, request_from_args builds the plan from them,
 * and run_request hands the points to metoz_sample in parts, giving each part's results to the
 * sink before the next is computed. What the library reports meanwhile gathers in a Lines object
 * that the context's options point to; it goes to standard error after a served part, or into the
 * Failure when a part is refused.
 */
#include "request.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "diagnose.hpp"
#include "metoz_context.h"
#include "params.hpp"
#include "progress.hpp"

namespace tool {
namespace {

// Points go to the library in parts of this many, so that rows are written
// and progress shown while the rest is computed.
constexpr size_t kPart = 1 << 16;

// The parts of a word between its commas ("a,b" -> a, b; "a" -> a).
std::vector<std::string> comma_parts(const std::string &text) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t comma = text.find(',', from);
    // Empty parts are kept: "a,,b" gives a, "" and b, so that a stray comma reaches the caller's
    // own check instead of vanishing. After the last comma the length is npos, which means the
    // rest of the text.
    parts.push_back(text.substr(from, comma == std::string::npos ? comma : comma - from));
    if (comma == std::string::npos) return parts;
    from = comma + 1;
  }
}

// Order and repeats are kept, because results are later matched to parameters by position.
std::vector<int16_t> parameter_list(const std::string &text) {
  std::vector<int16_t> params;
  for (const std::string &name : comma_parts(text)) params.push_back(parameter_code(name));
  return params;
}

// Milliseconds from 1 January 1901 in the library's calendar.
int64_t ms_since_1901(const Instant &t) {
  // Each year divisible by 4 counts 366 days, with no exception for centuries. t.day is the day of
  // the year from 1, hence the - 1: day 1 of 1905 gives 3 * 365 + 366 = 1461 days. run_request
  // uses only differences of these values.
  int64_t days = 0;
  for (int y = 1901; y < t.year; ++y) days += y % 4 == 0 ? 366 : 365;
  return (days + t.day - 1) * 86400000 + t.msec;
}

// What the library reports while it reads: kept, and shown once the request
// is over (on standard error, or within the failure).
struct Lines {
  std::vector<std::string> lines;
  // Static, because the library calls back through a plain function pointer; user is the Lines
  // object set as log_user. The text is copied, so the library's line need not outlive the call.
  static void receive(void *user, int, const char *line) {
    static_cast<Lines *>(user)->lines.emplace_back(line);
  }
  // Clears what it has shown, so that the next part does not print it again.
  void forward() {
    for (const std::string &l : lines) std::fprintf(stderr, "%s\n", l.c_str());
    std::fflush(stderr);
    lines.clear();
  }
};

// Lets a unique_ptr release the context on every way out of run_request, thrown errors included.
struct ContextFree {
  void operator()(metoz_context *c) const { metoz_context_free(c); }
};

// The options every request command shares: --files (no empty name),
// --correction, --quiet and --no-progress.
void read_sources(const ParsedArgs &args, std::vector<std::string> *files, std::string *correction,
                  bool *quiet, bool *progress) {
  if (!args.has("files")) throw UsageError("--files is required");
  *files = args.options.at("files");
  for (const std::string &f : *files)
    if (f.empty()) throw UsageError("--files: empty file name");
  *correction = args.value_or("correction", "");
  // An empty string in the plan means no correction, so an empty name given by the user has to be
  // refused here or it would be ignored silently.
  if (args.has("correction") && correction->empty())
    throw UsageError("--correction: empty file name");
  *quiet = args.has("quiet");
  *progress = !args.has("no-progress");
}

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

// Returns false when the help was printed and there is nothing to run. The command's own options
// are added to the shared ones before parsing.
bool parse_request_command(int argc, char **argv, const std::vector<OptionDef> &own,
                           const char *help_head, const char *help_tail, ParsedArgs *args) {
  std::vector<OptionDef> options = {
      {"param", OptionDef::Value},      {"time", OptionDef::Value}, {"files", OptionDef::Values},
      {"correction", OptionDef::Value}, {"var", OptionDef::Values}, {"quiet", OptionDef::Flag},
      {"no-progress", OptionDef::Flag}};
  options.insert(options.end(), own.begin(), own.end());
  *args = parse_args(argc, argv, 2, options);
  // Tested before the stray words, so that a request for help is answered even beside one.
  if (args->has("help")) {
    std::printf("%sOptions:\n%s%s", help_head, kRequestOptionsHelp, help_tail);
    return false;
  }
  if (!args->positional.empty())
    throw UsageError("unexpected argument '" + args->positional[0] + "'");
  return true;
}

std::vector<std::pair<int16_t, std::string>> variables_from_args(const ParsedArgs &args) {
  std::vector<std::pair<int16_t, std::string>> variables;
  if (!args.has("var")) return variables;
  // Each word holds one pair or several separated by commas, as --param
  // takes its names.
  for (const std::string &word : args.options.at("var")) {
    for (const std::string &pair : comma_parts(word)) {
      const size_t eq = pair.find('=');
      // Both sides must be non-empty. Only the first '=' separates, so "press=a=b" reads the name
      // "a=b".
      if (eq == std::string::npos || eq == 0 || eq + 1 == pair.size())
        throw UsageError("--var takes PARAM=NAME[,PARAM=NAME...] (e.g. press=sp), not '" + word +
                         "'");
      const int16_t code = parameter_code(pair.substr(0, eq));
      // Codes are compared, not spellings, so "press=sp,2=x" counts as naming press twice.
      for (const auto &[named, name] : variables)
        if (named == code)
          throw UsageError("--var names " + pair.substr(0, eq) + " twice ('" + name + "' and '" +
                           pair.substr(eq + 1) + "')");
      variables.emplace_back(code, pair.substr(eq + 1));
    }
  }
  return variables;
}

// OneParameterAtTime takes --param as a single name, so "press,ozone" is refused, and reads --time
// in every case. The other shape splits --param at commas and leaves the time empty when it is not
// given, for the points' own times to stand in.
RequestPlan request_from_args(const ParsedArgs &args, PlanShape shape) {
  RequestPlan plan;
  if (shape == PlanShape::OneParameterAtTime) {
    plan.params = {parameter_code(args.value("param"))};
    plan.time = parse_time(args.value("time"));
  } else {
    plan.params = parameter_list(args.value("param"));
    if (args.has("time")) plan.time = parse_time(args.value("time"));
  }
  read_sources(args, &plan.files, &plan.correction, &plan.quiet, &plan.progress);
  plan.variables = variables_from_args(args);
  if (args.has("nearest-within"))
    plan.nearest_within = parse_duration("nearest-within", args.value("nearest-within"));
  return plan;
}

// times is either empty or holds one entry for each point, since it is indexed by point number.
// Instants and files are checked before the context is made, so these mistakes are reported
// without a call to metoz_sample.
void run_request(const RequestPlan &plan, const std::vector<Point> &points,
                 const std::vector<std::optional<Instant>> &times, const RequestSink &sink) {
  // The instant of the request, and each point's offset from it.
  Instant base;
  if (plan.time) {
    base = *plan.time;
  } else if (!times.empty() && times[0]) {
    base = *times[0];
  } else {
    throw UsageError("--time is required (or a time for every point in --points)");
  }
  // Stays empty when no point can have its own time. Otherwise a point without one keeps offset 0,
  // the plan's instant. Offsets are in seconds and may be negative: with a base of 03:00:00, a
  // point at 02:59:30 gets -30.0.
  std::vector<double> offsets;
  if (!times.empty()) {
    offsets.resize(points.size(), 0.0);
    for (size_t k = 0; k < points.size(); ++k) {
      if (!times[k] && !plan.time)
        throw UsageError("point " + std::to_string(k + 1) +
                         " has no time, and --time is not given");
      if (times[k])
        offsets[k] = static_cast<double>(ms_since_1901(*times[k]) - ms_since_1901(base)) / 1000.0;
    }
  }

  std::vector<std::string> names = plan.files;
  if (!plan.correction.empty()) names.push_back(plan.correction);
  for (const std::string &f : names)
    if (is_special_file(f))
      throw Failure(f + ": " + file_problem(f) + "; the library reads regular files only");
  // The library takes each parameter from the files that hold it and passes
  // over a file that holds none; a correction file among the files is a
  // mistake that would then go unseen.
  for (const std::string &f : plan.files)
    if (file_problem(f).empty() && file_kind(f) == FileKind::Correction)
      throw Failure(f +
                    " is an ozone correction file: it goes with --correction, not among --files");

  // Declared before the context, so it is destroyed after it: the context's options carry a
  // pointer to this object.
  Lines said;
  metoz_options options;
  metoz_options_init(&options);
  options.log = &Lines::receive;
  options.log_user = &said;
  std::vector<metoz_variable> variables;
  // The pointers refer to strings inside the plan, not to copies, so the plan has to stay
  // unchanged during the run.
  for (const auto &[param, name] : plan.variables) variables.push_back({param, name.c_str()});
  options.variables = variables.data();
  options.nvariables = variables.size();
  options.nearest_within = plan.nearest_within;
  const std::unique_ptr<metoz_context, ContextFree> ctx(metoz_context_new(&options));
  if (!ctx) throw Failure("cannot make a context of the library (out of memory)");

  const std::vector<int32_t> params(plan.params.begin(), plan.params.end());
  std::vector<const char *> files;
  for (const std::string &f : plan.files) files.push_back(f.c_str());
  std::vector<Results> results(params.size());
  // Sized for all points at once, so no array moves between parts and the sink can index results
  // by the point's number in the whole list.
  for (Results &r : results) {
    r.value.resize(points.size());
    r.diff.resize(points.size());
    r.flag.resize(points.size());
  }
  std::vector<float> lat(std::min(points.size(), kPart)), lon(lat.size());
  Progress progress(plan.progress, points.size());
  // An empty point list still makes one request, so that a bad file is
  // reported all the same.
  for (size_t first = 0; first < points.size() || first == 0; first += kPart) {
    // The last part may be shorter: 150000 points go as 65536, 65536 and 18928. The coordinate
    // buffers are filled again for each part.
    const size_t count = std::min(kPart, points.size() - first);
    for (size_t k = 0; k < count; ++k) {
      lat[k] = points[first + k].lat;
      lon[k] = points[first + k].lon;
    }
    std::vector<metoz_output> outputs;
    // Each part writes straight to its place in the full arrays, starting at first.
    for (Results &r : results)
      outputs.push_back({r.value.data() + first, r.diff.data() + first, r.flag.data() + first});
    metoz_request q{};
    q.params = params.data();
    q.nparams = params.size();
    q.year = base.year;
    q.day = base.day;
    q.msec = base.msec;
    // Null when no times were passed, which leaves the base instant for the whole part.
    q.time_offset = offsets.empty() ? nullptr : offsets.data() + first;
    q.files = files.data();
    q.nfiles = files.size();
    q.correction = plan.correction.empty() ? nullptr : plan.correction.c_str();
    q.lat = lat.data();
    q.lon = lon.data();
    q.npix = count;
    const int status = metoz_sample(ctx.get(), &q, outputs.data());
    if (status != METOZ_OK) {
      const std::string message = metoz_context_message(ctx.get());
      std::string text;
      // The final message may also have been logged; leaving out an equal line keeps it from
      // appearing twice.
      for (const std::string &l : said.lines)
        if (l != message) text += "  " + l + "\n";
      text += "  " + message + "\n";
      text += explain_refusal(plan.files, plan.correction, status == METOZ_ERR_TIME);
      // The hint is given only when no tolerance was set, as it would tell nothing new otherwise.
      if (status == METOZ_ERR_TIME && plan.nearest_within == 0)
        text +=
            "  --nearest-within (e.g. 3h) answers instants that far outside the steps from "
            "the nearest one\n";
      // Cuts the last newline; text has at least the message line, so it is not empty here.
      throw Failure("the library refused the request:\n" + text.substr(0, text.size() - 1));
    }
    // Cleared even when quiet, so that a later refusal quotes only the lines of its own part.
    if (plan.quiet)
      said.lines.clear();
    else
      said.forward();
    // Only the range from first to first + count is new in this call; entries after it are not yet
    // computed.
    if (sink) sink(first, count, results);
    progress.update(first + count);
    if (points.empty()) break;
  }
}

}  // namespace tool

// The requests of `metoz query` and `metoz map`, made through the library's
// context interface: one or several parameters in one call, any number of
// files in any order, and points that may carry their own instants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "args.hpp"
#include "points.hpp"
#include "time.hpp"

namespace tool {

struct RequestPlan {
  std::vector<int16_t> params;
  std::optional<Instant> time;     // --time; the points' own times may stand in
  std::vector<std::string> files;  // one climatology, or near-real-time files in any order
  std::string correction;          // "" for none
  bool quiet = false;              // drop what the library reports on success
  bool progress = true;            // a progress bar when standard error is a terminal
  // --var PARAM=NAME: the netCDF variable or GRIB2 short name read for a
  // parameter instead of the one the library chooses.
  std::vector<std::pair<int16_t, std::string>> variables;
  // --nearest-within: seconds outside the steps within which an instant
  // takes the nearest step; 0 refuses every instant outside them.
  double nearest_within = 0.0;
};

struct Results {
  std::vector<float> value, diff;
  std::vector<int16_t> flag;
};

// Parses the command line of a command that makes requests: the common
// options --param, --time, --files, --correction, --var, --quiet,
// --no-progress and the command's own; no positional argument.  With --help
// it prints help_head, the options and help_tail and returns false.
bool parse_request_command(int argc, char **argv, const std::vector<OptionDef> &own,
                           const char *help_head, const char *help_tail, ParsedArgs *args);

// What a command asks of its plan: one parameter and --time (map), or any
// number of parameters and a time that the points may give instead (query).
enum class PlanShape { OneParameterAtTime, Parameters };

// The plan of a request command line: --param NAME[,NAME...] (one NAME for
// OneParameterAtTime), --time, --files (one or more), --correction, --var,
// --nearest-within, --quiet, --no-progress.  Throws UsageError.
RequestPlan request_from_args(const ParsedArgs &args, PlanShape shape);

// The pairs of --var PARAM=NAME ... (none when it is not given).
std::vector<std::pair<int16_t, std::string>> variables_from_args(const ParsedArgs &args);

// Called with each range of points served: results[j] holds parameter j's.
using RequestSink =
    std::function<void(size_t first, size_t count, const std::vector<Results> &results)>;

// Answers every point (times: one entry a point, or empty); the instant of a
// point is its own time, else the plan's.  Throws UsageError when a point has
// no instant, Failure with the library's message and the tool's notes when
// the request is refused.  What the library reports on success goes to
// standard error unless quiet.
void run_request(const RequestPlan &plan, const std::vector<Point> &points,
                 const std::vector<std::optional<Instant>> &times, const RequestSink &sink);

}  // namespace tool

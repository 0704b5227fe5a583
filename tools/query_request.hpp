// The requests of `metoz query`, made through the library's context
// interface: several parameters in one call, any number of files in any
// order, and points that may carry their own instants.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common.hpp"
#include "request.hpp"

namespace tool {

struct QueryPlan {
  std::vector<int16_t> params;
  std::optional<Instant> time;     // --time; the points' own times may stand in
  std::vector<std::string> files;  // one climatology, or near-real-time files in any order
  std::string correction;          // "" for none
  bool quiet = false;
  bool progress = true;
  // --var PARAM=NAME: the netCDF variable or GRIB2 short name read for a
  // parameter instead of the one the library chooses.
  std::vector<std::pair<int16_t, std::string>> variables;
  // --nearest-within: seconds outside the steps within which an instant
  // takes the nearest step; 0 refuses every instant outside them.
  double nearest_within = 0.0;
};

// The pairs of --var PARAM=NAME ... (none when it is not given).
std::vector<std::pair<int16_t, std::string>> variables_from_args(const ParsedArgs &args);

// The plan of the query command line: --param NAME[,NAME...], --time,
// --files (one or more), --correction, --var, --nearest-within, --quiet,
// --no-progress.
QueryPlan query_from_args(const ParsedArgs &args);

// Called with each range of points served: results[j] holds parameter j's.
using QuerySink =
    std::function<void(size_t first, size_t count, const std::vector<Results> &results)>;

// Answers every point (times: one entry a point, or empty); the instant of a
// point is its own time, else the plan's.  Throws UsageError when a point has
// no instant, Failure with the library's message and the tool's notes when
// the request is refused.
void run_query(const QueryPlan &plan, const std::vector<Point> &points,
               const std::vector<std::optional<Instant>> &times, const QuerySink &sink);

}  // namespace tool

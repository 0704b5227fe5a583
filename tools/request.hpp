// One ancillary request of the tool: any number of points, handed to the
// library one scan line (at most 32767 pixels) at a time.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common.hpp"

namespace tool {

struct RequestPlan {
  int16_t parm = 0;
  Instant time;
  // One climatology file, or any number of near-real-time files in any
  // order (three HDF4 analyses in time order go to get_ancillary, any other
  // set through the context interface).
  std::vector<std::string> files;
  std::vector<std::pair<int16_t, std::string>> variables;  // --var PARAM=NAME
  std::string correction;                                  // "" for none
  // --nearest-within, in seconds: the request then goes through the context
  // interface, which takes the bound, whatever the files.
  double nearest_within = 0.0;
  bool quiet = false;    // drop what the library prints on success
  bool progress = true;  // a progress bar when standard error is a terminal
};

struct Results {
  std::vector<float> value, diff;
  std::vector<int16_t> flag;
};

// Parses the command line of a command that makes requests (query, map):
// the common options --param, --time, --files, --correction, --quiet,
// --no-progress and the command's own; no positional argument.  With --help
// it prints help_head, the options and help_tail and returns false.
bool parse_request_command(int argc, char **argv, const std::vector<OptionDef> &own,
                           const char *help_head, const char *help_tail, ParsedArgs *args);
RequestPlan request_from_args(const ParsedArgs &args);

// Whether the plan names a CF netCDF or GRIB2 file of time steps.
bool names_todays_files(const RequestPlan &plan);

// The options every request command shares: --files (no empty name),
// --correction, --quiet and --no-progress.
void read_sources(const ParsedArgs &args, std::vector<std::string> *files, std::string *correction,
                  bool *quiet, bool *progress);

// Called after each scan line with the range of points just served, so that
// results can be written while the rest is computed.
using ChunkSink = std::function<void(size_t first, size_t count, const Results &)>;

// Runs the request; throws Failure with the library's own lines when a scan
// line is refused.  What the library prints on success goes to standard
// error unless quiet.
Results run_request(const RequestPlan &plan, const std::vector<Point> &points,
                    const ChunkSink &sink = {});

}  // namespace tool

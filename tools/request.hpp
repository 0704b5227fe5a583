// One ancillary request of the tool: any number of points, handed to the
// library one scan line (at most 32767 pixels) at a time.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common.hpp"

namespace tool {

struct RequestPlan {
  int16_t parm = 0;
  Instant time;
  std::vector<std::string> files;  // one climatology file or three near-real-time files
  std::string correction;          // "" for none
  bool quiet = false;              // drop what the library prints on success
  bool progress = true;            // a progress bar when standard error is a terminal
};

struct Results {
  std::vector<float> value, diff;
  std::vector<int16_t> flag;
};

// Common options of query and map: --param, --time, --files, --correction,
// --quiet, --no-progress.
std::vector<OptionDef> request_options();
RequestPlan request_from_args(const ParsedArgs &args);
// The help text lines of those options.
extern const char *const kRequestOptionsHelp;

// Called after each scan line with the range of points just served, so that
// results can be written while the rest is computed.
using ChunkSink = std::function<void(size_t first, size_t count, const Results &)>;

// Runs the request; throws Failure with the library's own lines when a scan
// line is refused.  What the library prints on success goes to standard
// error unless quiet.
Results run_request(const RequestPlan &plan, const std::vector<Point> &points,
                    const ChunkSink &sink = {});

}  // namespace tool

// Requests made the two ways, for tests that compare them: through the
// exported get_ancillary (its printing captured) and through a context.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "metoz_context.h"
#include "time_units.hpp"

namespace context_test {

using support::kHour;

struct Pixels {
  std::vector<float> lat, lon;
  std::size_t size() const { return lat.size(); }
};

// `n` positions spread over the globe (a fixed sequence), followed by the
// positions that search edge cases: nodes, poles, the longitudes at and
// around the grid's edges.
Pixels spread_pixels(std::size_t n);

struct Answer {
  std::vector<float> value, diff;
  std::vector<int16_t> flag;
  explicit Answer(std::size_t n = 0) : value(n, -777.0f), diff(n, -777.0f), flag(n, 77) {}
  // Every value, difference and flag the same to the bit.
  bool operator==(const Answer &o) const;
};

// get_ancillary for one parameter; three files (f2, f3 empty for a
// climatology).  Fails the test unless it succeeds.
Answer exported(const Pixels &px, int16_t year, int16_t day, int32_t msec, const std::string &f1,
                const std::string &f2, const std::string &f3, const std::string &correction,
                int16_t parm);

struct Request {
  std::vector<int32_t> params;
  int32_t year = 0, day = 0, msec = 0;
  std::vector<double> time_offset;  // empty: none
  std::vector<std::string> files;
  std::string correction;                       // "": none
  std::vector<metoz_grid_source> sources = {};  // the caller's grids beside the files
};

// Offsets given one per line of `pixels_per_line` pixels (line_offset).
struct LineTimes {
  std::vector<double> offsets;
  std::size_t pixels_per_line = 0;
};

// metoz_sample on ctx; `status` receives its result.  One answer per
// parameter.  `lines`, when not null, gives the request's line offsets.
std::vector<Answer> sample(metoz_context *ctx, const Request &r, const Pixels &px, int *status,
                           const LineTimes *lines = nullptr);

// The same, failing the test unless it succeeds (with the context's message).
std::vector<Answer> sample_ok(metoz_context *ctx, const Request &r, const Pixels &px);

struct ContextFree {
  void operator()(metoz_context *c) const { metoz_context_free(c); }
};
using Context = std::unique_ptr<metoz_context, ContextFree>;

// A context with `threads` threads and no log.
metoz_context *new_context(uint32_t threads, std::size_t budget = 0);

}  // namespace context_test

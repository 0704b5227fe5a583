// The runs of a request: consecutive pixels that share one instant take the
// same files, month and time offsets, so the choice is made once a run.
#pragma once

#include <cstddef>
#include <vector>

#include "context/file_selection.hpp"
#include "metoz_context.h"

namespace metoz::context {

struct RunChoice {
  int month = 0;     // climatology: the month of the run's instant
  FilePair plain;    // near-real-time: every parameter but ozone
  FilePair ozone;    // near-real-time: ozone (daily maps have their own offsets)
  bool operator==(const RunChoice &) const = default;
};

struct Run {
  std::size_t begin = 0, end = 0;  // pixels [begin, end)
  RunChoice choice;
};

// The runs of `request`; `selection` is null on the climatology path.
// Consecutive runs that make the same choice are merged.  A request without
// pixels has one empty run at its instant, so that its files are still read.
// Throws Failure (argument for an offset that is not finite or leads beyond
// the calendar, time for an instant outside the files).
// The pixels' offsets are compared with the help of up to `threads` threads.
std::vector<Run> plan_runs(const metoz_request &request, const FileSelection *selection,
                           bool want_plain, bool want_ozone, unsigned threads);

}  // namespace metoz::context

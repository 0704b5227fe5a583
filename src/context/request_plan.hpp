// The runs of a request: consecutive pixels that share one instant take the
// same files, month and time offsets, so the choice is made once a run.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "common/limits.hpp"
#include "context/file_selection.hpp"
#include "metoz_context.h"

namespace metoz::context {

// One choice of two files that each run makes: among the files of
// `selection`, for `param` (daily ozone maps have their own offsets; every
// other parameter chooses alike).  `names`: the parameters that take this
// choice, for messages ("press, rel_hum").
struct Chooser {
  const FileSelection *selection = nullptr;
  int param = 0;
  std::string names;
};

// At most one chooser a parameter.
inline constexpr std::size_t kMaxChoosers = kParameterCount;

struct RunChoice {
  int month = 0;  // climatology: the month of the run's instant
  // Near-real-time: the pair of each chooser, by its position.
  std::array<FilePair, kMaxChoosers> pairs{};
  bool operator==(const RunChoice &) const = default;
};

struct Run {
  std::size_t begin = 0, end = 0;  // pixels [begin, end)
  RunChoice choice;
};

// The runs among pixels [begin, end) of `request`, each with its choice
// (consecutive runs that make the same choice merged): a run starts at
// `begin` and wherever the offset of a pixel, or of a line with line
// offsets, differs from the one before (a NaN differs from everything).
// Consecutive ranges of one request may be planned on different threads
// and joined.  `choosers` (at most kMaxChoosers) is empty on the
// climatology path.  A request without pixels has one empty run at its
// instant, so that its files are still read.  Throws Error (argument for
// an offset, per pixel or per line, that is not finite or leads beyond the
// calendar, time for an instant outside the files of a chooser; with more
// than one chooser the message names its parameters; the first such pixel
// of the range fails it).  `first_pixel`: the position of the request's
// pixel 0 among the caller's pixels, for the messages.
std::vector<Run> plan_part(const metoz_request &request, std::size_t begin, std::size_t end,
                           std::span<const Chooser> choosers, std::size_t first_pixel = 0);

// The runs of consecutive ranges, in order, as one list: a run that makes
// the choice of the one before joins it.
std::vector<Run> join_parts(std::vector<std::vector<Run>> &parts);

}  // namespace metoz::context

// The choice of the two near-real-time files that bracket an instant, among
// any number of files given in any order.
//
// The files are sorted by their periods (start, then end); of files of the
// same period only the first given takes part.  For an instant, the window of
// three consecutive sorted files is the one whose middle file is the file
// nearest the instant (the first of equally near ones; a file whose period
// holds the instant is at distance 0), and the two files are chosen among
// those three exactly as set_files chooses among its three, with the same
// time offsets.  Two files make the window (first, second, second); one file,
// or files that all cover one period, give that file alone, in space only.
// An instant equal to a step's instant (files of an instant each) gives that
// step with the next one, or with the one before at the last step: the
// pair a moment later takes.
//
// An instant before the first start or after the last end is refused
// (METOZ_ERR_TIME, naming the instant and the span of the files), also with
// one file or one step, unless it lies at most `nearest_within` seconds
// outside: it then takes the nearest file alone, in space only (difference
// 0).  Distances are compared to within half a millisecond, so that an
// instant exactly nearest_within outside is accepted and one a millisecond
// further is not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace metoz::context {

struct NamedPeriod {
  std::string name;
  double start_jd = 0.0, end_jd = 0.0;
};

// Two files (positions among the sorted files) and their time-offset pairs.
struct FilePair {
  std::size_t first = 0, second = 0;
  double dt1[2] = {0.0, 0.0};
  double dt2[2] = {0.0, 0.0};
  bool daily_maps = false;  // longitude-dependent daily ozone maps
  bool operator==(const FilePair &) const = default;
};

class FileSelection {
 public:
  // `files` as given; `nearest_within` in seconds, 0 or more (infinite
  // accepts every instant).  Throws Error (format) for a period that ends
  // before it starts.
  explicit FileSelection(std::vector<NamedPeriod> files, double nearest_within = 0.0);

  // The sorted files, one of each period; FilePair positions index this.
  const std::vector<NamedPeriod> &sorted() const { return sorted_; }
  // The position, among the files as given, of sorted file k.
  std::size_t given_position(std::size_t k) const { return given_[k]; }

  // The pair for parameter `param` at instant `jd`; throws Error (time).
  FilePair choose(int param, double jd) const;

 private:
  std::vector<NamedPeriod> sorted_;
  std::vector<std::size_t> given_;
  bool one_period_ = false;
  double nearest_within_ = 0.0;
};

}  // namespace metoz::context

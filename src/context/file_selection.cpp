#include "context/file_selection.hpp"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>

#include "context/failure.hpp"
#include "context/instant.hpp"
#include "selection/file_choice.hpp"

namespace metoz::context {
namespace {

double distance(const NamedPeriod &f, double jd) {
  if (jd < f.start_jd) return f.start_jd - jd;
  if (jd > f.end_jd) return jd - f.end_jd;
  return 0.0;
}

[[noreturn]] void outside(double jd, double from, double to, double nearest_within) {
  std::string text = "the instant " + iso8601(jd) + " lies outside the periods of the files, " +
                     iso8601(from) + " to " + iso8601(to);
  if (nearest_within > 0) {
    char bound[64];
    std::snprintf(bound, sizeof bound, "%.15g", nearest_within);
    text += ", by more than nearest_within (" + std::string(bound) + " s)";
  }
  throw Error(METOZ_ERR_TIME, text);
}

// Half a millisecond, in days: instants a whole number of milliseconds
// apart are this far from their distance's neighbours.
constexpr double kHalfMs = 0.5 / 86400000.0;

}  // namespace

FileSelection::FileSelection(std::vector<NamedPeriod> files, double nearest_within)
    : nearest_within_(nearest_within) {
  for (const NamedPeriod &f : files) {
    if (f.start_jd > f.end_jd)
      throw Error(METOZ_ERR_FORMAT, f.name + ": its start time " + iso8601(f.start_jd) +
                                        " is after its end time " + iso8601(f.end_jd));
  }
  given_.resize(files.size());
  std::iota(given_.begin(), given_.end(), std::size_t{0});
  std::stable_sort(given_.begin(), given_.end(), [&](std::size_t a, std::size_t b) {
    if (files[a].start_jd != files[b].start_jd) return files[a].start_jd < files[b].start_jd;
    return files[a].end_jd < files[b].end_jd;
  });
  // Files of one period count once, as the first of them given: two files
  // that share a step (days whose files both hold midnight) would otherwise
  // make a window whose last two entries are one instant, and the pair
  // after that step would never be chosen.
  std::vector<std::size_t> kept;
  for (const std::size_t k : given_) {
    if (!sorted_.empty() && sorted_.back().start_jd == files[k].start_jd &&
        sorted_.back().end_jd == files[k].end_jd)
      continue;
    sorted_.push_back(files[k]);
    kept.push_back(k);
  }
  given_ = std::move(kept);
  one_period_ = sorted_.size() == 1;
}

FilePair FileSelection::choose(int param, double jd) const {
  const std::size_t n = sorted_.size();
  const double first_start = sorted_[0].start_jd;
  std::size_t last = 0;  // the (last) file that ends last
  for (std::size_t k = 1; k < n; ++k) {
    if (sorted_[k].end_jd >= sorted_[last].end_jd) last = k;
  }
  const double last_end = sorted_[last].end_jd;
  if (jd < first_start || jd > last_end) {
    const double days = jd < first_start ? first_start - jd : jd - last_end;
    const bool near = nearest_within_ > 0 && days <= nearest_within_ / 86400.0 + kHalfMs;
    if (!near) outside(jd, first_start, last_end, nearest_within_);
    FilePair alone;  // the nearest file, in space only
    alone.first = alone.second = jd < first_start ? 0 : last;
    return alone;
  }
  if (one_period_) return FilePair{};  // the first file, in space only

  std::size_t window[3];
  if (n == 2) {
    window[0] = 0;
    window[1] = window[2] = 1;
  } else {
    std::size_t nearest = 0;
    for (std::size_t k = 1; k < n; ++k) {
      if (distance(sorted_[k], jd) < distance(sorted_[nearest], jd)) nearest = k;
    }
    const std::size_t middle = std::clamp<std::size_t>(nearest, 1, n - 2);
    window[0] = middle - 1;
    window[1] = middle;
    window[2] = middle + 1;
  }
  const char *names[3];
  double starts[3], ends[3];
  for (int w = 0; w < 3; ++w) {
    names[w] = sorted_[window[w]].name.c_str();
    starts[w] = sorted_[window[w]].start_jd;
    ends[w] = sorted_[window[w]].end_jd;
  }
  FileChoice choice;
  if (!choose_files(static_cast<int16_t>(param), names, starts, ends, jd, &choice))
    outside(jd, starts[0], ends[2], nearest_within_);
  FilePair pair;
  pair.first = window[choice.first];
  pair.second = window[choice.second];
  std::copy_n(choice.dt1, 2, pair.dt1);
  std::copy_n(choice.dt2, 2, pair.dt2);
  pair.daily_maps = choice.toms_flag == 0;
  return pair;
}

}  // namespace metoz::context

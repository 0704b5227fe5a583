// A progress bar on standard error for requests that take a while.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>

namespace tool {

// Draws "[#####.....]  45%  123456/270000 points" on standard error once the
// request has run for half a second, at most ten times a second.
class Progress {
 public:
  Progress(bool wanted, std::size_t total) : on_(wanted && isatty(STDERR_FILENO)), total_(total) {}
  ~Progress() {
    if (drawn_) std::fprintf(stderr, "\r\033[K");
  }
  void update(std::size_t done) {
    if (!on_) return;
    const auto now = clock::now();
    if (now - start_ < std::chrono::milliseconds(500)) return;
    if (drawn_ && now - last_ < std::chrono::milliseconds(100) && done < total_) return;
    last_ = now;
    drawn_ = true;
    const int width = 30;
    const int filled = static_cast<int>(width * done / std::max<std::size_t>(total_, 1));
    std::fprintf(stderr, "\r[%.*s%.*s] %3d%%  %zu/%zu points", filled,
                 "##############################", width - filled, "..............................",
                 static_cast<int>(100 * done / std::max<std::size_t>(total_, 1)), done, total_);
    std::fflush(stderr);
  }

 private:
  using clock = std::chrono::steady_clock;
  bool on_;
  std::size_t total_;
  bool drawn_ = false;
  clock::time_point start_ = clock::now(), last_;
};

}  // namespace tool

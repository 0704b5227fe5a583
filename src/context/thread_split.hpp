// A request's pixels split across threads.
#pragma once

#include <cstddef>
#include <functional>

namespace metoz::context {

// How many parts a request of `pixel_values` (pixels times parameters) is
// split into with at most `threads` threads: one for small requests, where
// starting a thread would cost more than it saves.
unsigned split_parts(std::size_t pixel_values, unsigned threads);

// Runs work(part, begin, end) over [0, n) in `parts` contiguous ranges, part
// 0 first: part 0 on the calling thread, each other one on a thread of its
// own, all joined before it returns.  An exception of any part is rethrown on
// the calling thread once every part has ended.
void run_split(std::size_t n, unsigned parts,
               const std::function<void(unsigned part, std::size_t begin, std::size_t end)> &work);

}  // namespace metoz::context

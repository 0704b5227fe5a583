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

// The same in two passes on the same threads: first(part, begin, end) for
// every part; once every part has passed, between() on the calling thread;
// then second(part, begin, end) for every part.  An exception of first or of
// between ends the work before second; the first exception is rethrown on the
// calling thread once every part has ended.
void run_split_twice(
    std::size_t n, unsigned parts,
    const std::function<void(unsigned part, std::size_t begin, std::size_t end)> &first,
    const std::function<void()> &between,
    const std::function<void(unsigned part, std::size_t begin, std::size_t end)> &second);

}  // namespace metoz::context

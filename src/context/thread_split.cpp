#include "context/thread_split.hpp"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace metoz::context {
namespace {

// Below this many pixel values a part does not pay for its thread (a few
// tens of microseconds to start one, some 20 ns a pixel value).
constexpr std::size_t kValuesPerPart = 16384;

}  // namespace

unsigned split_parts(std::size_t pixel_values, unsigned threads) {
  const std::size_t worth = std::max<std::size_t>(pixel_values / kValuesPerPart, 1);
  return static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), worth));
}

void run_split(std::size_t n, unsigned parts,
               const std::function<void(unsigned part, std::size_t begin, std::size_t end)> &work) {
  parts = static_cast<unsigned>(std::clamp<std::size_t>(parts, 1, std::max<std::size_t>(n, 1)));
  if (parts == 1) {
    work(0, 0, n);
    return;
  }
  std::vector<std::exception_ptr> failures(parts);
  auto part = [&](unsigned k) {
    try {
      work(k, n * k / parts, n * (k + 1) / parts);
    } catch (...) {
      failures[k] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(parts - 1);
    for (unsigned k = 1; k < parts; ++k) {
      try {
        helpers.emplace_back(part, k);
      } catch (const std::system_error &) {
        part(k);  // no thread to be had: the calling thread does this part too
      }
    }
    part(0);
  }
  for (const std::exception_ptr &f : failures) {
    if (f) std::rethrow_exception(f);
  }
}

void run_split_twice(
    std::size_t n, unsigned parts,
    const std::function<void(unsigned part, std::size_t begin, std::size_t end)> &first,
    const std::function<void()> &between,
    const std::function<void(unsigned part, std::size_t begin, std::size_t end)> &second) {
  parts = static_cast<unsigned>(std::clamp<std::size_t>(parts, 1, std::max<std::size_t>(n, 1)));
  if (parts == 1) {
    first(0, 0, n);
    between();
    second(0, 0, n);
    return;
  }
  std::barrier sync(static_cast<std::ptrdiff_t>(parts));
  std::atomic<bool> stop{false};
  std::vector<std::exception_ptr> failures(parts + 1);  // the last one: between's
  auto range = [&](unsigned k) { return std::pair{n * k / parts, n * (k + 1) / parts}; };
  auto guarded = [&](unsigned k, const auto &work) {
    try {
      const auto [begin, end] = range(k);
      work(k, begin, end);
    } catch (...) {
      failures[k] = std::current_exception();
      stop = true;
    }
  };
  // The parts of one thread: a helper has one; the calling thread has part 0
  // and those no thread could be had for.
  auto run_parts = [&](const std::vector<unsigned> &mine, bool calling) {
    for (const unsigned k : mine) guarded(k, first);
    sync.arrive_and_wait();
    if (calling && !stop) {
      try {
        between();
      } catch (...) {
        failures[parts] = std::current_exception();
        stop = true;
      }
    }
    sync.arrive_and_wait();
    if (stop) return;
    for (const unsigned k : mine) guarded(k, second);
  };
  {
    std::vector<unsigned> own = {0};
    std::vector<std::jthread> helpers;
    helpers.reserve(parts - 1);
    for (unsigned k = 1; k < parts; ++k) {
      try {
        helpers.emplace_back([&, k] { run_parts({k}, false); });
      } catch (const std::system_error &) {
        // No thread to be had: the calling thread takes this part, and the
        // barrier waits for one thread fewer.
        own.push_back(k);
        sync.arrive_and_drop();
      }
    }
    run_parts(own, true);
  }
  for (const std::exception_ptr &f : failures) {
    if (f) std::rethrow_exception(f);
  }
}

}  // namespace metoz::context

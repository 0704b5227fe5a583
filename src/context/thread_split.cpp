#include "context/thread_split.hpp"

#include <algorithm>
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

}  // namespace metoz::context

#include "context/thread_split.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "common/fork_guard.hpp"

namespace metoz::context {
namespace {

// Below this many pixel values a part does not pay for waking its thread
// (some 20 ns a pixel value).
constexpr std::size_t kValuesPerPart = 16384;

// Chunks a part at most, and pixel values a chunk at least.
constexpr std::size_t kChunksPerPart = 4;
constexpr std::size_t kValuesPerChunk = 4096;

// At most this many helpers, whatever the requests ask.
constexpr unsigned kMaxHelpers = 256;

// One call of run_chunks.  Shared with the helpers it asked for: one that
// comes late finds nothing left to take and lets go of it.
struct Job {
  const std::function<void(std::size_t)> *work = nullptr;
  std::size_t count = 0;
  std::atomic<std::size_t> next{0};  // the next k to take
  std::atomic<std::size_t> done{0};  // the ks that have ended
  std::mutex failure_lock;
  std::size_t failed_at = 0;
  std::exception_ptr failure;  // of the lowest k that threw
};

void take(Job &job) {
  for (;;) {
    const std::size_t k = job.next.fetch_add(1, std::memory_order_relaxed);
    if (k >= job.count) return;
    try {
      (*job.work)(k);
    } catch (...) {
      const std::lock_guard hold(job.failure_lock);
      if (!job.failure || k < job.failed_at) {
        job.failure = std::current_exception();
        job.failed_at = k;
      }
    }
    if (job.done.fetch_add(1, std::memory_order_acq_rel) + 1 == job.count) job.done.notify_all();
  }
}

struct Pool {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::shared_ptr<Job>> waiting;  // one entry per helper asked for
  unsigned started = 0;
};

// Never destroyed: helpers wait on it until the process ends.
alignas(Pool) unsigned char room[sizeof(Pool)];
Pool *const pool = new (room) Pool;

void serve(Pool *p) {
  std::unique_lock hold(p->lock);
  for (;;) {
    p->wake.wait(hold, [&] { return !p->waiting.empty(); });
    std::shared_ptr<Job> job = std::move(p->waiting.front());
    p->waiting.pop_front();
    hold.unlock();
    take(*job);
    job.reset();
    hold.lock();
  }
}

// The helpers do not live on in a child of fork: the child starts with a
// pool of none, free, and starts helpers as its requests need them.
[[maybe_unused]] const bool guarded = [] {
  guard_at_fork(
      {90, [] { pool->lock.lock(); }, [] { pool->lock.unlock(); }, [] { new (room) Pool; }});
  return true;
}();

}  // namespace

unsigned split_parts(std::size_t pixel_values, unsigned threads) {
  const std::size_t worth = std::max<std::size_t>(pixel_values / kValuesPerPart, 1);
  return static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), worth));
}

std::size_t split_chunks(std::size_t pixel_values, unsigned parts) {
  if (parts <= 1) return 1;
  return std::clamp<std::size_t>(pixel_values / kValuesPerChunk, parts, parts * kChunksPerPart);
}

std::pair<std::size_t, std::size_t> chunk_range(std::size_t n, std::size_t chunks, std::size_t k,
                                                std::size_t per_line) {
  if (per_line == 0) return {n * k / chunks, n * (k + 1) / chunks};
  const std::size_t lines = (n + per_line - 1) / per_line;
  return {std::min(lines * k / chunks * per_line, n),
          std::min(lines * (k + 1) / chunks * per_line, n)};
}

void run_chunks(std::size_t count, unsigned threads,
                const std::function<void(std::size_t k)> &work) {
  const std::size_t wanted = std::min<std::size_t>(
      {threads > 0 ? threads - 1 : 0, count > 0 ? count - 1 : 0, kMaxHelpers});
  if (wanted == 0) {
    for (std::size_t k = 0; k < count; ++k) work(k);
    return;
  }
  const auto job = std::make_shared<Job>();
  job->work = &work;
  job->count = count;
  {
    const std::lock_guard hold(pool->lock);
    for (std::size_t h = 0; h < wanted; ++h) pool->waiting.push_back(job);
    while (pool->started < wanted) {
      try {
        std::thread(serve, pool).detach();
        ++pool->started;
      } catch (const std::system_error &) {
        break;  // the threads that are there, and the calling thread, do the work
      }
    }
  }
  if (wanted == 1)
    pool->wake.notify_one();
  else
    pool->wake.notify_all();
  take(*job);
  for (std::size_t d = job->done.load(std::memory_order_acquire); d != count;
       d = job->done.load(std::memory_order_acquire))
    job->done.wait(d, std::memory_order_acquire);
  if (job->failure) std::rethrow_exception(job->failure);
}

}  // namespace metoz::context

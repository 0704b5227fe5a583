/*
 * Keeps up to eight locks sorted by rank, for handlers that pthread_atfork runs around each fork.
 */
#include "common/fork_guard.hpp"

#include <pthread.h>

#include <array>
#include <cstddef>

namespace metoz {
namespace {

struct Guard {
  std::array<ForkLock, 8> locks{};
  std::size_t count = 0;
};

// A function-local static exists at first use, whatever the order of the static initialisers that
// register locks.
Guard &guard() {
  static Guard g;
  return g;
}

void prepare() {
  const Guard &g = guard();
  for (std::size_t k = 0; k < g.count; ++k) g.locks[k].lock();
}

void parent() {
  const Guard &g = guard();
  // Releases in the reverse of the order taken.
  for (std::size_t k = g.count; k-- > 0;) g.locks[k].unlock();
}

void child() {
  const Guard &g = guard();
  for (std::size_t k = 0; k < g.count; ++k) g.locks[k].renew();
}

}  // namespace

void guard_at_fork(const ForkLock &lock) {
  static const bool registered = ::pthread_atfork(prepare, parent, child) == 0;
  if (!registered) return;
  Guard &g = guard();
  if (g.count == g.locks.size()) return;
  std::size_t at = g.count++;
  for (; at > 0 && g.locks[at - 1].rank > lock.rank; --at) g.locks[at] = g.locks[at - 1];
  g.locks[at] = lock;
}

}  // namespace metoz

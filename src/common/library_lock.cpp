#include "common/library_lock.hpp"

#include <new>

#include "common/fork_guard.hpp"

namespace metoz {
namespace {

// Never destroyed, so that routines called from exit handlers still find
// it.
alignas(std::recursive_mutex) unsigned char room[sizeof(std::recursive_mutex)];

// A recursive lock taken before a fork belongs to the parent's thread, which
// the child's thread is not: the child makes it anew in the same place.
[[maybe_unused]] const bool guarded = [] {
  guard_at_fork({0, [] { library_lock().lock(); }, [] { library_lock().unlock(); },
                 [] { new (room) std::recursive_mutex; }});
  return true;
}();

}  // namespace

std::recursive_mutex &library_lock() {
  static std::recursive_mutex *const lock = new (room) std::recursive_mutex;
  return *lock;
}

}  // namespace metoz

#include "common/library_lock.hpp"

#include <new>

namespace metoz {

std::recursive_mutex &library_lock() {
  // Never destroyed, so that routines called from exit handlers still find
  // it.
  alignas(std::recursive_mutex) static unsigned char room[sizeof(std::recursive_mutex)];
  static std::recursive_mutex *const lock = new (room) std::recursive_mutex;
  return *lock;
}

}  // namespace metoz

#include "common/library_lock.hpp"

namespace metoz {

std::recursive_mutex &library_lock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace metoz

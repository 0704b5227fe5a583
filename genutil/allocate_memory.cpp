#include "genutil.h"

#include <cstdio>
#include <cstdlib>

extern "C" void *allocateMemory(size_t size, const char *label) {
  // calloc zero-fills and aligns for any fundamental type (at least 8 bytes).
  // A request of 0 bytes still yields a unique, freeable block.
  void *block = std::calloc(size == 0 ? 1 : size, 1);
  if (block == nullptr) {
    std::fprintf(stderr, "allocateMemory: cannot allocate %zu bytes for %s\n", size,
                 label != nullptr ? label : "(unlabelled)");
    std::exit(EXIT_FAILURE);
  }
  return block;
}

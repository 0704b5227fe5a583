/* General utility library: labelled allocation of process-lifetime blocks. */
#ifndef GENUTIL_H
#define GENUTIL_H

#include <stddef.h>

#if defined(GENUTIL_BUILDING)
#  define GENUTIL_API __attribute__((visibility("default")))
#else
#  define GENUTIL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A zero-filled block of at least size bytes, aligned for 8-byte values and
 * never null.  When the block cannot be supplied the label and the size are
 * printed on standard error and the process ends with a non-zero status. */
GENUTIL_API void *allocateMemory(size_t size, const char *label);

#ifdef __cplusplus
}
#endif

#endif /* GENUTIL_H */

// Whether HDF4 already failed to open a file as it stands, and whether a
// failed open was the machine's rather than the file's.
#pragma once

#include <sys/stat.h>

#include <array>

#include "common/opened_file.hpp"

namespace metoz::hdf {

// The files with an intact structure that HDF4 could not open all the same.
// HDF4 leaves memory behind at every such failure, and a processing job asks
// for the same files request after request; such a file is not handed to
// HDF4 again until it changes (another device, inode, size, modification or
// status-change time).  The last sixteen are remembered.  A failure caused by
// the machine rather than by the file (machine_failure) is never remembered.
//
struct FailedOpens {
  struct Entry {
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime, ctime;
    const char *step;
  };
  static constexpr int kEntries = 16;
  std::array<Entry, kEntries> entries{};
  int used = 0;
  int next = 0;  // the entry that the next failure overwrites

  // The step that failed for the file (such as "SDstart"), or null.
  const char *known(const struct stat &st) const;
  void remember(const struct stat &st, const char *step);
};

// Whether the HDF4 open that has just failed on file failed for want of
// memory or descriptors rather than because of the file: saved_errno (the
// errno right after the failed call, cleared before it) is ENOMEM, EMFILE or
// ENFILE, HDF4's error stack holds DFE_NOSPACE ("out of space") or
// DFE_TOOMANY ("too many files open"), or no further descriptor can be had.
bool machine_failure(const OpenedFile &file, int saved_errno);

}  // namespace metoz::hdf

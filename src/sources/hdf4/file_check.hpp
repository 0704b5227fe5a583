// What openHDF checks before it hands a file to HDF4: the structure of the
// file, and whether HDF4 already failed to open the file as it stands.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstddef>

#include "common/opened_file.hpp"

namespace metoz::hdf {

enum class FileCheck {
  kUnreadable,  // not opened, no regular file (FIFO, device, socket,
                // directory), or a read failed: HDF4 never sees it
  kNetcdf,      // the signature "CDF" of a classic netCDF file, which HDF4's
                // own netCDF reader would parse and no HDF4 open accepts
  kNotHdf4,     // any other file without the HDF4 signature: no HDF4 open
                // could succeed, so HDF4 never sees it
  kIntact,      // the structure that HDF4 parses while opening holds together
  kDamaged,     // truncated or damaged; the reason is in why
};

// Reads, through the descriptor of file, the table of contents of the file
// and the records that HDF4 parses while it opens a file, and checks that
// every element lies inside the file and that every count and reference in
// those records holds.  HDF4 trusts them: on a damaged file it reads and
// allocates by them without bound, and some of its failure paths leave memory
// behind, follow null pointers, or free a buffer that it goes on using (a
// double free at a later open of another file).  Writes at most why_size
// bytes of reason into why.  May throw std::bad_alloc.
FileCheck check_file(const OpenedFile &file, char *why, std::size_t why_size);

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

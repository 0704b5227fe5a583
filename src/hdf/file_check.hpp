// What openHDF checks before it hands a file to HDF4: the structure of the
// file, and whether HDF4 already failed to open the file as it stands.
#pragma once

#include <sys/stat.h>

#include <cstddef>

namespace metoz::hdf {

enum class FileCheck {
  kNotHdf4,  // unreadable, or without the HDF4 signature: left to SDstart
  kIntact,   // the structure that HDF4 parses while opening holds together
  kDamaged,  // truncated or damaged; the reason is in why
};

// Reads the table of contents of the file and the records that HDF4 parses
// while it opens a file, and checks that every element lies inside the file
// and that every count and reference in those records holds.  HDF4 trusts
// them: on a damaged file it reads and allocates by them without bound, and
// some of its failure paths leave memory behind, follow null pointers, or
// free a buffer that it goes on using (a double free at a later open of
// another file).  Writes at most why_size bytes of reason into why.
FileCheck check_file(const char *file_name, char *why, std::size_t why_size);

// The files with an intact structure that HDF4 could not open all the same.
// HDF4 leaves memory behind at every such failure, and a processing job asks
// for the same files request after request; such a file is not handed to
// HDF4 again until it changes (another device, inode, size, modification or
// status-change time).  The last sixteen are remembered.
//
// The step that failed for the file (such as "SDstart"), or null.
const char *known_open_failure(const struct stat &st);
void remember_open_failure(const struct stat &st, const char *step);

}  // namespace metoz::hdf

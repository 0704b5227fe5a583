// What openHDF checks before it hands a file to HDF4: the structure of the
// file.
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

}  // namespace metoz::hdf

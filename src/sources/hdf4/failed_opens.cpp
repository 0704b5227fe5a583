// The memory of the files that HDF4 could not open, and whether a failed open
// was the machine's.
#include "sources/hdf4/failed_opens.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "mfhdf.h"

namespace metoz::hdf {

namespace {

bool same_file(const FailedOpens::Entry &f, const struct stat &st) {
  return f.dev == st.st_dev && f.ino == st.st_ino && f.size == st.st_size &&
         f.mtime.tv_sec == st.st_mtim.tv_sec && f.mtime.tv_nsec == st.st_mtim.tv_nsec &&
         f.ctime.tv_sec == st.st_ctim.tv_sec && f.ctime.tv_nsec == st.st_ctim.tv_nsec;
}

}  // namespace

const char *FailedOpens::known(const struct stat &st) const {
  for (int i = 0; i < used; ++i) {
    if (same_file(entries[static_cast<std::size_t>(i)], st)) {
      return entries[static_cast<std::size_t>(i)].step;
    }
  }
  return nullptr;
}

void FailedOpens::remember(const struct stat &st, const char *step) {
  entries[static_cast<std::size_t>(next)] = {st.st_dev,  st.st_ino,  st.st_size,
                                             st.st_mtim, st.st_ctim, step};
  next = (next + 1) % kEntries;
  if (used < kEntries) ++used;
}

bool machine_failure(const OpenedFile &file, int saved_errno) {
  if (saved_errno == ENOMEM || saved_errno == EMFILE || saved_errno == ENFILE) return true;
  // HEvalue(1) is the latest entry of HDF4's error stack; past the last one
  // it gives DFE_NONE.
  for (int32_t level = 1; level <= 64; ++level) {
    const int16_t code = HEvalue(level);
    if (code == DFE_NONE) break;
    if (code == DFE_NOSPACE || code == DFE_TOOMANY) return true;
  }
  const int probe = ::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
  if (probe < 0) return errno == EMFILE || errno == ENFILE || errno == ENOMEM;
  ::close(probe);
  return false;
}

}  // namespace metoz::hdf

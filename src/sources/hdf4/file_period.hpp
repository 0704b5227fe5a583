// The periods of near-real-time files, from their time attributes, and the
// cache of the periods read.
#pragma once

#include <cstdint>

#include "sources/hdf4/handles.hpp"

namespace metoz {

// anc_get_time's cache: the periods of the last twelve files read, by name.
// The entries are obtained at the first read, labelled "ftime".
struct FileTimeCache {
  struct Entry {
    char *name;  // heap copy owned by the cache; null while the entry is empty
    double start_jd;
    double end_jd;
  };
  static_assert(sizeof(Entry) == 24, "twelve entries fill the 288-byte cache");
  static constexpr int kEntries = 12;

  Entry *entries = nullptr;
  int32_t file_num = 0;  // files read; the next one replaces entry file_num % 12

  FileTimeCache() = default;
  ~FileTimeCache();
  FileTimeCache(const FileTimeCache &) = delete;
  FileTimeCache &operator=(const FileTimeCache &) = delete;
};

// anc_get_time: the period of the file from the cache, or read from the
// file's time attributes into the cache.  Returns -1 with ERR_MSG.
int32_t file_period(FileTimeCache &cache, hdf::FileAccess &files, const char *file_name,
                    double *start_jd, double *end_jd);

// The period of an open near-real-time file as Julian days, from its six time
// attributes (an attribute of another number type is warned about and
// converted).  False, with the ERR_MSG text of the failing read, when an
// attribute is missing or unreadable.
bool read_file_period(int32_t sdfid, const char *file_name, double *start_jd, double *end_jd);

}  // namespace metoz

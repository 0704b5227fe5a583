// anc_get_time: the period of a near-real-time file, from its time attributes,
// with a cache of the last twelve files.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/calendar.hpp"
#include "common/report_line.hpp"
#include "genutil.h"
#include "metoz.h"
#include "sources/hdf4/attributes.hpp"
#include "sources/hdf4/file_period.hpp"
#include "sources/hdf4/handles.hpp"

namespace {

using metoz::FileTimeCache;
using FileTime = FileTimeCache::Entry;
constexpr int kEntries = FileTimeCache::kEntries;

void release(FileTime &entry) {
  std::free(entry.name);
  entry.name = nullptr;
}

}  // namespace

namespace metoz {

FileTimeCache::~FileTimeCache() {
  if (entries == nullptr) return;
  for (int i = 0; i < kEntries; ++i) release(entries[i]);
  std::free(entries);
}

}  // namespace metoz

namespace {

// Reads one time attribute into a value of the expected width; an attribute
// of another number type is converted and warned about.
bool read_time_attr(int32_t sdfid, const char *attr, const char *file_name, int32_t expected,
                    int64_t *value, const char *warning) {
  const int32_t nt = metoz::hdf::read_attr_integer(sdfid, attr, value);
  if (nt < 0) return false;
  if (nt != expected) metoz::report_warning(warning, attr, file_name);
  return true;
}

constexpr const char *kNotInt16Start =
    "\nWARNING: Datatype of %s read from %s is not int16. Processing from this point is "
    "unpredictable";
constexpr const char *kNotInt16 =
    "\nWARNING: Datatype of %s read from %s is not int16.  Processing from this point is "
    "unpredictable";
constexpr const char *kNotInt32 =
    "\nWARNING: Datatype of %s read from %s is not int32.  Processing from this point is "
    "unpredictable";

struct Period {
  int64_t start_year, start_day, start_msec, end_year, end_day, end_msec;
};

bool read_period(int32_t sdfid, const char *file_name, Period *p) {
  using metoz::hdf::kInt16;
  using metoz::hdf::kInt32;
  return read_time_attr(sdfid, "Start Year", file_name, kInt16, &p->start_year, kNotInt16Start) &&
         read_time_attr(sdfid, "Start Day", file_name, kInt16, &p->start_day, kNotInt16) &&
         read_time_attr(sdfid, "Start Millisec", file_name, kInt32, &p->start_msec, kNotInt32) &&
         read_time_attr(sdfid, "End Year", file_name, kInt16, &p->end_year, kNotInt16) &&
         read_time_attr(sdfid, "End Day", file_name, kInt16, &p->end_day, kNotInt16) &&
         read_time_attr(sdfid, "End Millisec", file_name, kInt32, &p->end_msec, kNotInt32);
}

}  // namespace

namespace metoz {

bool read_file_period(int32_t sdfid, const char *file_name, double *start_jd, double *end_jd) {
  Period p{};
  if (!read_period(sdfid, file_name, &p)) return false;
  // Each value is taken at the width of its attribute: years and days as
  // 16-bit, milliseconds as 32-bit values.
  *start_jd = instant_jd(static_cast<int16_t>(p.start_year), static_cast<int16_t>(p.start_day),
                         static_cast<int32_t>(p.start_msec));
  *end_jd = instant_jd(static_cast<int16_t>(p.end_year), static_cast<int16_t>(p.end_day),
                       static_cast<int32_t>(p.end_msec));
  return true;
}

int32_t file_period(FileTimeCache &cache, hdf::FileAccess &files, const char *file_name,
                    double *start_jd, double *end_jd) {
  if (cache.entries == nullptr) {
    cache.entries = static_cast<FileTime *>(allocateMemory(kEntries * sizeof(FileTime), "ftime"));
  }
  FileTime *const ftime = cache.entries;
  FileTime *entry = nullptr;
  for (int i = 0; i < kEntries; ++i) {
    if (ftime[i].name == nullptr) {
      entry = &ftime[i];
      break;
    }
    if (std::strcmp(ftime[i].name, file_name) == 0) {
      *start_jd = ftime[i].start_jd;
      *end_jd = ftime[i].end_jd;
      return 0;
    }
  }
  if (entry == nullptr) {
    entry = &ftime[cache.file_num % kEntries];
    release(*entry);
  }

  // The entry takes the name only once the period has been read, so that a
  // read cut short (by an exception too) leaves it empty.
  hdf::Hdf4File file(files);
  if (file.open(file_name) < 0) return -1;
  ++cache.file_num;
  if (!read_file_period(file.sdfid(), file_name, &entry->start_jd, &entry->end_jd)) return -1;
  *start_jd = entry->start_jd;
  *end_jd = entry->end_jd;
  entry->name = strdup(file_name);
  // The period is known: a failure to close changes nothing of it.
  file.close();
  return 0;
}

}  // namespace metoz

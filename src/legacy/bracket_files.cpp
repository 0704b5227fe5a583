// set_files: the periods of the three files, from the file-time cache, and
// the choice of the two that bracket the requested instant.
#include "legacy/bracket_files.hpp"

#include <cstring>
#include <initializer_list>

#include "common/calendar.hpp"
#include "common/limits.hpp"
#include "common/report.hpp"
#include "selection/file_choice.hpp"

namespace {

constexpr metoz::Routine kSetFiles("set_files");

bool same(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

void copy_name(char *to, const char *from) {
  // Names were checked to fit the 255-byte buffers.
  std::strncpy(to, from, metoz::kMaxNameLength);
  to[metoz::kMaxNameLength] = '\0';
}

}  // namespace

namespace metoz {

int32_t bracket_files(FileTimeCache &cache, hdf::FileAccess &files, int16_t parm_flag, int16_t year,
                      int16_t day, int16_t eday, int32_t msec, const char *filename1,
                      const char *filename2, const char *filename3, char *file1, char *file2,
                      double *dt1, double *dt2, int32_t *toms_flag) {
  for (const char *name : {filename1, filename2, filename3}) {
    if (std::strlen(name) > kMaxNameLength) {
      kSetFiles.fail("File name error: %s is longer than %zu characters", name, kMaxNameLength);
      return -1;
    }
  }

  double start1 = 0, end1 = 0, start2 = 0, end2 = 0, start3 = 0, end3 = 0;
  if (file_period(cache, files, filename1, &start1, &end1) < 0) return -1;
  if (same(filename2, filename1)) {
    start2 = start1;
    end2 = end1;
  } else if (file_period(cache, files, filename2, &start2, &end2) < 0) {
    return -1;
  }
  if (same(filename3, filename2)) {
    start3 = start2;
    end3 = end2;
  } else if (file_period(cache, files, filename3, &start3, &end3) < 0) {
    return -1;
  }
  // A period that ends before it starts cannot bracket anything, and would
  // leave the second file unchosen below.
  const struct {
    const char *name;
    double start, end;
  } periods[] = {{filename1, start1, end1}, {filename2, start2, end2}, {filename3, start3, end3}};
  for (const auto &p : periods) {
    if (p.start > p.end) {
      kSetFiles.fail("Input file error: \n%s start time of %f is after its end time of %f", p.name,
                     p.start, p.end);
      return -1;
    }
  }

  // A time of day before noon belongs to eday when it differs from day; a
  // smaller eday means the day of year has wrapped into a new year.
  int16_t req_day = day;
  int16_t req_year = year;
  if (eday != day && msec <= 43199999) {
    req_day = eday;
    if (day > eday) req_year = static_cast<int16_t>(year + 1);
  }
  const double jd_req = instant_jd(req_year, req_day, msec);

  const char *const names[3] = {filename1, filename2, filename3};
  const double starts[3] = {start1, start2, start3};
  const double ends[3] = {end1, end2, end3};
  FileChoice choice;
  const bool chosen = choose_files(parm_flag, names, starts, ends, jd_req, &choice);
  if (choice.first >= 0) copy_name(file1, names[choice.first]);
  if (choice.second >= 0) copy_name(file2, names[choice.second]);
  if (!chosen) return -1;
  *toms_flag = choice.toms_flag;
  dt1[0] = choice.dt1[0];
  dt1[1] = choice.dt1[1];
  dt2[0] = choice.dt2[0];
  dt2[1] = choice.dt2[1];
  return 0;
}

}  // namespace metoz

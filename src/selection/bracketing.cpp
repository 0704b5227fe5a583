// set_files and check_on_TOMS: the two files that bracket the requested
// instant, and their time-offset pairs.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "common/limits.hpp"
#include "common/report.hpp"
#include "metoz.h"
#include "selection/bracketing.hpp"
#include "selection/file_choice.hpp"
#include "selection/file_time.hpp"

namespace {

constexpr metoz::Routine kSetFiles("set_files");

bool same(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

// strncpy pads with zeros up to the limit, so the destination must hold kMaxNameLength + 1 bytes
// however short the name is.
void copy_name(char *to, const char *from) {
  // Names were checked to fit the 255-byte buffers.
  std::strncpy(to, from, metoz::kMaxNameLength);
  to[metoz::kMaxNameLength] = '\0';
}

bool is_daily_ozone_map(const char *name) {
  return std::strstr(name, "TOMS") != nullptr || std::strstr(name, "OMI") != nullptr;
}

// The offset of a daily map: instant minus the midpoint of its period, and
// its change per degree of longitude.
void map_offsets(double start, double end, double jd_req, double *dt) {
  // For a period from 10.0 to 11.0 and an instant of 10.75, dt[0] is 10.75 - 10.5 = 0.25 day and
  // dt[1] is 1/360 day per degree.
  dt[0] = jd_req - (end + start) * 0.5;
  dt[1] = (end - start) / 360;
}

}  // namespace

namespace metoz {

// Finds the period of each chosen file by comparing names: file1 can be filename1 or filename2,
// file2 can be filename2 or filename3. Other pairings count as independent of longitude.
int32_t daily_map_offsets(int16_t parm_flag, const char *file1, const char *file2,
                          const char *filename1, const char *filename2, const char *filename3,
                          double start1, double start2, double start3, double end1, double end2,
                          double end3, double jd_req, double *dt1, double *dt2) {
  if (same(file1, file2)) return -1;
  if (parm_flag != METOZ_OZONE) return -1;
  if (!is_daily_ozone_map(file1) || !is_daily_ozone_map(file2)) return -1;
  if (same(file1, filename1)) {
    map_offsets(start1, end1, jd_req, dt1);
  } else if (same(file1, filename2)) {
    map_offsets(start2, end2, jd_req, dt1);
  } else {
    return -1;
  }
  if (same(file2, filename2)) {
    map_offsets(start2, end2, jd_req, dt2);
    return 0;
  }
  if (same(file2, filename3)) {
    map_offsets(start3, end3, jd_req, dt2);
    return 0;
  }
  // dt1 is already overwritten here; choose_files replaces both pairs whenever it gets -1.
  return -1;
}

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
  // A repeated neighbour takes over the period without another lookup; choose_files later
  // recognises the repeat by exactly equal periods.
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
  // 43199999 is the last millisecond before noon. With year 2024, day 366, eday 1 and msec
  // 3600000, the request becomes day 1, and since 366 > 1 the year becomes 2025.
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
  // Positions settled before a failure are still copied out: an instant past the third file's end
  // leaves file1 written, but not the flag or the offsets.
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

bool choose_files(int16_t parm_flag, const char *const names[3], const double start[3],
                  const double end[3], double jd_req, FileChoice *choice) {
  const double start1 = start[0], start2 = start[1], start3 = start[2];
  const double end1 = end[0], end2 = end[1], end3 = end[2];
  // Three analyses of an instant each, asked at the second's instant: that
  // analysis with the one after it, the pair an instant a moment later takes,
  // so that the value is the second analysis's field and the difference does
  // not jump at the analysis time.
  const bool instants = start1 == end1 && start2 == end2 && start3 == end3;
  const bool at_second = instants && jd_req == start2 && start3 != start2;
  double d1 = 0, d2 = 0;
  if (start1 == start2 && end1 == end2) {
    choice->first = 1;
    choice->second = 1;
    d1 = jd_req - start2;
    d2 = jd_req - start2;
  } else if (jd_req < start1) {
    kSetFiles.fail(
        "Input time error: \nthe given time %f (in jdays) is less than \n%s start "
        "time of %f",
        jd_req, names[0], start1);
    return false;
  } else if (jd_req <= end2 && !at_second) {
    choice->first = 0;
    choice->second = 1;
    d1 = jd_req - start1;
    d2 = jd_req - start2;
  } else {
    choice->first = 1;
    d1 = jd_req - start2;
  }

  if (start2 == start3 && end2 == end3) {
    choice->second = 1;
    d2 = jd_req - start2;
  } else if (jd_req > end3) {
    kSetFiles.fail(
        "Input time error: \nthe given time %f (in jdays) is greater than %s \nend "
        "time of %f",
        jd_req, names[2], end3);
    return false;
  } else if (jd_req >= start2) {
    choice->second = 2;
    d2 = jd_req - start3;
  }

  const char *file1 = names[choice->first];
  const char *file2 = names[choice->second];
  double *dt1 = choice->dt1;
  double *dt2 = choice->dt2;
  choice->toms_flag = daily_map_offsets(parm_flag, file1, file2, names[0], names[1], names[2],
                                        start1, start2, start3, end1, end2, end3, jd_req, dt1, dt2);
  if (choice->toms_flag == -1) {
    dt1[0] = std::fabs(d1);
    dt1[1] = 0;
    dt2[0] = std::fabs(d2);
    dt2[1] = 0;
  }
  if (same(file1, file2)) {
    dt1[0] = dt1[1] = 0;
    dt2[0] = dt2[1] = 0;
  }
  return true;
}

}  // namespace metoz

// check_on_TOMS and the choice of set_files: the two files that bracket the
// requested instant among three of known periods, and their time-offset
// pairs.
#include "selection/file_choice.hpp"

#include <cmath>
#include <cstring>

#include "common/report.hpp"
#include "metoz.h"

namespace {

constexpr metoz::Routine kSetFiles("set_files");

bool same(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

bool is_daily_ozone_map(const char *name) {
  return std::strstr(name, "TOMS") != nullptr || std::strstr(name, "OMI") != nullptr;
}

// The offset of a daily map: instant minus the midpoint of its period, and
// its change per degree of longitude.
void map_offsets(double start, double end, double jd_req, double *dt) {
  dt[0] = jd_req - (end + start) * 0.5;
  dt[1] = (end - start) / 360;
}

}  // namespace

namespace metoz {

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
  return -1;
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

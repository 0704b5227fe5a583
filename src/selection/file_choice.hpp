// The choice of the two files that bracket an instant among three of known
// periods, and the longitude-dependent offsets of daily ozone maps.
#pragma once

#include <cstdint>

namespace metoz {

// check_on_TOMS: for two different daily ozone maps (names with "TOMS" or
// "OMI") chosen among filename1..3, the longitude-dependent offsets of each
// (instant minus the midpoint of the map's period, and the change per degree
// of longitude).  Returns 0 with dt1 and dt2 set, or -1 when the offsets do
// not depend on longitude.
int32_t daily_map_offsets(int16_t parm_flag, const char *file1, const char *file2,
                          const char *filename1, const char *filename2, const char *filename3,
                          double start1, double start2, double start3, double end1, double end2,
                          double end3, double jd_req, double *dt1, double *dt2);

// The two files chosen among three, as positions 0..2 (-1 while unchosen),
// and their time-offset pairs.
struct FileChoice {
  int first = -1, second = -1;
  double dt1[2] = {0.0, 0.0};
  double dt2[2] = {0.0, 0.0};
  int32_t toms_flag = -1;
};

// The choice of set_files once the three files' periods and the requested
// instant are known: the two files that bracket jd_req among names[0..2] (in
// time order), and their time-offset pairs (longitude-dependent for daily
// ozone maps).  Three analyses of an instant each (start equal to end), asked
// at the second one's instant, give the second and the third, as a moment
// later does.  False with the ERR_MSG text when the instant lies before the
// first file or after the third; the positions chosen so far stay in choice.
bool choose_files(int16_t parm_flag, const char *const names[3], const double start[3],
                  const double end[3], double jd_req, FileChoice *choice);

}  // namespace metoz

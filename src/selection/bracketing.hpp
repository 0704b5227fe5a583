// The choice of the two bracketing files among three, seen from inside the
// library.
#pragma once

#include <cstdint>

namespace metoz {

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

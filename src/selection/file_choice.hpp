// set_files and check_on_TOMS as typed functions.
#pragma once

#include <cstdint>

#include "selection/file_time.hpp"
#include "sources/hdf4/handles.hpp"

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

// set_files: the two of the three near-real-time files (in time order) that
// bracket the requested instant, into file1 and file2, with their time
// offsets; the periods come from the file-time cache.  Returns -1 with
// ERR_MSG.
int32_t bracket_files(FileTimeCache &cache, hdf::FileAccess &files, int16_t parm_flag, int16_t year,
                      int16_t day, int16_t eday, int32_t msec, const char *filename1,
                      const char *filename2, const char *filename3, char *file1, char *file2,
                      double *dt1, double *dt2, int32_t *toms_flag);

}  // namespace metoz

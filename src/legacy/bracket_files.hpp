// set_files as a typed function.
#pragma once

#include <cstdint>

#include "sources/hdf4/file_period.hpp"
#include "sources/hdf4/handles.hpp"

namespace metoz {

// set_files: the two of the three near-real-time files (in time order) that
// bracket the requested instant, into file1 and file2, with their time
// offsets; the periods come from the file-time cache.  Returns -1 with
// ERR_MSG.
int32_t bracket_files(FileTimeCache &cache, hdf::FileAccess &files, int16_t parm_flag, int16_t year,
                      int16_t day, int16_t eday, int32_t msec, const char *filename1,
                      const char *filename2, const char *filename3, char *file1, char *file2,
                      double *dt1, double *dt2, int32_t *toms_flag);

}  // namespace metoz

// anc_get_time, check_on_TOMS and set_files: the periods of near-real-time
// files and the choice of the two that bracket an instant, on the process's
// file-time cache.
#include "abi/exported.hpp"
#include "legacy/bracket_files.hpp"
#include "legacy/state.hpp"
#include "metoz.h"
#include "selection/file_choice.hpp"
#include "sources/hdf4/file_period.hpp"

// Three entries that forward their arguments inside exported::call, each with -1 as its int32_t
// value. anc_get_time and set_files both pass the file_times and records.files of default_state(),
// so the two work on the same cached periods and open records. check_on_TOMS touches no process
// state: its caller brings the start and end of each of the three files.
extern "C" METOZ_API int32_t anc_get_time(const char *file_name, double *start_jd, double *end_jd) {
  return metoz::exported::call("anc_get_time", int32_t{-1}, [&] {
    metoz::State &state = metoz::default_state();
    return metoz::file_period(state.file_times, state.records.files, file_name, start_jd, end_jd);
  });
}

// file1 and file2 are inputs here, names already chosen, whereas set_files takes them as writable
// buffers. Only dt1 and dt2 can carry results back, besides the return value.
extern "C" METOZ_API int32_t check_on_TOMS(int16_t parm_flag, const char *file1, const char *file2,
                                           const char *filename1, const char *filename2,
                                           const char *filename3, double start1, double start2,
                                           double start3, double end1, double end2, double end3,
                                           double jd_req, double *dt1, double *dt2) {
  return metoz::exported::call("check_on_TOMS", int32_t{-1}, [&] {
    return metoz::daily_map_offsets(parm_flag, file1, file2, filename1, filename2, filename3,
                                    start1, start2, start3, end1, end2, end3, jd_req, dt1, dt2);
  });
}

// The request's instant comes as year, day and msec, not as the Julian day jd_req that
// check_on_TOMS expects.
extern "C" METOZ_API int32_t set_files(int16_t parm_flag, int16_t year, int16_t day, int16_t eday,
                                       int32_t msec, const char *filename1, const char *filename2,
                                       const char *filename3, char *file1, char *file2, double *dt1,
                                       double *dt2, int32_t *toms_flag) {
  return metoz::exported::call("set_files", int32_t{-1}, [&] {
    metoz::State &state = metoz::default_state();
    return metoz::bracket_files(state.file_times, state.records.files, parm_flag, year, day, eday,
                                msec, filename1, filename2, filename3, file1, file2, dt1, dt2,
                                toms_flag);
  });
}

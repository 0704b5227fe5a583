// The residency record seen from inside the library.
#pragma once

#include <cstdint>

namespace metoz::residency {

// ck_files_in_buf without its by-address form: records file1 (and file2 on
// the near-real-time path) for parameter parm_flag and gives in *status what
// must be read (0 nothing, 1 the first file, 2 the second, 3 both).  *exchange
// tells that the parameter's two grid blocks must change places before the
// read: the second already holds the wanted first file, or the first the
// wanted second.  A parameter code in *error_flag (0..5, whose last read
// failed) has its record emptied first and *error_flag becomes -1.  Returns
// -1 for names or a code that cannot be recorded.
int32_t check_files(int16_t clim_flag, int16_t parm_flag, const char *file1, const char *file2,
                    int16_t month, int16_t *error_flag, int16_t *status, bool *exchange);

// Empties the recorded names of parameter parm (0..5), so that its next
// request reads its files again.  Nothing to do before the record exists.
void forget(int parm);

// Empties only the names of parameter parm that were recorded by the
// climatology path (clim) or by the near-real-time path (!clim): the fields
// read on the other path lie on that path's own coordinates and stay
// resident.
void forget_path(int parm, bool clim);

// The correction file name with which the resident near-real-time ozone
// fields were read ("" for none; "" before any ozone read), and its record.
// Names are compared as names: a file replaced under the same name is the
// same correction.
bool ozone_correction_is(const char *cor_file);
void record_ozone_correction(const char *cor_file);

}  // namespace metoz::residency

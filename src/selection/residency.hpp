// The residency record seen from inside the library.
#pragma once

namespace metoz::residency {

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

// The typed form of resiz_anc, for the near-real-time reader.
#pragma once

#include <cstddef>
#include <cstdint>

namespace metoz::hdf {

// resiz_anc with a result: brings the int16 field and its QC array, in
// place, from old_nlon evenly spaced longitudes onto new_lon[new_nlon].
// Returns false, with an ERR_MSG text and the field and QC array untouched,
// when the temporary copy of the old field cannot be obtained.
bool resample_longitudes(int16_t *data, unsigned char *qc, int32_t nlat, int32_t old_nlon,
                         int32_t new_nlon, const float *old_lon, const float *new_lon);

// Where resample_longitudes obtains its temporary storage (std::malloc; the
// storage is released with std::free).  Tests replace it to make it fail.
extern void *(*resample_storage)(std::size_t bytes);

}  // namespace metoz::hdf

// corr_oz: the ozone correction on the process's copy of the correction file.
#include "abi/exported.hpp"
#include "metoz.h"
#include "sources/hdf4/records.hpp"
#include "sources/ozone_correction/correction.hpp"

// Hands the caller's arguments unchanged to ozone::correct, together with the correction member of
// process_records(), so every call works on the same process-wide copy. The value passed to
// exported::call beside the routine's name is -1.
extern "C" METOZ_API int32_t corr_oz(const char *cor_file, int16_t *data, const unsigned char *qc,
                                     const int32_t *dims, int16_t year, int16_t day,
                                     int32_t instrument) {
  return metoz::exported::call("corr_oz", int32_t{-1}, [&] {
    return metoz::ozone::correct(metoz::hdf::process_records().correction, cor_file, data, qc, dims,
                                 year, day, instrument);
  });
}

// corr_oz as a typed function, and the copy of the correction file that it
// keeps between calls.
#pragma once

#include <cstdint>
#include <memory>

namespace metoz::ozone {

// What the last correction file read holds, kept while the file stays as it
// is (see correction.cpp).  Empty until the first correction.
class CorrectionCopy {
 public:
  CorrectionCopy();
  ~CorrectionCopy();
  CorrectionCopy(const CorrectionCopy &) = delete;
  CorrectionCopy &operator=(const CorrectionCopy &) = delete;

  struct Kept;
  Kept &kept() { return *kept_; }
  const Kept &kept() const { return *kept_; }

 private:
  std::unique_ptr<Kept> kept_;
};

// Adds to the ozone field data (dims[0] rows of dims[1] values, row 0
// northernmost) the offsets of instrument (0..2) for the day of year day of
// year, from the groups of the netCDF correction file cor_file; values whose
// QC byte is bad are left alone.  Prints its lines; returns -1 with the
// printed reason in ERR_MSG.
int32_t correct(CorrectionCopy &copy, const char *cor_file, int16_t *data, const unsigned char *qc,
                const int32_t *dims, int16_t year, int16_t day, int32_t instrument);

// Whether the last correction failed because `cor_file` could not be opened
// or read as netCDF (missing, unreadable, not a regular file, not netCDF, a
// damaged netCDF-4 heap, a read cut short), rather than for what it holds.
bool could_not_open(const CorrectionCopy &copy, const char *cor_file);

}  // namespace metoz::ozone

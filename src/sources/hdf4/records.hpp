// What the readers of HDF4 files and the ozone correction keep for the
// process: the files open through open_file, the files HDF4 could not open,
// the longitudes of the last first ozone file and the copy of the correction
// file.  One process-wide instance serves both request paths (the exported
// routines and the contexts), which read through it under the library's lock.
#pragma once

#include "sources/hdf4/field_readers.hpp"
#include "sources/hdf4/handles.hpp"
#include "sources/ozone_correction/correction.hpp"

namespace metoz::hdf {

struct Records {
  FileAccess files;
  OzoneLongitudes ozone_longitudes;
  ozone::CorrectionCopy correction;

  NrtReading nrt_reading() { return {files, ozone_longitudes, correction}; }
};

// The process's records, made at the first use and kept for the life of the
// process (never destroyed, so that routines called from exit handlers still
// find them).  Use them while holding the library's lock.
Records &process_records();

// Puts fresh records in place of the current ones: the failed opens and the
// correction copy are forgotten.  For white-box tests, which would otherwise
// need a fresh process for each test.  Takes the library's lock.
void reset_process_records();

}  // namespace metoz::hdf

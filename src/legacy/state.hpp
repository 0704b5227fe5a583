// Everything the library keeps from one call to the next, in one owner.
//
// The exported routines work on the process's default State: the pool and
// its residency record, the file-time cache, the record of open HDF4 files
// and of files HDF4 could not open, the longitudes of the last first ozone
// file, the copy of the correction file and the interpolation scratch.
// Every block that the library obtains through allocateMemory belongs to it.
//
// The context interface keeps its own grids, but opens files and corrects
// ozone through the default State's records, under the library's lock.
//
// Still process-wide, outside any State, is what HDF4 itself keeps per
// process: the names by which files are handed to it (OpenedFile counts them
// so that no name repeats within the process) and the library's one lock.
#pragma once

#include "legacy/pool.hpp"
#include "numerics/routines.hpp"
#include "selection/file_time.hpp"
#include "selection/residency.hpp"
#include "sources/hdf4/handles.hpp"
#include "sources/hdf4/readers.hpp"
#include "sources/ozone_correction/correction.hpp"

namespace metoz {

struct State {
  Pool pool;
  residency::Record residency;
  FileTimeCache file_times;
  hdf::FileAccess files;
  hdf::OzoneLongitudes ozone_longitudes;
  ozone::CorrectionCopy correction;
  interp::Scratch scratch;

  hdf::NrtReading nrt_reading() { return {files, ozone_longitudes, correction}; }
};

// The State of the exported routines, made at the first use and kept for the
// life of the process (never destroyed, so that routines called from exit
// handlers still find it).  Use it while holding the library's lock.
State &default_state();

// Puts a fresh default State in place of the current one, whose blocks are
// released: what the process had read and recorded is forgotten, and the
// next request obtains its blocks again.  For white-box tests, which would
// otherwise need a fresh process for each test.  Takes the library's lock.
void reset_default_state();

}  // namespace metoz

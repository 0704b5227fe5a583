// What the exported routines keep from one call to the next, in one owner.
//
// The exported routines work on the process's default State: the pool and
// its residency record, the file-time cache and the interpolation scratch.
// Every block that the library obtains through allocateMemory for them
// belongs to it.  The files, the failed opens, the ozone longitudes and the
// correction copy are the readers' process-wide records
// (sources/hdf4/records.hpp), which the contexts read through as well.
//
// Still process-wide, outside any State, is what HDF4 itself keeps per
// process: the names by which files are handed to it (OpenedFile counts them
// so that no name repeats within the process) and the library's one lock.
#pragma once

#include "legacy/pool.hpp"
#include "numerics/routines.hpp"
#include "selection/residency.hpp"
#include "sources/hdf4/file_period.hpp"
#include "sources/hdf4/records.hpp"

namespace metoz {

struct State {
  Pool pool;
  residency::Record residency;
  FileTimeCache file_times;
  interp::Scratch scratch;
  // The readers' records, shared with the contexts.
  hdf::Records &records = hdf::process_records();
};

// The State of the exported routines, made at the first use and kept for the
// life of the process (never destroyed, so that routines called from exit
// handlers still find it).  Use it while holding the library's lock.
State &default_state();

// Puts a fresh default State and fresh reader records in place of the
// current ones, whose blocks are released: what the process had read and
// recorded is forgotten, and the next request obtains its blocks again.  For
// white-box tests, which would otherwise need a fresh process for each test.
// Takes the library's lock.
void reset_default_state();

}  // namespace metoz

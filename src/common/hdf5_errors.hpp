// HDF5 prints a stack of error lines on standard error for every failed
// call, a switch it keeps per thread; netCDF-C turns it off only on the
// thread that first initialises it.  A library prints nothing of its own
// accord: every thread turns it off before its first netCDF-C call.
#pragma once

namespace metoz {

// Turns HDF5's error printing off for the calling thread (once per thread;
// cheap after that).  Called under library_lock(), before a netCDF-C call.
void quiet_hdf5_errors();

}  // namespace metoz

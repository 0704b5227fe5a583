// The one process-wide lock around every call into the file libraries
// (HDF4, netCDF-C and the HDF5 beneath it, ecCodes): none of them may be
// entered by two threads at once.  Recursive, so that a routine holding it
// may call another that takes it too.
#pragma once

#include <mutex>

namespace metoz {

std::recursive_mutex &library_lock();

}  // namespace metoz

#include "common/library_lock.hpp"

#include "request/exported.hpp"

namespace metoz {

// The exported routines' lock: HDF4 and netCDF-C are entered by them and by
// the readers of today's files alike, so both must hold the same one.
std::recursive_mutex &library_lock() { return exported::lock(); }

}  // namespace metoz

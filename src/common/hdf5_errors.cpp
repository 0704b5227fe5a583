/*
 * A null handler silences HDF5; the thread_local flag skips repeated calls.
 */
#include "common/hdf5_errors.hpp"

#include <hdf5.h>

namespace metoz {

void quiet_hdf5_errors() {
  thread_local bool quiet = false;
  if (quiet) return;
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  quiet = true;
}

}  // namespace metoz

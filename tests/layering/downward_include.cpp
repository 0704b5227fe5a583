// Compiled as a file of the hdf4 layer: the limits belong to the common layer
// below it, so this include is found.
#include "common/limits.hpp"

int layering_probe_limits() { return metoz::kMaxLat; }

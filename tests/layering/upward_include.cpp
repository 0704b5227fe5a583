// Compiled as a file of the hdf4 layer: the pool belongs to the legacy layer
// above it, so this include must not be found.
#include "legacy/pool.hpp"

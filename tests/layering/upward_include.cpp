// Compiled as a file of the hdf layer: the pool belongs to the request layer
// above it, so this include must not be found.
#include "request/pool.hpp"

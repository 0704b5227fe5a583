// The global heap collections of a netCDF-4 (HDF5) file checked before
// netCDF-C opens it.  HDF5 trusts the sizes in a collection: an object
// whose size reaches past its collection makes it copy from beyond the
// collection's buffer, and a free-space object of size 0 makes it walk the
// collection without end.  Variable-length data live there: string
// attributes, and the dimension lists netCDF-C gives every variable.
//
// A collection is found by its signature "GCOL" followed by version 1 and
// three zero bytes, wherever it lies in the file (HDF5 places collections
// at no particular alignment).  What the check cannot see: a collection
// whose signature, version or reserved bytes are damaged (HDF5 refuses the
// first two itself; it ignores the reserved bytes, so a collection damaged
// there and elsewhere as well passes unseen); a heap identifier outside the
// collections (in the attribute or data that refers to an object) naming an
// object that is not there; and every other structure of HDF5.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace metoz {

// The size of lengths (2, 4, 8, 16 or 32 bytes) of the HDF5 superblock at
// the start of `superblock`, or 0 when it is not one HDF5 reads.
int hdf5_length_size(std::span<const unsigned char> superblock);

// "" when the collection at the start of `bytes` (its signature checked by
// the caller) lies within `bytes` and its objects tile it: each object's
// header and data, padded to 8 bytes, inside the collection, a free-space
// object no smaller than an object header.  Otherwise what is wrong.
std::string heap_collection_problem(std::span<const unsigned char> bytes, int length_size);

// Whether `bytes` starts with the signature of a collection.
bool is_heap_collection(std::span<const unsigned char> bytes);

// The check of every collection of a whole file held in memory: "" when
// each is sound (or the file is not HDF5), else what is wrong, with the
// byte at which the collection starts.
std::string global_heap_problem(std::span<const unsigned char> file);

// The same for the open regular file `fd`, read in pieces.
std::string global_heap_problem(int fd);

}  // namespace metoz

// Zarr (v2) stores, read through netCDF-C's NCZarr: a store is a folder, or
// a file:// URL to one with a "#mode=" fragment, given where a file is.
#pragma once

#include <string>

#include "sources/cf/formats.hpp"

namespace metoz::formats {

// The local folder of the Zarr store `path` names (a folder holding
// ".zgroup", ".zarray" or ".zmetadata", or a "file://" URL to one), or
// empty when `path` names no store.
std::string zarr_directory(const std::string &path);

// The name netCDF-C opens `path` by: a store's file:// URL with its mode
// ("#mode=nczarr,zarr" unless the URL gives one), else `path` itself.
std::string netcdf_open_name(const std::string &path);

// Why the metadata of the store in folder `dir` cannot be handed to
// netCDF-C, or empty: every .zarray, .zattrs, .zgroup and .zmetadata must
// be well-formed JSON of at most 16 MiB (netCDF-C's parser reads past the
// end of unterminated text).
std::string zarr_metadata_problem(const std::string &dir);

// Why array `variable` of the store in folder `dir` cannot be read, or
// empty: its .zarray must say its chunks are stored as they are
// (compressor and filters null: netCDF-C without codec plugins hands back
// encoded bytes as numbers, without an error) and in C order.
std::string zarr_array_problem(const std::string &dir, const std::string &variable);

// The identity of the store in folder `dir`: the folder's device and inode,
// the sum of the sizes of its files and the newest modification time among
// its files and folders, so that a chunk or metadata file written anew, or
// one added or removed, changes it.  Throws Error (file) when the
// folder cannot be walked.
FileIdentity store_identity(const std::string &dir);

}  // namespace metoz::formats

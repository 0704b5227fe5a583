// The identity of a regular file or a Zarr store, taken before any file
// library sees it.
#pragma once

#include <string>

#include "sources/cf/formats.hpp"

struct stat;

namespace metoz::formats {

// The identity of `path`; throws Error (file) when it cannot be
// stat-ed or is not a regular file.
FileIdentity regular_file_identity(const std::string &path);

// The identity of a regular file or, for a Zarr store (zarr_directory),
// store_identity of its folder.
FileIdentity source_identity(const std::string &path);

// Throws Error (file) unless `st` is that of a regular file.
void require_regular(const std::string &path, const struct stat &st);

}  // namespace metoz::formats

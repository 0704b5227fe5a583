// The two readers behind catalog and read_step, one translation unit each
// (netCDF-C and ecCodes headers stay apart, and apart from HDF4's).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "sources/cf/formats.hpp"

namespace metoz::formats {

// The largest grid a step may have (points), and the most time steps one
// variable may have: far beyond real files, and short of the allocations a
// damaged file could otherwise ask for.
inline constexpr long long kMaxGridPoints = 1LL << 26;
inline constexpr long long kMaxSteps = 1LL << 20;

// The years the library's instants are counted in.
inline constexpr int kFirstYear = 1900;
inline constexpr int kLastYear = 2100;

// `out` comes with its path, identity, kind and parameter.
Catalog catalog_netcdf(Catalog out, std::string_view name);
Grid read_netcdf_step(const Catalog &catalog, std::size_t index);

Catalog catalog_grib2(Catalog out, std::string_view name);
Grid read_grib2_step(const Catalog &catalog, std::size_t index);

// Sorts the steps by instant and keeps the first (in file order) of steps
// that fall on the same instant.
void order_steps(std::vector<Step> &steps);

// The calling thread's buffer for the stored numbers of one step, of at
// least `bytes` bytes (its contents are left as they were).  Kept between
// reads, so that reading a step does not map and unmap fresh memory for
// numbers it throws away right after; released after a read that needed more
// than kKeptScratchBytes, so that one large step does not stay for the
// thread's life.
inline constexpr std::size_t kKeptScratchBytes = std::size_t{4} << 20;
std::span<unsigned char> scratch_bytes(std::size_t bytes);
// Bytes the calling thread's buffer holds now.
std::size_t scratch_capacity();
// Releases the calling thread's buffer when it holds more than
// kKeptScratchBytes (read_step does after every read).
void trim_scratch();

// A grid of the catalog's shape and coordinates with room for its values.
Grid empty_grid(const Catalog &catalog);

// Throws Error (file) unless `path` is still the file `catalog` was
// made from.
void require_unchanged(const Catalog &catalog);

}  // namespace metoz::formats

// The header of a classic netCDF file (CDF-1, CDF-2, CDF-5) checked before
// netCDF-C reads it: netCDF-C allocates whatever the header's counts and
// lengths ask for, so that a damaged count makes it ask for gigabytes; and
// it reads a file cut short (an interrupted transfer) without a word,
// giving zeros for the bytes that are not there.
#pragma once

#include <cstdint>
#include <string>

namespace metoz::formats {

// What is wrong with a classic file: its header (`damage` says what), or
// its length: the header places data up to byte `needed` of a file of
// `size` bytes.  All empty when the file is whole, or not classic netCDF.
struct ClassicProblem {
  std::string damage;
  uint64_t size = 0, needed = 0;
  bool truncated() const { return needed > size; }
};

// The header of `path` is consistent when every count and length it states
// fits in the bytes of the file that follow it and every type and
// dimension index it names exists; the file is whole when it holds every
// byte of data the header places (each fixed variable from its begin
// offset, each record variable in every record the header counts).
ClassicProblem classic_problem(const std::string &path);

}  // namespace metoz::formats

/*
 * Throws FormatError for a damaged or short file before netCDF-C opens it, testing the classic
 * header first and the global heap second.
 */
#include "formats/netcdf_guard.hpp"

#include "common/hdf5_errors.hpp"
#include "common/heap_check.hpp"
#include "formats/classic_check.hpp"
#include "formats/file_descriptor.hpp"
#include "formats/formats.hpp"

namespace metoz::formats {

void guard_netcdf_open(const std::string &path) {
  quiet_hdf5_errors();
  const ClassicProblem classic = classic_problem(path);
  // Damage is tested before length, so a file with both problems is reported as Failure::format
  // and not as Failure::file.
  if (!classic.damage.empty())
    throw FormatError(Failure::format, path + ": damaged netCDF header: " + classic.damage);
  if (classic.truncated())
    throw FormatError(Failure::file, path + ": truncated: " + std::to_string(classic.size) +
                                         " bytes of " + std::to_string(classic.needed));
  const FileDescriptor f(path);
  if (f.fd < 0) return;  // netCDF-C's open then says why
  if (const std::string why = global_heap_problem(f.fd); !why.empty())
    throw FormatError(Failure::format, path + ": damaged netCDF-4 file: " + why);
}

}  // namespace metoz::formats

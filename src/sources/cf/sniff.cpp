// The kind of a file from its first bytes, never from its name.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/file_descriptor.hpp"
#include "sources/cf/formats.hpp"
#include "sources/cf/source_identity.hpp"
#include "sources/cf/zarr_store.hpp"

namespace metoz::formats {

namespace {

constexpr std::array<unsigned char, 4> kHdf4 = {0x0e, 0x03, 0x13, 0x01};
constexpr std::array<unsigned char, 8> kHdf5 = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};

// The length is compared first, so a file shorter than the magic gives false and bytes that were
// not read never count.
bool starts_with(const unsigned char *bytes, std::size_t n, const unsigned char *magic,
                 std::size_t m) {
  return n >= m && std::memcmp(bytes, magic, m) == 0;
}

// The HDF5 signature may stand at byte 0, 512, 1024, 2048, ... (a user block
// before it); returns its offset, or -1.
long long hdf5_signature(int fd, long long size) {
  // Offsets run 0, 512, 1024, 2048 and so on, while a whole signature still fits: a file of 519
  // bytes is tested only at 0, one of 520 also at 512.
  for (long long at = 0; at + 8 <= size; at = at == 0 ? 512 : at * 2) {
    unsigned char sig[8];
    // A failed or short read ends the search with the same -1 as a missing signature.
    if (::pread(fd, sig, sizeof sig, static_cast<off_t>(at)) != 8) return -1;
    if (std::memcmp(sig, kHdf5.data(), sizeof sig) == 0) return at;
  }
  return -1;
}

std::string first_bytes(const unsigned char *bytes, std::size_t n) {
  std::string text = "unknown content (first bytes";
  for (std::size_t i = 0; i < n && i < 8; ++i) {
    // Room for a space, two hex digits and the terminator; an unsigned char never needs more
    // digits. Bytes 50 4b give "unknown content (first bytes 50 4b)".
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02x", bytes[i]);
    text += hex;
  }
  return text + ")";
}

}  // namespace

// Failure to open or read throws, while readable content that matches nothing comes back as
// FileKind::unknown with a text describing it.
Sniffed sniff(const std::string &path) {
  // A Zarr store is a folder, known by its metadata files.
  if (!zarr_directory(path).empty()) return {FileKind::netcdf, "Zarr store"};
  if (path.rfind("file://", 0) == 0)
    throw Error(METOZ_ERR_FILE, path +
                                    ": names no Zarr store (a folder holding .zgroup, "
                                    ".zarray or .zmetadata)");
  // Without blocking, so that a FIFO is seen for what it is and not waited on.
  const FileDescriptor f(path, O_NONBLOCK);
  if (f.fd < 0) throw Error(METOZ_ERR_FILE, path + ": cannot be opened: " + std::strerror(errno));
  struct stat st {};
  // Examines the open descriptor, not the path, so the answer concerns the very file read below.
  if (::fstat(f.fd, &st) != 0)
    throw Error(METOZ_ERR_FILE, path + ": cannot be examined: " + std::strerror(errno));
  require_regular(path, st);

  unsigned char head[8] = {};
  const ssize_t got = ::pread(f.fd, head, sizeof head, 0);
  if (got < 0) throw Error(METOZ_ERR_FILE, path + ": cannot be read: " + std::strerror(errno));
  // May be less than 8 for a tiny file, so each test below checks n before it relies on the bytes.
  const auto n = static_cast<std::size_t>(got);
  if (n == 0) return {FileKind::unknown, "an empty file"};
  if (starts_with(head, n, kHdf4.data(), kHdf4.size())) return {FileKind::hdf4, "HDF4"};
  if (n >= 4 && std::memcmp(head, "CDF", 3) == 0) {
    switch (head[3]) {
      case 1:
        return {FileKind::netcdf, "netCDF classic (CDF-1)"};
      case 2:
        return {FileKind::netcdf, "netCDF classic with 64-bit offsets (CDF-2)"};
      case 5:
        return {FileKind::netcdf, "netCDF classic with 64-bit data (CDF-5)"};
      // Another version byte is not rejected here; it falls through to the later tests and
      // normally ends as unknown with its bytes shown.
      default:
        break;
    }
  }
  // Both GRIB editions keep the edition number in the eighth byte, hence the need for all 8.
  if (n >= 8 && std::memcmp(head, "GRIB", 4) == 0) {
    if (head[7] == 2) return {FileKind::grib2, "GRIB edition 2"};
    // Edition 1 shares the kind grib2; only the text tells the two apart.
    if (head[7] == 1) return {FileKind::grib2, "GRIB edition 1"};
    return {FileKind::unknown, "GRIB edition " + std::to_string(head[7]) + ", which is not read"};
  }
  // Comes last as the one test that may read further into the file, once per candidate offset.
  const long long at = hdf5_signature(f.fd, static_cast<long long>(st.st_size));
  if (at == 0) return {FileKind::netcdf, "netCDF-4/HDF5"};
  if (at > 0)
    return {FileKind::netcdf, "netCDF-4/HDF5 (signature at byte " + std::to_string(at) + ")"};
  return {FileKind::unknown, first_bytes(head, n)};
}

}  // namespace metoz::formats

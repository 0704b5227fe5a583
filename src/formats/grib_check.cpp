/*
 * Walks a file from message to message with plain reads: next_magic finds a "GRIB", the 16 bytes
 * there give the edition and total length, and that length locates both the closing "7777" and the
 * point where the search resumes. The first problem ends the walk.
 */
#include "formats/grib_check.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/file_descriptor.hpp"

namespace metoz::formats {

namespace {

constexpr uint64_t kSection0 = 16, kEnd = 4;

// The offset of the next "GRIB" at or after `from`, or -1.
long long next_magic(int fd, uint64_t from, uint64_t size) {
  std::vector<unsigned char> block(65536);
  while (from + 4 <= size) {
    const ssize_t got = ::pread(fd, block.data(), block.size(), static_cast<off_t>(from));
    if (got < 4) return -1;
    const auto n = static_cast<std::size_t>(got);
    for (std::size_t k = 0; k + 4 <= n; ++k) {
      if (std::memcmp(block.data() + k, "GRIB", 4) == 0) return static_cast<long long>(from + k);
    }
    // A full block of 65536 advances by 65533, so its last three bytes are read again; n is at
    // least 4, so the loop moves on.
    from += n - 3;  // a magic may straddle two blocks
  }
  return -1;
}

}  // namespace

std::string grib_framing_problem(const std::string &path) {
  const FileDescriptor f(path);
  struct stat st {};
  // An unopenable file passes; catalog_grib2 then reports it when its own fopen fails.
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0) return {};
  const auto size = static_cast<uint64_t>(st.st_size);
  for (long long at = next_magic(f.fd, 0, size); at >= 0;) {
    const auto start = static_cast<uint64_t>(at);
    const std::string where = "the message at byte " + std::to_string(start);
    unsigned char head[kSection0] = {};
    if (::pread(f.fd, head, sizeof head, at) != static_cast<ssize_t>(sizeof head))
      return where + " ends before its first section";
    if (head[7] != 2) return where + " is of GRIB edition " + std::to_string(head[7]);
    uint64_t length = 0;
    // Big-endian: final bytes 01 02 after zeros give 258.
    for (int k = 8; k < 16; ++k) length = length << 8 | head[k];
    if (length < kSection0 + kEnd) return where + " states a length too short for a message";
    // Subtracting avoids start + length, which a huge stated length could overflow.
    if (length > size - start) return where + " states a length beyond the end of the file";
    unsigned char end[kEnd] = {};
    if (::pread(f.fd, end, sizeof end, static_cast<off_t>(start + length - kEnd)) !=
            static_cast<ssize_t>(sizeof end) ||
        std::memcmp(end, "7777", 4) != 0)
      return where + " does not end with \"7777\" where its length says";
    // Resuming past the end keeps a "GRIB" inside the message's data from counting as a start.
    at = next_magic(f.fd, start + length, size);
  }
  return {};
}

}  // namespace metoz::formats

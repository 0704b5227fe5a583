#include "sources/cf/grib_check.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/file_descriptor.hpp"

namespace metoz::formats {

namespace {

constexpr uint64_t kSection0 = 16, kEnd = 4;
constexpr uint64_t kSection0Edition1 = 8;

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
    from += n - 3;  // a magic may straddle two blocks
  }
  return -1;
}

uint64_t be(const unsigned char *p, int n) {
  uint64_t v = 0;
  for (int k = 0; k < n; ++k) v = v << 8 | p[k];
  return v;
}

bool read_at(int fd, unsigned char *to, std::size_t n, uint64_t at) {
  return ::pread(fd, to, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
}

// What is wrong with the sections of the GRIB1 message of `length` bytes at
// `start`, or "".  Each section states its own length in its first three
// octets: the product section (at least 28 octets; octet 8 says whether a
// grid and a bitmap section follow), the grid section (at least 32), the
// bitmap section (at least 6) and the data section (at least 11), and all of
// them lie before the end marker.  A grid of Ni x Nj points (latitude/
// longitude or Gaussian) bounds the bits of the bitmap and of the values
// that ecCodes reads.
std::string edition1_problem(int fd, uint64_t start, uint64_t length, const std::string &where) {
  const uint64_t end = start + length - kEnd;
  uint64_t at = start + kSection0Edition1;
  unsigned char head[11] = {};
  const auto section = [&](const char *name, uint64_t least, uint64_t *len) -> std::string {
    if (at + 3 > end || !read_at(fd, head, 3, at))
      return where + " ends before its " + name + " section";
    *len = be(head, 3);
    if (*len < least)
      return where + " states a length of " + std::to_string(*len) + " for its " + name +
             " section, too short";
    if (*len > end - at) return where + " states a " + name + " section beyond its end";
    return {};
  };
  uint64_t product = 0;
  if (std::string why = section("product", 28, &product); !why.empty()) return why;
  unsigned char flags[8] = {};
  if (!read_at(fd, flags, sizeof flags, at)) return where + " ends before its product section";
  const bool has_grid = (flags[7] & 0x80) != 0, has_bitmap = (flags[7] & 0x40) != 0;
  at += product;
  uint64_t points = 0;
  if (has_grid) {
    uint64_t grid = 0;
    if (std::string why = section("grid", 32, &grid); !why.empty()) return why;
    unsigned char g[10] = {};
    if (!read_at(fd, g, sizeof g, at)) return where + " ends before its grid section";
    const unsigned type = g[5];
    const uint64_t ni = be(g + 6, 2), nj = be(g + 8, 2);
    // Regular grids (latitude/longitude 0, Gaussian 4) with both counts;
    // a reduced grid states Ni as missing and its rows in a list.
    if ((type == 0 || type == 4) && ni != 0xFFFF) points = ni * nj;
    at += grid;
  }
  if (has_bitmap) {
    uint64_t bitmap = 0;
    if (std::string why = section("bitmap", 6, &bitmap); !why.empty()) return why;
    if (!read_at(fd, head, 6, at)) return where + " ends before its bitmap section";
    const uint64_t bits = (bitmap - 6) * 8 - head[3];
    if (be(head + 4, 2) == 0 && points != 0 && bits < points)
      return where + " has a bitmap of " + std::to_string(bits) + " bits for " +
             std::to_string(points) + " grid points";
    at += bitmap;
  }
  uint64_t data = 0;
  if (std::string why = section("data", 11, &data); !why.empty()) return why;
  if (!read_at(fd, head, 11, at)) return where + " ends before its data section";
  const unsigned width = head[10];
  const uint64_t unused = head[3] & 0x0Fu;
  if (width > 64) return where + " states values of " + std::to_string(width) + " bits";
  // Simple packing of grid-point values (flag bits 1 and 2 clear): the
  // section holds its values' bits.
  if ((head[3] & 0xC0u) == 0 && width > 0 && points != 0 && !has_bitmap &&
      (data - 11) * 8 - std::min<uint64_t>(unused, (data - 11) * 8) < points * width)
    return where + " holds fewer values than its " + std::to_string(points) + " grid points";
  return {};
}

}  // namespace

std::string grib_framing_problem(const std::string &path) {
  const FileDescriptor f(path);
  struct stat st {};
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0) return {};
  const auto size = static_cast<uint64_t>(st.st_size);
  for (long long at = next_magic(f.fd, 0, size); at >= 0;) {
    const auto start = static_cast<uint64_t>(at);
    const std::string where = "the message at byte " + std::to_string(start);
    unsigned char head[kSection0] = {};
    if (!read_at(f.fd, head, kSection0Edition1, start))
      return where + " ends before its first section";
    uint64_t length = 0;
    if (head[7] == 1) {
      length = be(head + 4, 3);
      // ECMWF codes the lengths of messages over 8 MB in units of 120 octets
      // with the top bit set.
      if ((length & 0x800000u) != 0)
        return where + " states a length coded for messages over 8 MB, which is not read";
      if (length < kSection0Edition1 + 28 + 11 + kEnd)
        return where + " states a length too short for a message";
    } else if (head[7] == 2) {
      if (!read_at(f.fd, head, sizeof head, start)) return where + " ends before its first section";
      length = be(head + 8, 8);
      if (length < kSection0 + kEnd) return where + " states a length too short for a message";
    } else {
      return where + " is of GRIB edition " + std::to_string(head[7]);
    }
    if (length > size - start) return where + " states a length beyond the end of the file";
    unsigned char end[kEnd] = {};
    if (!read_at(f.fd, end, sizeof end, start + length - kEnd) || std::memcmp(end, "7777", 4) != 0)
      return where + " does not end with \"7777\" where its length says";
    if (head[7] == 1) {
      if (std::string why = edition1_problem(f.fd, start, length, where); !why.empty()) return why;
    }
    at = next_magic(f.fd, start + length, size);
  }
  return {};
}

}  // namespace metoz::formats

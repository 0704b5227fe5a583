/*
 * Looks for global heap collections in an HDF5 file and describes the first one whose sizes do not
 * fit. Both forms of global_heap_problem find the superblock to learn how wide lengths are, scan
 * for the signature, and leave the walk over the objects to heap_collection_problem. One works on
 * bytes in memory, the other reads an open descriptor in pieces with pread, which leaves the file
 * offset alone. An empty string means nothing to report, which includes a file without a usable
 * superblock or one whose status cannot be had.
 */
#include "common/heap_check.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace metoz {

namespace {

constexpr unsigned char kSignature[8] = {'G', 'C', 'O', 'L', 1, 0, 0, 0};
constexpr unsigned char kHdf5[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};

// 13 becomes 16 and 16 stays 16. A value within 7 of the 64-bit limit wraps round to 0, so callers
// bound n first.
uint64_t align8(uint64_t n) { return (n + 7) / 8 * 8; }

// Little-endian, of `bytes` bytes (HDF5 lengths of more than 8 bytes must
// fit in 8 to be sizes in a file).
bool little(const unsigned char *p, int bytes, uint64_t *v) {
  // Starts from the most significant byte, so the bytes 00 10 give 4096. Bytes beyond the eighth
  // must be zero, since x could not hold them.
  uint64_t x = 0;
  for (int k = bytes - 1; k >= 0; --k) {
    if (k >= 8) {
      if (p[k] != 0) return false;
      continue;
    }
    x = x << 8 | p[k];
  }
  *v = x;
  return true;
}

std::string at_byte(uint64_t offset, const std::string &what) {
  return "the global heap collection at byte " + std::to_string(offset) + " " + what;
}

std::string past_the_end(uint64_t size, uint64_t left) {
  return "is of " + std::to_string(size) + " bytes, past the end of the file (" +
         std::to_string(left) + " bytes on)";
}

// The superblock's offset: 0, 512, 1024, 2048, ... (a user block before
// it), or -1.
long long superblock_at(std::span<const unsigned char> file) {
  for (std::size_t at = 0; at + 8 <= file.size(); at = at == 0 ? 512 : at * 2)
    if (std::memcmp(file.data() + at, kHdf5, 8) == 0) return static_cast<long long>(at);
  return -1;
}

}  // namespace

int hdf5_length_size(std::span<const unsigned char> s) {
  // Sixteen bytes are asked for because the length size may sit at index 14.
  if (s.size() < 16 || std::memcmp(s.data(), kHdf5, 8) != 0) return 0;
  int size = 0;
  switch (s[8]) {
    case 0:
    case 1:
      size = s[14];
      break;
    case 2:
    case 3:
      size = s[10];
      break;
    default:
      return 0;
  }
  // Any other width counts as unreadable, and both scans then report nothing.
  return size == 2 || size == 4 || size == 8 || size == 16 || size == 32 ? size : 0;
}

bool is_heap_collection(std::span<const unsigned char> bytes) {
  return bytes.size() >= sizeof kSignature &&
         std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

std::string heap_collection_problem(std::span<const unsigned char> bytes, int length_size) {
  const auto L = static_cast<uint64_t>(length_size);
  // With 8-byte lengths both headers take 16 bytes; with 4-byte lengths the 12 bytes used are
  // padded to 16 as well.
  const uint64_t header = align8(8 + L), object_header = align8(8 + L);
  uint64_t size = 0;
  if (bytes.size() < 8 + L) return "ends before its size";
  if (!little(bytes.data() + 8, length_size, &size)) return "is of an impossible size";
  if (size < header) return "is of " + std::to_string(size) + " bytes, fewer than its header";
  // Must come before the walk, which reads object headers anywhere below size.
  if (size > bytes.size()) return past_the_end(size, bytes.size());
  uint64_t at = header;
  for (int n = 1; at < size; ++n) {
    // A tail too small for an object header is free space without one.
    if (size - at < object_header) break;
    const unsigned char *p = bytes.data() + at;
    const unsigned index = p[0] | p[1] << 8;
    uint64_t object = 0;
    if (!little(p + 8, length_size, &object))
      return "holds object " + std::to_string(n) + " of an impossible size";
    // The free-space object's size counts its header and is not padded.
    const uint64_t left = size - at;
    // The plain size is compared before the padded one, because padding a huge size could wrap to
    // a small number that seems to fit. In a collection of 4096 bytes, the first object at byte 16
    // has 4080 bytes left and may hold at most 4064 of data.
    const bool fits =
        index == 0 ? object >= object_header && object <= left
                   : object <= left - object_header && align8(object) <= left - object_header;
    if (!fits)
      return "of " + std::to_string(size) + " bytes holds object " + std::to_string(n) +
             " (index " + std::to_string(index) + ") of " + std::to_string(object) +
             " bytes at byte " + std::to_string(at) + ", which does not fit in it";
    // An object of 13 bytes moves the walk on by 16 + 16. The fit test makes each step at least
    // one object header long and keeps at from passing size, so the loop ends and size - at cannot
    // wrap.
    at += index == 0 ? object : object_header + align8(object);
  }
  return {};
}

std::string global_heap_problem(std::span<const unsigned char> file) {
  const long long sb = superblock_at(file);
  if (sb < 0) return {};
  const int length_size = hdf5_length_size(file.subspan(static_cast<std::size_t>(sb)));
  if (length_size == 0) return {};
  for (std::size_t at = 0; at + sizeof kSignature <= file.size(); ++at) {
    // The count stops at the last byte where a whole signature still fits.
    const auto *hit = static_cast<const unsigned char *>(
        std::memchr(file.data() + at, 'G', file.size() - at - sizeof kSignature + 1));
    if (hit == nullptr) break;
    // The scan resumes one byte after this hit, not after the collection, so a signature inside a
    // collection is examined too.
    at = static_cast<std::size_t>(hit - file.data());
    if (!is_heap_collection(file.subspan(at))) continue;
    if (std::string why = heap_collection_problem(file.subspan(at), length_size); !why.empty())
      return at_byte(at, why);
  }
  return {};
}

std::string global_heap_problem(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) return {};
  const auto file_size = static_cast<uint64_t>(st.st_size);
  std::vector<unsigned char> piece(1 << 20);
  // Repeats pread after a short read; a result below n means the end of the file or an error.
  auto read_at = [&](uint64_t offset, std::size_t n, unsigned char *into) {
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(fd, into + got, n - got, static_cast<off_t>(offset + got));
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    return got;
  };
  // The superblock and its length size.
  int length_size = 0;
  for (uint64_t at = 0; at + 8 <= file_size && length_size == 0; at = at == 0 ? 512 : at * 2) {
    // Zeroed so that a file of 8 to 15 bytes leaves the missing bytes at 0, which yields no length
    // size.
    unsigned char sb[16] = {};
    if (read_at(at, sizeof sb, sb) < 8) return {};
    if (std::memcmp(sb, kHdf5, 8) == 0) {
      length_size = hdf5_length_size(sb);
      if (length_size == 0) return {};
    }
  }
  if (length_size == 0) return {};
  // Pieces that overlap by a signature's length less one byte, so that no
  // signature is cut in two.
  const std::size_t overlap = sizeof kSignature - 1;
  std::vector<unsigned char> collection;
  for (uint64_t start = 0; start < file_size;) {
    const std::size_t n = read_at(start, piece.size(), piece.data());
    if (n < sizeof kSignature) break;
    for (std::size_t k = 0; k + sizeof kSignature <= n; ++k) {
      const auto *hit =
          static_cast<const unsigned char *>(std::memchr(piece.data() + k, 'G', n - k));
      if (hit == nullptr) break;
      k = static_cast<std::size_t>(hit - piece.data());
      // The subspan ends at n, so bytes left over from an earlier, longer piece are not matched. A
      // signature cut off at the end fails here and is seen whole in the next piece.
      if (!is_heap_collection(std::span(piece).subspan(k, n - k))) continue;
      const uint64_t at = start + k;
      // The header, then the whole collection when it lies in the file.
      const auto head_size = 8 + static_cast<std::size_t>(length_size);
      // Room for the widest length, 32 bytes, after the 8 bytes before it.
      unsigned char head[8 + 32] = {};
      uint64_t size = 0;
      std::string why;
      if (read_at(at, head_size, head) < head_size) {
        why = "ends before its size";
      } else if (!little(head + 8, length_size, &size)) {
        why = "is of an impossible size";
      } else if (size > file_size - at) {
        why = past_the_end(size, file_size - at);
      } else {
        // The size has been held against the rest of the file by now, which bounds this allocation
        // by the file's length.
        collection.resize(static_cast<std::size_t>(size));
        const std::size_t got = read_at(at, collection.size(), collection.data());
        // Only the bytes actually read are passed, so a file that shrinks meanwhile is reported as
        // too short.
        why = heap_collection_problem(std::span(collection.data(), got), length_size);
      }
      if (!why.empty()) return at_byte(at, why);
    }
    if (n < piece.size()) break;
    // A full piece of 1048576 bytes advances the start by 1048569.
    start += n - overlap;
  }
  return {};
}

}  // namespace metoz

#include "sources/cf/classic_check.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/file_descriptor.hpp"

namespace metoz::formats {

namespace {

constexpr uint32_t kDimensionTag = 0x0A, kVariableTag = 0x0B, kAttributeTag = 0x0C;

// Bytes of one value of each external type (NC_BYTE .. NC_UINT64).
int type_size(uint32_t type, int version) {
  static const int sizes[] = {0, 1, 1, 2, 4, 4, 8, 1, 2, 4, 8, 8};
  const uint32_t last = version == 5 ? 11 : 6;
  return type >= 1 && type <= last ? sizes[type] : 0;
}

// Big-endian reads through a window of the file, refusing to pass its end.
class Header {
 public:
  Header(int fd, uint64_t size, int version) : fd_(fd), size_(size), version_(version) {}

  bool u32(uint32_t *v) { return number(4, v); }
  // A count or length: 4 bytes, 8 in CDF-5.
  bool count(uint64_t *v) { return version_ == 5 ? number(8, v) : number(4, v); }
  // A variable's begin offset: 4 bytes in CDF-1, 8 in CDF-2 and CDF-5.
  bool offset(uint64_t *v) { return version_ == 1 ? number(4, v) : number(8, v); }
  bool vsize(uint64_t *v) { return version_ == 5 ? number(8, v) : number(4, v); }
  // Skips n bytes padded to a multiple of 4, if they are in the file.
  bool skip_padded(uint64_t n) {
    if (n > size_ - at_) return false;
    const uint64_t padded = (n + 3) / 4 * 4;
    if (padded > size_ - at_) return false;
    at_ += padded;
    return true;
  }
  uint64_t left() const { return size_ - at_; }
  int version() const { return version_; }

 private:
  template <class T>
  bool number(int bytes, T *v) {
    if (static_cast<uint64_t>(bytes) > size_ - at_) return false;
    unsigned char b[8];
    if (::pread(fd_, b, static_cast<size_t>(bytes), static_cast<off_t>(at_)) != bytes) return false;
    at_ += static_cast<uint64_t>(bytes);
    uint64_t x = 0;
    for (int k = 0; k < bytes; ++k) x = x << 8 | b[k];
    *v = static_cast<T>(x);
    return true;
  }

  int fd_;
  uint64_t size_;
  int version_;
  uint64_t at_ = 4;  // past the magic
};

bool name(Header &h) {
  uint64_t n = 0;
  return h.count(&n) && n <= 256 * 1024 && h.skip_padded(n);
}

// A list header: ABSENT (two zeros) or the tag and a count; each element
// takes at least `least` bytes, so that a count the file cannot hold fails.
bool list(Header &h, uint32_t tag, uint64_t least, uint64_t *n) {
  uint32_t t = 0;
  if (!h.u32(&t) || !h.count(n)) return false;
  if (t == 0) return *n == 0;
  return t == tag && *n <= h.left() / least;
}

bool attributes(Header &h) {
  uint64_t n = 0;
  if (!list(h, kAttributeTag, 12, &n)) return false;
  for (uint64_t k = 0; k < n; ++k) {
    uint32_t type = 0;
    uint64_t len = 0;
    if (!name(h) || !h.u32(&type) || !h.count(&len)) return false;
    const int size = type_size(type, h.version());
    if (size == 0 || len > h.left() / static_cast<uint64_t>(size) ||
        !h.skip_padded(len * static_cast<uint64_t>(size)))
      return false;
  }
  return true;
}

// The record count of a header; 0 for the all-ones count of a file being
// streamed, whose records the header does not tell.
uint64_t records_of(uint64_t count) {
  return count == 0xFFFFFFFFu || count == ~uint64_t{0} ? 0 : count;
}

bool times(uint64_t *product, uint64_t factor) {
  if (factor != 0 && *product > ~uint64_t{0} / factor) return false;
  *product *= factor;
  return true;
}

// Where the data of one variable starts, and its bytes (of one record for a
// record variable).
struct Stored {
  uint64_t begin = 0, bytes = 0;
  bool record = false;
};

// The end of the last byte of data the header places: each fixed variable
// ends at its begin plus its bytes; the records follow one another by the
// record size, the sum of the record variables' bytes each padded to 4
// (unpadded when only one record variable holds data), and the last record
// ends where its last variable's bytes end.
bool needed_size(const std::vector<Stored> &stored, uint64_t records, uint64_t *needed) {
  uint64_t record_size = 0, last_padded = 0, last_bytes = 0;
  for (const Stored &s : stored) {
    if (!s.record) continue;
    last_bytes = s.bytes;
    last_padded = (s.bytes + 3) / 4 * 4;
    if (last_padded < s.bytes || record_size > ~uint64_t{0} - last_padded) return false;
    record_size += last_padded;
  }
  if (record_size == last_padded) record_size = last_bytes;
  *needed = 0;
  for (const Stored &s : stored) {
    if (s.bytes == 0 || (s.record && records == 0)) continue;
    uint64_t span = 0;
    if (s.record) {
      span = records - 1;
      if (!times(&span, record_size)) return false;
    }
    if (s.begin > ~uint64_t{0} - span || s.begin + span > ~uint64_t{0} - s.bytes) return false;
    *needed = std::max(*needed, s.begin + span + s.bytes);
  }
  return true;
}

}  // namespace

ClassicProblem classic_problem(const std::string &path) {
  const FileDescriptor f(path);
  struct stat st {};
  unsigned char magic[4] = {};
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || ::pread(f.fd, magic, 4, 0) != 4 ||
      std::memcmp(magic, "CDF", 3) != 0)
    return {};
  const int version = magic[3];
  if (version != 1 && version != 2 && version != 5) return {};
  Header h(f.fd, static_cast<uint64_t>(st.st_size), version);

  uint64_t records = 0, ndims = 0, nvars = 0;
  if (!h.count(&records)) return {"the header ends before its record count"};
  if (!list(h, kDimensionTag, 8, &ndims))
    return {"its list of dimensions does not fit in the file"};
  std::vector<uint64_t> lengths;
  for (uint64_t k = 0; k < ndims; ++k) {
    uint64_t len = 0;
    if (!name(h) || !h.count(&len)) return {"a dimension does not fit in the file"};
    lengths.push_back(len);
  }
  if (!attributes(h)) return {"its global attributes do not fit in the file"};
  if (!list(h, kVariableTag, 24, &nvars)) return {"its list of variables does not fit in the file"};
  std::vector<Stored> stored;
  for (uint64_t k = 0; k < nvars; ++k) {
    uint64_t rank = 0, vsize = 0, begin = 0;
    uint32_t type = 0;
    if (!name(h) || !h.count(&rank) || rank > 1024 || rank > h.left() / 4)
      return {"a variable does not fit in the file"};
    Stored s;
    s.bytes = 1;
    for (uint64_t d = 0; d < rank; ++d) {
      uint64_t id = 0;
      if (!h.count(&id)) return {"a variable does not fit in the file"};
      if (id >= ndims) return {"a variable names a dimension that does not exist"};
      // The record dimension (length 0) comes first and is counted by the
      // records; any other dimension of length 0 leaves nothing stored.
      if (d == 0 && lengths[id] == 0) {
        s.record = true;
        continue;
      }
      if (!times(&s.bytes, lengths[id])) return {"a variable is larger than any file"};
    }
    if (!attributes(h)) return {"the attributes of a variable do not fit in the file"};
    if (!h.u32(&type) || type_size(type, version) == 0)
      return {"a variable is of a type that does not exist"};
    if (!times(&s.bytes, static_cast<uint64_t>(type_size(type, version))))
      return {"a variable is larger than any file"};
    if (!h.vsize(&vsize) || !h.offset(&begin)) return {"a variable does not fit in the file"};
    s.begin = begin;
    stored.push_back(s);
  }
  ClassicProblem p;
  p.size = static_cast<uint64_t>(st.st_size);
  if (!needed_size(stored, records_of(records), &p.needed))
    return {"its variables lie beyond any file"};
  if (p.needed <= p.size) p.needed = p.size = 0;
  return p;
}

}  // namespace metoz::formats

// check_file: the structure of a file, which openHDF makes sure of before
// HDF4 sees it.
#include "sources/hdf4/structure_check.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "mfhdf.h"

namespace metoz::hdf {
namespace {

uint32_t big_endian(const unsigned char *b, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | b[i];
  return v;
}

// A member of a data-set group without an element, written by the
// scientific-data interface as a marker.
constexpr uint32_t kSdMarkerTag = 721;

// A tag with this bit (and not the user-tag bit) marks a special element:
// stored in linked blocks, externally, compressed, chunked.
bool is_special(uint32_t tag) { return (tag & 0xC000u) == 0x4000u; }

// An element's tag without the special bit, with its reference: the key by
// which HDF4 looks it up.
uint32_t element_key(uint32_t tag, uint32_t ref) {
  return ((is_special(tag) ? tag & ~0x4000u : tag) << 16) | ref;
}

// The records that HDF4 parses itself while it opens a file; they are never
// stored as special elements.
bool is_record_tag(uint32_t tag) {
  return tag == DFTAG_VG || tag == DFTAG_VH || tag == DFTAG_SDD || tag == DFTAG_NT ||
         tag == DFTAG_NDG || tag == DFTAG_SDG || tag == DFTAG_VERSION;
}

const char *record_name(uint32_t tag) {
  switch (tag) {
    case DFTAG_VG:
      return "Vgroup";
    case DFTAG_VH:
      return "Vdata header";
    case DFTAG_NT:
      return "number type";
    case DFTAG_SDD:
      return "dimension record";
    default:
      return "data-set group";
  }
}

// Whether the counted parts of a Vgroup or a Vdata header fit the element.
// HDF4 reads as far as the counts say, past the element and its buffer when
// they are damaged.  Vgroup: member count, member tags and references, name,
// class.  Vdata header: interlace, record count, record size, field count,
// four words per field, field names, name, class.  Both end with the
// extension tag and reference, the version and a continuation word.
bool counts_fit(uint32_t tag, const std::vector<unsigned char> &e) {
  const std::size_t size = e.size();
  std::size_t at = 0;
  auto text = [&]() {  // a 16-bit length and that many characters
    if (at + 2 > size) return false;
    at += 2 + big_endian(&e[at], 2);
    return at <= size;
  };
  if (tag == DFTAG_VG) {
    if (size < 2) return false;
    at = 2 + 4 * static_cast<std::size_t>(big_endian(&e[0], 2));
    if (at > size || !text() || !text()) return false;
  } else {
    if (size < 10) return false;
    const auto fields = static_cast<int16_t>(big_endian(&e[8], 2));
    if (fields < 0) return false;
    at = 10 + 8 * static_cast<std::size_t>(fields);
    if (at > size) return false;
    for (int f = 0; f < fields; ++f) {
      if (!text()) return false;
    }
    if (!text() || !text()) return false;
  }
  return at + 8 <= size;
}

// The class of a Vgroup whose counts fit.
std::string_view vgroup_class(const std::vector<unsigned char> &e) {
  std::size_t at = 2 + 4 * static_cast<std::size_t>(big_endian(&e[0], 2));
  at += 2 + big_endian(&e[at], 2);
  const std::size_t length = big_endian(&e[at], 2);
  return {reinterpret_cast<const char *>(&e[at + 2]), length};
}

// Whether a record that the scientific-data interface of HDF4 reads while it
// opens a file is whole.  Its own Vgroups (classes "CDF0.0", "Var0.0",
// "Dim0.0", "UDim0.0") list only its kinds of objects, each once, and those
// exist; the data-set groups list only data-set objects, and those that carry
// data exist; a Vdata header's fields have known number types, orders of at
// least one and sizes that add up to the record size; number types are known
// and four bytes long, of version 1; and dimension records have sizes of zero or more and
// name number types.  Counts must already fit (counts_fit) for Vgroups and
// Vdata headers.
bool record_valid(uint32_t tag, const std::vector<unsigned char> &e,
                  const std::vector<uint32_t> &keys) {
  auto exists = [&](uint32_t t, uint32_t r) {
    return std::binary_search(keys.begin(), keys.end(), element_key(t, r));
  };
  switch (tag) {
    case DFTAG_VG: {
      const std::string_view cls = vgroup_class(e);
      if (cls != "CDF0.0" && cls != "Var0.0" && cls != "Dim0.0" && cls != "UDim0.0") return true;
      const std::size_t n = big_endian(&e[0], 2);
      std::vector<uint32_t> members;
      for (std::size_t k = 0; k < n; ++k) {
        const uint32_t t = big_endian(&e[2 + 2 * k], 2);
        if (t != DFTAG_VG && t != DFTAG_VH && t != DFTAG_NDG && t != DFTAG_SD && t != DFTAG_NT &&
            t != DFTAG_SDD)
          return false;
        const uint32_t r = big_endian(&e[2 + 2 * n + 2 * k], 2);
        if (!exists(t, r)) return false;
        members.push_back(element_key(t, r));
      }
      // An object listed twice sends the dimension reader round in a loop.
      std::sort(members.begin(), members.end());
      return std::adjacent_find(members.begin(), members.end()) == members.end();
    }
    case DFTAG_VH: {
      const auto records = static_cast<int32_t>(big_endian(&e[2], 4));
      const std::size_t record_size = big_endian(&e[6], 2);
      const std::size_t fields = big_endian(&e[8], 2);
      std::size_t sum = 0;
      for (std::size_t f = 0; f < fields; ++f) {
        const int32_t type_size = DFKNTsize(static_cast<int32_t>(big_endian(&e[10 + 2 * f], 2)));
        const std::size_t size = big_endian(&e[10 + 2 * (fields + f)], 2);
        const std::size_t order = big_endian(&e[10 + 2 * (3 * fields + f)], 2);
        if (type_size <= 0 || order == 0 || size != order * static_cast<std::size_t>(type_size))
          return false;
        sum += size;
      }
      return records >= 0 && sum == record_size;
    }
    case DFTAG_NDG:
    case DFTAG_SDG: {
      if (e.size() % 4 != 0) return false;
      for (std::size_t at = 0; at < e.size(); at += 4) {
        const uint32_t t = big_endian(&e[at], 2);
        const bool carries_data =
            t == DFTAG_NT || (t >= DFTAG_SDD && t <= DFTAG_SDT) || t == DFTAG_CAL || t == DFTAG_FV;
        const bool known = carries_data || t == DFTAG_SDG || t == DFTAG_SDLNK || t == DFTAG_NDG ||
                           t == kSdMarkerTag || t == DFTAG_SDRAG || t == DFTAG_EREQ ||
                           t == DFTAG_BREQ;
        if (!known || (carries_data && !exists(t, big_endian(&e[at + 2], 2)))) return false;
      }
      return true;
    }
    case DFTAG_NT: {
      // Version, type code, width in bits, class: four bytes, which the
      // data-set reader copies into a buffer of four on its stack.  HDF4
      // writes version 1 only; with another, and a dimension Vdata without
      // its records, the data-set reader freed a buffer twice.
      if (e.size() != 4 || e[0] != DFNT_VERSION) return false;
      const int32_t size = DFKNTsize(static_cast<int32_t>(e[1]));
      return size > 0 && 8 * size == e[2];
    }
    default: {
      // Dimension record: rank, the sizes, then the number type of the data
      // and of each dimension's scale as (tag, reference) pairs.
      if (e.size() < 2) return false;
      const std::size_t rank = big_endian(&e[0], 2);
      std::size_t at = 2 + 4 * rank;
      if (at + 4 * (rank + 1) > e.size()) return false;
      for (std::size_t k = 0; k < rank; ++k) {
        if (static_cast<int32_t>(big_endian(&e[2 + 4 * k], 4)) < 0) return false;
      }
      for (std::size_t k = 0; k <= rank; ++k, at += 4) {
        const uint32_t nt_tag = big_endian(&e[at], 2);
        if (nt_tag != DFTAG_NT || !exists(nt_tag, big_endian(&e[at + 2], 2))) return false;
      }
      return true;
    }
  }
}

// Reads through the descriptor that was checked, never by name again.
struct Reader {
  int fd;
  bool read(int64_t at, void *to, std::size_t n) const {
    return ::pread(fd, to, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
  }
};

// The room into which HDF4 copies the version element (tag 30) while it
// opens a file: major, minor and release numbers and an 80-byte text
// (LIBVER_LEN of its hfile.h).  It copies the whole element, so a longer one
// overruns its stack.
constexpr int32_t kVersionRoom = 92;

}  // namespace

FileCheck check_file(const OpenedFile &opened, char *why, std::size_t why_size) {
  if (!opened.regular()) return FileCheck::kUnreadable;
  const Reader file{opened.fd()};
  const struct stat &st = opened.status();
  unsigned char magic[4] = {};
  const std::size_t have = st.st_size < 4 ? static_cast<std::size_t>(st.st_size) : 4;
  if (have > 0 && !file.read(0, magic, have)) return FileCheck::kUnreadable;
  // "CDF" and version 1: the only kind of netCDF file that the
  // scientific-data interface of HDF4 parses (it refuses the others at once).
  if (have == 4 && big_endian(magic, 4) == 0x43444601u) return FileCheck::kNetcdf;
  if (have < 4 || big_endian(magic, 4) != 0x0e031301u) return FileCheck::kNotHdf4;
  const int64_t size = st.st_size;

  // The table of contents: a chain of blocks after the signature, each a
  // 16-bit count and the 32-bit offset of the next block, then per element
  // a 16-bit tag and reference and a 32-bit offset and length (big-endian).
  struct Element {
    uint32_t tag, ref;
    int32_t offset, length;
  };
  std::vector<Element> records;                      // the records that HDF4 parses, checked below
  std::vector<uint32_t> keys;                        // every element's lookup key
  std::vector<std::pair<uint32_t, int32_t>> stored;  // Vdata records: reference, length
  std::vector<uint32_t> stored_special;  // Vdata records stored as special elements: references
  std::vector<int32_t> specials;         // offsets of the special elements
  std::vector<unsigned char> table;
  std::vector<int64_t> blocks;  // the offsets of the blocks read so far
  int64_t block = 4;
  while (block != 0) {
    if (std::find(blocks.begin(), blocks.end(), block) != blocks.end()) {
      std::snprintf(why, why_size, "its table of contents comes back to byte %lld",
                    static_cast<long long>(block));
      return FileCheck::kDamaged;
    }
    blocks.push_back(block);
    unsigned char head[6];
    if (block < 4 || block + 6 > size || !file.read(block, head, 6)) {
      std::snprintf(why, why_size,
                    "its table of contents runs past the end of the file at byte %lld",
                    static_cast<long long>(block));
      return FileCheck::kDamaged;
    }
    const auto count = static_cast<int16_t>(big_endian(head, 2));
    const auto next = static_cast<int32_t>(big_endian(head + 2, 4));
    if (count < 0 || block + 6 + 12 * static_cast<int64_t>(count) > size) {
      std::snprintf(why, why_size,
                    "its table of contents at byte %lld lists %d elements, past the "
                    "end of the file (%lld bytes)",
                    static_cast<long long>(block), count, static_cast<long long>(size));
      return FileCheck::kDamaged;
    }
    table.resize(12 * static_cast<std::size_t>(count));
    if (!file.read(block + 6, table.data(), table.size())) return FileCheck::kUnreadable;
    for (int i = 0; i < count; ++i) {
      const unsigned char *dd = &table[12 * static_cast<std::size_t>(i)];
      const uint32_t tag = big_endian(dd, 2);
      const uint32_t ref = big_endian(dd + 2, 2);
      const auto offset = static_cast<int32_t>(big_endian(dd + 4, 4));
      const auto length = static_cast<int32_t>(big_endian(dd + 8, 4));
      if (tag == DFTAG_NULL || length == 0 || (offset == -1 && length == -1)) continue;
      if (offset < 0 || length < 0 || static_cast<int64_t>(offset) + length > size) {
        std::snprintf(why, why_size,
                      "element %d of tag %u claims bytes %d to %lld of a file of "
                      "%lld bytes",
                      i, tag, offset, static_cast<long long>(offset) + length,
                      static_cast<long long>(size));
        return FileCheck::kDamaged;
      }
      if (tag == DFTAG_VERSION && length > kVersionRoom) {
        std::snprintf(why, why_size,
                      "its version element at byte %d holds %d bytes, more than "
                      "the %d that HDF4 reads it into",
                      offset, length, kVersionRoom);
        return FileCheck::kDamaged;
      }
      if (is_special(tag)) {
        if (is_record_tag(tag & ~0x4000u) || length < 2) {
          std::snprintf(why, why_size, "element %d of tag %u is not a valid special element", i,
                        tag);
          return FileCheck::kDamaged;
        }
        specials.push_back(offset);
      }
      keys.push_back(element_key(tag, ref));
      if (tag == DFTAG_VG || tag == DFTAG_VH || tag == DFTAG_SDD || tag == DFTAG_NT ||
          tag == DFTAG_NDG || tag == DFTAG_SDG)
        records.push_back({tag, ref, offset, length});
      if (tag == DFTAG_VS) stored.emplace_back(ref, length);
      if (tag == (DFTAG_VS | 0x4000u)) stored_special.push_back(ref);
    }
    block = next;
  }

  // A special element starts with its kind: linked blocks, external,
  // compressed, variable linked blocks, chunked, buffered, compressed raster.
  for (const int32_t offset : specials) {
    unsigned char kind[2];
    if (!file.read(offset, kind, 2)) return FileCheck::kUnreadable;
    const uint32_t k = big_endian(kind, 2);
    if (k < SPECIAL_LINKED || k > SPECIAL_COMPRAS) {
      std::snprintf(why, why_size, "the special element at byte %d is of unknown kind %u", offset,
                    k);
      return FileCheck::kDamaged;
    }
  }

  std::sort(keys.begin(), keys.end());
  std::sort(stored.begin(), stored.end());
  std::sort(stored_special.begin(), stored_special.end());
  std::vector<unsigned char> e;
  for (const Element &r : records) {
    e.resize(static_cast<std::size_t>(r.length));
    if (!file.read(r.offset, e.data(), e.size())) return FileCheck::kUnreadable;
    if ((r.tag == DFTAG_VG || r.tag == DFTAG_VH) && !counts_fit(r.tag, e)) {
      std::snprintf(why, why_size, "the %s at byte %d counts more than its %d bytes hold",
                    record_name(r.tag), r.offset, r.length);
      return FileCheck::kDamaged;
    }
    if (!record_valid(r.tag, e, keys)) {
      std::snprintf(why, why_size,
                    "the %s at byte %d is not valid or names an object that the "
                    "file does not hold",
                    record_name(r.tag), r.offset);
      return FileCheck::kDamaged;
    }
    if (r.tag == DFTAG_VH) {
      // The records of a Vdata hold what its header counts.
      const int64_t want = static_cast<int64_t>(big_endian(&e[2], 4)) * big_endian(&e[6], 2);
      const auto at =
          std::lower_bound(stored.begin(), stored.end(), std::make_pair(r.ref, INT32_MIN));
      const bool has_records = at != stored.end() && at->first == r.ref;
      if (has_records && at->second < want) {
        std::snprintf(why, why_size,
                      "the Vdata of the header at byte %d holds %d bytes of the %lld "
                      "that the header counts",
                      r.offset, at->second, static_cast<long long>(want));
        return FileCheck::kDamaged;
      }
      // (Records stored as a special element, in linked blocks for instance,
      // are not measured.)
      if (!has_records && want > 0 &&
          !std::binary_search(stored_special.begin(), stored_special.end(), r.ref)) {
        std::snprintf(why, why_size,
                      "the Vdata of the header at byte %d has no records, where the "
                      "header counts %lld bytes",
                      r.offset, static_cast<long long>(want));
        return FileCheck::kDamaged;
      }
    }
  }
  return FileCheck::kIntact;
}

}  // namespace metoz::hdf

// Writes the seed corpora of the fuzz targets, at run time, with the fixture
// writers (no seed is kept in the repository):
//
//   fuzz_seeds <corpus root>
//
// creates <root>/hdf_file, <root>/corr_file, <root>/request and <root>/formats.  The layouts
// of the inputs are described at the top of each target's source.
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "files.hpp"
#include "metoz.h"
#include "nc_writer.hpp"
#include "seeds_formats.hpp"
#include "temp_dir.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

// A path that cannot be opened yields an empty vector rather than an error, so the result is the
// bytes of the file or nothing. Binary mode keeps every byte as stored.
Bytes slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Raised once per file by put and printed by main at the end. A name written twice counts twice
// although one file remains.
int written = 0;

// Any failure to open or write ends the whole program with status 1, leaving the seeds written so
// far in place. An existing file of the same name is overwritten, so names within a directory have
// to differ. The directory must exist already; main creates it.
void put(const std::string &dir, const std::string &name, const Bytes &bytes) {
  std::FILE *f = std::fopen((dir + "/" + name).c_str(), "wb");
  // An empty seed is legal and gives a file of length 0. The size test skips fwrite then, since
  // data() of an empty vector may be null.
  if (f == nullptr ||
      (bytes.size() != 0 && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())) {
    std::fprintf(stderr, "fuzz_seeds: cannot write %s/%s\n", dir.c_str(), name.c_str());
    std::exit(1);
  }
  std::fclose(f);
  ++written;
}

// The steering goes behind the file image, so an image of any length, even an empty one, still
// carries its four bytes at known distances from the end. put_file relies on this when it rewrites
// s2 at size - 2.
Bytes with_steering(Bytes b, uint8_t s0, uint8_t s1, uint8_t s2, uint8_t s3) {
  b.insert(b.end(), {s0, s1, s2, s3});
  return b;
}

// An ancillary file seed once for each group of entry points (the third
// steering byte: position + 3 x group).
void put_file(const std::string &dir, const std::string &name, const Bytes &steered) {
  static const char *const groups[4] = {"_direct", "_pairs", "_clim_request", "_nrt_request"};
  for (int g = 0; g < 4; ++g) {
    Bytes b = steered;
    // The remainder keeps the position and 3 x g selects the group: position 2 becomes 2, 5, 8 and
    // 11 in the four copies. The callers' other three steering bytes stay as they are.
    b[b.size() - 2] = static_cast<uint8_t>(b[b.size() - 2] % 3 + 3 * g);
    put(dir, name + groups[g], b);
  }
}

// ---- HDF4 ancillary files ------------------------------------------------

uint32_t be(const Bytes &b, std::size_t at, int n) {
  // Big-endian read of n bytes, at most 4 for the result to hold them all: the bytes 00 1e give
  // 30. There is no bounds check here, so the caller makes sure that at + n lies within b.
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}
// Counterpart of be: the lowest byte is stored last and v is shifted down on the way to the front.
// With n = 4, 200 becomes 00 00 00 c8. Bits beyond n bytes are dropped.
void set_be(Bytes &b, std::size_t at, int n, uint32_t v) {
  for (int i = n - 1; i >= 0; --i, v >>= 8)
    b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v);
}

// The table-of-contents entry (tag, reference, offset, length) of the first
// element of tag, or 0.
std::size_t entry_of(const Bytes &b, uint32_t tag) {
  // The first block follows the 4-byte signature. Each block has a 6-byte header, a 2-byte entry
  // count and the 4-byte offset of the next block, and then entries of 12 bytes. An offset of 0
  // ends the chain.
  for (std::size_t block = 4; block != 0 && block + 6 <= b.size();) {
    const std::size_t count = be(b, block, 2);
    // Entry i ends at block + 18 + 12 x i (6 of header and 12 for each entry up to it), so this
    // bound keeps the reads inside the file even if the count is too large.
    for (std::size_t i = 0; i < count && block + 18 + 12 * i <= b.size(); ++i) {
      if (be(b, block + 6 + 12 * i, 2) == tag) return block + 6 + 12 * i;
    }
    block = be(b, block + 2, 4);
  }
  // 0 cannot be mistaken for a found entry, because the earliest possible one is at 4 + 6 = 10.
  return 0;
}

// The file with its version element (tag 30) claiming length bytes, moved to
// offset at (0: where it is); HDF4 copies the element into 92 bytes of its
// stack.
Bytes with_version_length(Bytes b, uint32_t length, uint32_t at = 0) {
  // Within an entry the tag takes bytes 0-1, the reference 2-3, the offset 4-7 and the length
  // 8-11, hence the + 4 and + 8 below. Only the directory entry changes; the element's bytes and
  // the size of the file stay the same.
  const std::size_t entry = entry_of(b, 30);
  // Without the element there is nothing to alter, and an undamaged file would be stored under a
  // name that promises damage, so the program stops.
  if (entry == 0) {
    std::fprintf(stderr, "fuzz_seeds: no version element\n");
    std::exit(1);
  }
  if (at != 0) set_be(b, entry + 4, 4, at);
  set_be(b, entry + 8, 4, length);
  return b;
}

// The rows run from -90 to -90 + 4 x 45 = 90, both poles included. The columns run from -180 to
// -180 + 5 x 60 = 120, so the meridian at 180 is not repeated.
const fixture::Geometry kGrid{45.0f, 60.0f, -90.0f, -180.0f};  // 5 x 6, global

// A plane in row and column with its own base and slopes for each parameter. t is the month in a
// climatology and the constant 1 in an analysis; some parameters ignore it. Ozone at t = 1, r = 2,
// c = 3 is 280 + 8 + 9 + 1 = 298.
double smooth(int parm, int t, int r, int c) {
  switch (parm) {
    case METOZ_Z_WIND:
      return -5.0 + r + 0.5 * c + t;
    case METOZ_M_WIND:
      return 5.0 - r + 0.25 * c;
    case METOZ_PRESS:
      return 1000.0 + 2.0 * r + c + t;
    case METOZ_P_WATER:
      return 20.0 + 3.0 * r + c;
    case METOZ_OZONE:
      return 280.0 + 4.0 * r + 3.0 * c + t;
    default:
      return 50.0 + r + c;
  }
}

// nlat and nlon have to agree with kGrid; a caller that changes one of them changes the step too.
// The months given decide which ones the file holds.
fixture::ClimOptions clim_options(std::vector<int> months) {
  fixture::ClimOptions o;
  o.nlat = 5;
  o.nlon = 6;
  o.geom = kGrid;
  o.months = std::move(months);
  o.value = [](int parm, int month, int r, int c) { return smooth(parm, month, r, c); };
  return o;
}

// The analysis counterpart of clim_options, on the same grid. Start and end are the same instant,
// 06:00 on day 75 of 2024; callers that need a span of time set the fields afterwards.
fixture::NrtOptions nrt_options(std::vector<int> parms) {
  fixture::NrtOptions o;
  o.nlat = 5;
  o.nlon = 6;
  o.geom = kGrid;
  o.start_year = o.end_year = 2024;
  o.start_day = o.end_day = 75;
  o.start_msec = o.end_msec = 6 * 3600 * 1000;
  o.parms = std::move(parms);
  o.value = [](int parm, int r, int c) { return smooth(parm, 1, r, c); };
  // The value 20 falls on the six points where r + c is 0 or 5, such as (0, 0) and (2, 3), and the
  // other 24 points get 0. Good and flagged points are therefore mixed within one field.
  o.qc = [](int, int r, int c) { return static_cast<uint8_t>((r + c) % 5 == 0 ? 20 : 0); };
  // The same name as a group of valid_correction, so the two kinds of file refer to one
  // instrument.
  o.data_source = "AURAOMI";
  return o;
}

// Turns a layout into the bytes of a file by writing it and reading it back. All calls share the
// one path seed.hdf, so each file is read before the next call replaces it. The TempDir is held by
// reference and has to outlive this object.
struct Hdf {
  const fixture::TempDir &tmp;
  Bytes bytes(const fixture::Hdf4Layout &layout) const {
    const std::string path = tmp.path("seed.hdf");
    fixture::write_hdf4(path, layout);
    return slurp(path);
  }
};

// Replaces the named data set (every copy of it) by one of another shape or
// number type, written or not.
void reshape(fixture::Hdf4Layout &layout, const std::string &name, int32_t nt,
             std::vector<int32_t> dims, bool write) {
  // The loop goes on after a match because a climatology holds the same name once per month. A
  // name that is not found changes nothing.
  for (fixture::Dataset &d : layout.datasets) {
    if (d.name != name) continue;
    d.nt = nt;
    d.dims = dims;
    // The old contents belong to the old shape and must go. If write is false they stay empty, so
    // a 5000 x 5000 grid is declared without building its 100 million bytes.
    d.bytes.clear();
    if (write) {
      std::size_t n = 1;
      for (int32_t x : dims) n *= static_cast<std::size_t>(x);
      // The element size has to follow nt, or the contents would not fill the shape: 5 and 24 take
      // four bytes, 6 eight, 22 two, and anything else is treated as one.
      const int width = nt == 5 || nt == 24 ? 4 : nt == 6 ? 8 : nt == 22 ? 2 : 1;
      // The fill byte gives ordinary values at each width: a float of 0x41414141 is about 12.08
      // and a 16-bit integer of 0x4141 is 16705.
      d.bytes.assign(n * static_cast<std::size_t>(width), 0x41);
    }
  }
}

// The two valid files, clim and nrt, are built once; the damaged variants below start from copies
// of their layouts or bytes. Variants within one block often build on each other, so the order of
// the steps there decides what a seed contains.
void hdf_seeds(const std::string &dir, const fixture::TempDir &tmp) {
  const Hdf hdf{tmp};
  // Steering: parm, month (% 12 + 1), position, options.
  const auto clim = fixture::climatology_layout(clim_options({1, 3, 12}));
  const Bytes clim_bytes = hdf.bytes(clim);
  put_file(dir, "clim_press_march", with_steering(clim_bytes, 2, 2, 0, 0));
  // Month byte 0 means 0 % 12 + 1 = 1, January; the byte 2 of the seed before means March. Both
  // months are in the list {1, 3, 12}.
  put_file(dir, "clim_ozone_january", with_steering(clim_bytes, 4, 0, 0, 0));
  put_file(dir, "clim_all_months_rel_hum",
           with_steering(hdf.bytes(fixture::climatology_layout(
                             clim_options({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}))),
                         5, 6, 1, 0));

  const auto nrt = fixture::nrt_layout(nrt_options({0, 1, 2, 3, 4, 5}));
  const Bytes nrt_bytes = hdf.bytes(nrt);
  put_file(dir, "nrt_z_wind_first", with_steering(nrt_bytes, 0, 2, 0, 0));
  put_file(dir, "nrt_p_water_last", with_steering(nrt_bytes, 3, 2, 2, 4));
  put_file(dir, "nrt_ozone_corrected", with_steering(nrt_bytes, 4, 2, 1, 2));
  {
    // Twice the columns need half the step to stay global: 12 x 30 = 360 degrees. The times span a
    // whole day, from 0 to its last millisecond, instead of one instant.
    auto o = nrt_options({4});
    o.nlon = 12;
    o.geom.lon_step = 30.0f;
    o.start_day = 75;
    o.end_day = 75;
    o.start_msec = 0;
    o.end_msec = 86399999;
    put_file(dir, "omi_ozone_12_longitudes",
             with_steering(hdf.bytes(fixture::nrt_layout(o)), 4, 2, 1, 3));
  }

  // Truncations of both kinds at several offsets.
  for (double frac : {0.0, 0.02, 0.1, 0.25, 0.5, 0.75, 0.9, 0.99}) {
    // The cut is made before the steering is appended, so the steering survives each truncation.
    // At 0.0 the seed consists of the four steering bytes alone.
    const auto cut = [frac](const Bytes &b) {
      return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(b.size() * frac));
    };
    // The percentage is part of the file name, so fractions added here have to differ after the
    // conversion to int, or one seed would overwrite another.
    const std::string pct = std::to_string(static_cast<int>(frac * 100));
    put_file(dir, "clim_truncated_" + pct, with_steering(cut(clim_bytes), 2, 2, 0, 0));
    put_file(dir, "nrt_truncated_" + pct, with_steering(cut(nrt_bytes), 4, 2, 1, 2));
  }

  // Time attributes of another number type, and a missing one.
  {
    auto s = nrt;
    fixture::replace_attr(s, fixture::attr_i32("Start Year", 2024));
    put_file(dir, "nrt_start_year_int32", with_steering(hdf.bytes(s), 4, 2, 0, 2));
    // s still has the 32-bit Start Year from above, so this seed combines both changes.
    fixture::remove_attr(s, "End Millisec");
    put_file(dir, "nrt_without_end_millisec", with_steering(hdf.bytes(s), 1, 2, 1, 0));
  }
  {
    auto s = nrt;
    fixture::replace_attr(s, fixture::attr_text("Data Source", std::string(200, 'A')));
    put_file(dir, "nrt_long_data_source", with_steering(hdf.bytes(s), 4, 2, 0, 2));
    // This replaces the 200-character text by a number under the same name; the numeric Data
    // Source then also stays in the text_start_day seed below.
    fixture::replace_attr(s, fixture::attr_f32("Data Source", 1.0f));
    put_file(dir, "nrt_numeric_data_source", with_steering(hdf.bytes(s), 4, 2, 0, 2));
    fixture::replace_attr(s, fixture::attr_text("Start Day", std::string(300, 'd')));
    put_file(dir, "nrt_text_start_day", with_steering(hdf.bytes(s), 4, 2, 2, 2));
  }
  // Geometry that is not a number, infinite, zero or reversed.
  {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The members are the latitude step, the longitude step, the first latitude and the first
    // longitude. The fourth entry is kGrid turned round: it starts at 90 and 180 and steps south
    // and west.
    const fixture::Geometry odd[] = {{nan, 60.0f, -90.0f, -180.0f},
                                     {45.0f, inf, -90.0f, -180.0f},
                                     {45.0f, 0.0f, -90.0f, 1e10f},
                                     {-45.0f, -60.0f, 90.0f, 180.0f},
                                     {1e30f, 1e30f, -1e30f, -1e30f}};
    int k = 0;
    // k names the seeds and also varies their steering: the position cycles through 0, 1, 2, 0, 1
    // for the analyses, and the parameter runs from 0 to 4 for the climatologies.
    for (const fixture::Geometry &g : odd) {
      auto s = nrt;
      for (const fixture::Attr &a : fixture::geometry_attrs(g)) fixture::replace_attr(s, a);
      put_file(dir, "nrt_odd_geometry_" + std::to_string(k),
               with_steering(hdf.bytes(s), 4, 2, k % 3, 2));
      auto c = clim;
      for (const fixture::Attr &a : fixture::geometry_attrs(g)) fixture::replace_attr(c, a);
      put_file(dir, "clim_odd_geometry_" + std::to_string(k),
               with_steering(hdf.bytes(c), k % 6, 2, 0, 0));
      ++k;
    }
  }
  // Fields that are not numbers.
  {
    auto o = nrt_options({2, 4});
    // Neighbouring points differ in r + c by one, so each 2 x 2 cell of the grid holds a NaN, an
    // infinity and the large finite value -1e38. An interpolation within any cell meets all three.
    o.value = [](int, int r, int c) {
      return (r + c) % 3 == 0   ? std::numeric_limits<double>::quiet_NaN()
             : (r + c) % 3 == 1 ? std::numeric_limits<double>::infinity()
                                : -1e38;
    };
    put_file(dir, "nrt_nan_fields", with_steering(hdf.bytes(fixture::nrt_layout(o)), 2, 2, 1, 0));
  }
  // Shapes and number types outside the format, and grids beyond the pool.
  struct Odd {
    const char *label;
    // The name as the analyses use it; the climatology variant appends "_mean" to it.
    const char *name;
    int32_t nt;
    std::vector<int32_t> dims;
    bool write;
    uint8_t parm;
  };
  // Several entries keep the element count of 5 x 6 and change one property alone: {30} alters the
  // rank, {6, 5} swaps the axes and number type 6 widens the values. The large shapes are left
  // unwritten to keep the seeds small.
  const Odd odd[] = {
      {"rank3_press", "press", 5, {2, 5, 6}, true, 2},
      {"rank1_press", "press", 5, {30}, true, 2},
      {"float_ozone", "ozone", 5, {5, 6}, true, 4},
      {"double_press", "press", 6, {5, 6}, true, 2},
      {"int16_qc", "press_QC", 22, {5, 6}, true, 2},
      {"qc_of_other_shape", "press_QC", 21, {6, 5}, true, 2},
      {"huge_press_unwritten", "press", 5, {5000, 5000}, false, 2},
      {"press_one_row_too_many", "press", 5, {722, 1441}, false, 2},
      {"press_one_column_too_many", "press", 5, {721, 1442}, false, 2},
      {"ozone_huge_columns", "ozone", 22, {1, 2000000}, false, 4},
      {"press_unwritten", "press", 5, {5, 6}, false, 2},
  };
  for (const Odd &o : odd) {
    auto s = nrt;
    reshape(s, o.name, o.nt, o.dims, o.write);
    put_file(dir, std::string("nrt_") + o.label, with_steering(hdf.bytes(s), o.parm, 2, 0, 2));
    if (std::strstr(o.name, "_QC") != nullptr) continue;  // a climatology has no QC
    auto c = clim;
    reshape(c, std::string(o.name) + "_mean", o.nt, o.dims, o.write);
    put_file(dir, std::string("clim_") + o.label, with_steering(hdf.bytes(c), o.parm, 2, 0, 0));
  }
  // Vgroups with other members, and a month without the parameter.
  {
    auto c = clim;
    for (auto &g : c.vgroups) {
      g.vdata_members = 2;
      g.subgroup_members = 1;
    }
    put_file(dir, "clim_vgroups_with_vdata", with_steering(hdf.bytes(c), 0, 2, 0, 0));
    // c keeps the extra vgroup members set above, so this file has both peculiarities.
    fixture::remove_dataset(c, "p_water_mean");
    put_file(dir, "clim_without_p_water", with_steering(hdf.bytes(c), 3, 2, 0, 0));
  }
  {
    auto c = clim;
    c.datasets.push_back(fixture::ds_f32(std::string(250, 'z'), 1, 1, {1.0f}));
    // Members are indices into datasets, so the data set is appended first and its index is size -
    // 1. Inserting it at the front makes a reader that walks the members in order meet the
    // 250-character name before the regular ones.
    c.vgroups[1].members.insert(c.vgroups[1].members.begin(),
                                static_cast<int>(c.datasets.size() - 1));
    put_file(dir, "clim_long_dataset_name", with_steering(hdf.bytes(c), 2, 2, 0, 0));
  }
  // A climatology where analyses are expected, and the reverse.
  put_file(dir, "clim_as_nrt", with_steering(clim_bytes, 1, 2, 1, 0));
  put_file(dir, "nrt_as_clim", with_steering(nrt_bytes, 2, 2, 0, 0));
  put_file(dir, "text", with_steering(Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, 0, 0, 0, 0));
  // The four bytes are the HDF4 signature, with no directory block behind it.
  put_file(dir, "hdf_magic_only", with_steering(Bytes{0x0e, 0x03, 0x13, 0x01}, 2, 2, 0, 0));
  // A classic netCDF header (no dimensions, attributes or variables), which
  // the scientific-data interface of HDF4 reads too.
  Bytes classic{'C', 'D', 'F', 1};
  // 32 bytes are the complete header: 4 of signature, 4 of record count and three empty lists of 8
  // bytes each (a tag and a count, both 0).
  classic.resize(32, 0);
  put_file(dir, "classic_netcdf_header", with_steering(classic, 2, 2, 0, 0));
  // Damaged classic netCDF files of 33 bytes, on which HDF4's own netCDF
  // reader wrote past its heap blocks (valgrind): a dimension list marked
  // absent that counts 196608 entries, and an attribute list of 255.
  const Bytes damaged_classic = {'C',  'D',  'F', 0x01,              // signature
                                 0,    0,    0,   0,                 // record count
                                 0,    0,    0,   0,                 // dimension list: absent,
                                 0,    0x03, 0,   0,                 // yet 196608 entries
                                 0,    0,    0,   0,                 // attribute list
                                 0,    0x0c, 0,   0,    0, 0, 0, 0,  // variable list
                                 0x0d, 0,    0,   0,    0};
  put_file(dir, "classic_netcdf_damaged_dimension_list",
           with_steering(damaged_classic, 2, 2, 0, 0));
  {
    Bytes b = classic;
    b.resize(33, 0);
    // The attribute list occupies bytes 16 to 23, the tag first and then the count. Byte 23 is the
    // lowest of the count, which becomes 255 while the tag stays 0, the mark of an absent list.
    b[23] = 0xff;
    put_file(dir, "classic_netcdf_damaged_attribute_list", with_steering(b, 4, 2, 1, 2));
  }
  // The other netCDF signatures (64-bit offsets, CDF-5), the signature of a
  // netCDF-4 (HDF5) file and the signature 0000ffff of an older, unrelated self-describing format.
  for (const auto &[label, magic] :
       {std::pair<const char *, Bytes>{"netcdf_64bit_header", {'C', 'D', 'F', 2}},
        {"netcdf_cdf5_header", {'C', 'D', 'F', 5}},
        {"hdf5_signature", {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'}},
        {"other_cdf_signature", {0, 0, 0xff, 0xff}}}) {
    // Zeros up to 48 bytes follow the signature, so a reader that goes by the first bytes finds
    // something behind them.
    Bytes b = magic;
    b.resize(48, 0);
    put_file(dir, label, with_steering(b, 2, 2, 0, 0));
  }
  // Version elements longer than the 92 bytes HDF4 copies them into (stack
  // smashing in a plain request), one just at the limit, and one placed at
  // the end of the file.
  put_file(dir, "clim_version_of_200_bytes",
           with_steering(with_version_length(clim_bytes, 200), 2, 2, 0, 0));
  put_file(dir, "nrt_version_of_93_bytes",
           with_steering(with_version_length(nrt_bytes, 93), 4, 2, 1, 2));
  put_file(dir, "nrt_version_of_92_bytes",
           with_steering(with_version_length(nrt_bytes, 92), 1, 2, 0, 0));
  put_file(dir, "clim_version_of_4000_bytes",
           with_steering(with_version_length(clim_bytes, 4000), 5, 2, 0, 0));
  // Offset size - 200 with length 200 makes the element end exactly on the last byte of the file
  // image; the steering is appended after that. The subtraction needs an image of at least 200
  // bytes.
  put_file(dir, "nrt_version_at_the_end",
           with_steering(
               with_version_length(nrt_bytes, 200, static_cast<uint32_t>(nrt_bytes.size() - 200)),
               2, 2, 2, 0));
}

// ---- netCDF-4 correction files --------------------------------------------

fixture::CorrLayout valid_correction() {
  // corr_seeds changes these groups by index, so their order matters: 0 is N7TOMS, 1 EPTOMS, 2
  // AURAOMI and 3 the extrapolation.
  fixture::CorrLayout layout;
  // Linear in both indices, so neighbouring entries differ: b = 10, c = 4 gives 1.0 - 0.2 = 0.8.
  auto value = [](int b, int c) {
    return 0.1f * static_cast<float>(b) - 0.05f * static_cast<float>(c);
  };
  layout.groups.push_back(fixture::corr_group("N7TOMS", 1978, 11, 1993, 5, value));
  layout.groups.push_back(fixture::corr_group("EPTOMS", 1996, 7, 2005, 12, value));
  layout.groups.push_back(fixture::corr_group("AURAOMI", 2004, 10, 2024, 6, value));
  layout.groups.push_back(fixture::extrap_group(13, value));
  return layout;
}

// hdf_example is a valid file of the other format, used below as a wrong kind of correction file.
// As in Hdf, a single path is reused, and each file is read back before the next one is written.
void corr_seeds(const std::string &dir, const fixture::TempDir &tmp, const Bytes &hdf_example) {
  const std::string path = tmp.path("seed.nc");
  auto bytes = [&](const fixture::CorrLayout &layout) {
    fixture::write_correction(path, layout);
    return slurp(path);
  };
  // Steering: instrument, year (2000 + % 32), day, options (shape; 8: also a request).
  const Bytes valid = bytes(valid_correction());
  put(dir, "valid_auraomi_2024", with_steering(valid, 2, 24, 52, 2));
  // Year byte 25 means 2025, past the AURAOMI group's last month of June 2024, so the date has no
  // column of its own. The options are 3 | 8 = 11: shape 3 and a request as well.
  put(dir, "valid_auraomi_extrapolated", with_steering(valid, 2, 25, 200, 3 | 8));
  put(dir, "valid_eptoms_2003", with_steering(valid, 1, 3, 10, 4));
  put(dir, "valid_n7toms_before_start", with_steering(valid, 0, 0, 100, 5));
  put(dir, "valid_full_grid_request", with_steering(valid, 2, 24, 52, 6 | 8));
  // The damages of the global heap that crashed or hung HDF5 under corr_oz.
  for (const auto &[name, damaged] : metoz_fuzz::damaged_heaps(valid))
    put(dir, name, with_steering(damaged, 1, 3, 10, 4 | 8));
  for (double frac : {0.0, 0.05, 0.3, 0.6, 0.95}) {
    const Bytes cut(valid.begin(),
                    valid.begin() + static_cast<std::ptrdiff_t>(valid.size() * frac));
    put(dir, "truncated_" + std::to_string(static_cast<int>(frac * 100)),
        with_steering(cut, 2, 24, 52, 2));
  }
  {
    auto layout = valid_correction();
    layout.groups[2].start_time = std::vector<int16_t>{2004, 10, 7};
    put(dir, "start_time_of_three", with_steering(bytes(layout), 2, 24, 52, 2));
    // The three-element start time set above is still in place here.
    layout.groups[2].end_time.reset();
    put(dir, "without_end_time", with_steering(bytes(layout), 2, 24, 52, 2));
  }
  {
    auto layout = valid_correction();
    layout.groups[2].correction_nt = 2;  // NC_CHAR
    put(dir, "correction_as_text", with_steering(bytes(layout), 2, 20, 52, 2));
    // The whole group is replaced, so the text type set above is gone. The new group covers
    // January 2024 alone, and day 10 of 2024 lies inside it.
    layout.groups[2] = fixture::corr_group("AURAOMI", 2024, 1, 2024, 1, nullptr);
    put(dir, "one_month_column", with_steering(bytes(layout), 2, 24, 10, 2));
    // The AURAOMI group still ends in January 2024, so 2025 needs the extrapolation, now built
    // with 5 instead of 13. Day 250 of 2025 is 7 September, the ninth month.
    layout.groups[3] = fixture::extrap_group(5, nullptr);
    put(dir, "short_extrapolation", with_steering(bytes(layout), 2, 25, 250, 2));
  }
  {
    auto layout = valid_correction();
    layout.groups[0].nbands = 35;
    layout.groups[0].ncols = 10;
    // The number of values has to match the shape: 35 x 10 = 350.
    layout.groups[0].values.assign(350, 1.0f);
    put(dir, "thirty_five_bands", with_steering(bytes(layout), 0, 0, 52, 2));
    // Erasing shifts the later groups down by one, so changes by index have to come before this.
    // The 35 bands of group 0 remain in the file.
    layout.groups.erase(layout.groups.begin() + 1);
    put(dir, "without_eptoms", with_steering(bytes(layout), 1, 3, 52, 2));
  }
  put(dir, "hdf4_file", with_steering(hdf_example, 2, 24, 52, 2));
  put(dir, "text", with_steering(Bytes{'n', 'o', 't', ' ', 'n', 'c'}, 2, 24, 52, 2));
}

// ---- request arguments ----------------------------------------------------

struct Req {
  // Builds an input in the order in which the request target takes it. Each setter returns the
  // object, so fields are chained as they are to be read. Nothing marks a field's type or place,
  // so one byte too many or too few shifts everything after it.
  Bytes b;
  Req &u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Req &i16(int16_t v) {
    append(&v, sizeof v);
    return *this;
  }
  Req &i32(int32_t v) {
    append(&v, sizeof v);
    return *this;
  }
  Req &f32(float v) {
    append(&v, sizeof v);
    return *this;
  }
  // Copies the bytes in the order of the machine. The target reads them back with memcpy, so seeds
  // suit machines of the same byte order.
  void append(const void *p, std::size_t n) {
    const auto *c = static_cast<const uint8_t *>(p);
    b.insert(b.end(), c, c + n);
  }
  // names mode and picks, cor pick, npix, entry, year, day, eday, msec, parm.
  Req &head(uint8_t mode, uint8_t p1, uint8_t p2, uint8_t p3, uint8_t cor, int16_t npix,
            uint8_t entry, int16_t year, int16_t day, int32_t msec, int16_t parm) {
    u8(mode).u8(p1).u8(p2).u8(p3).u8(cor).i16(npix).u8(entry);
    // Each argument from here on is preceded by the mode byte 3, which makes the target take the
    // raw value. Any other remainder of the mode by 4 would use it as an index into a table of
    // usual values.
    u8(3).i16(year);
    u8(3).i16(day);
    // eday gets the same value as day; head has no parameter of its own for it.
    u8(3).i16(day);
    u8(3).i32(msec);
    u8(3).i16(parm);
    return *this;
  }
  // A pixel given as raw floats.
  Req &pixel(float lat, float lon) { return u8(0).f32(lat).f32(lon); }
};

void request_seeds(const std::string &dir) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Four pixels of 9 bytes each, a mode and two floats, behind a head that asks for npix 4. r is
  // taken by value, so a temporary can be passed and its bytes are copied out.
  auto ordinary = [](Req r) {
    return r.pixel(0.0f, 0.0f).pixel(45.5f, 7.25f).pixel(-12.25f, 130.5f).pixel(89.9f, 179.9f).b;
  };
  put(dir, "climatology", ordinary(Req().head(0, 0, 0, 0, 0, 4, 0, 2024, 75, 0, 2)));
  // Bit 0 of 0x81 selects the word-sized entry. The target also puts the whole byte above the low
  // 16 bits, so npix 4 arrives as 0x00810004.
  put(dir, "climatology_word_entry", ordinary(Req().head(0, 0, 0, 0, 0, 4, 0x81, 2024, 60, 0, 5)));
  put(dir, "analyses", ordinary(Req().head(1, 0, 0, 0, 0, 4, 0, 2024, 75, 3 * 3600000, 1)));
  put(dir, "analyses_after_noon",
      ordinary(Req().head(1, 0, 0, 0, 0, 4, 0, 2024, 75, 9 * 3600000, 3)));
  put(dir, "ozone_maps_corrected",
      ordinary(Req().head(2, 0, 0, 0, 1, 4, 0, 2024, 75, 43200000, 4)));
  put(dir, "ozone_maps_bad_correction",
      ordinary(Req().head(2, 0, 0, 0, 3, 4, 0, 2024, 75, 43200000, 4)));
  // The high bit replaces the default name and the low bits choose the new one; pick 3 is the
  // first analysis, here in all three places.
  put(dir, "analyses_same_file_thrice",
      ordinary(Req().head(1, 0x80 | 3, 0x80 | 3, 0x80 | 3, 0, 4, 0, 2024, 75, 0, 0)));
  put(dir, "climatology_among_analyses",
      ordinary(Req().head(1, 0x80 | 2, 0, 0, 0, 4, 0, 2024, 75, 0, 2)));
  put(dir, "analysis_as_climatology",
      ordinary(Req().head(0, 0x80 | 3, 0, 0, 0, 4, 0, 2024, 75, 0, 2)));
  put(dir, "name_of_254", ordinary(Req().head(1, 0x80 | 13, 0, 0, 0, 4, 0, 2024, 75, 0, 2)));
  put(dir, "name_of_255", ordinary(Req().head(1, 0, 0x80 | 14, 0, 0, 4, 0, 2024, 75, 0, 2)));
  // Names mode 3 uses the three picks directly, so they need no high bit.
  put(dir, "directory_missing_empty", ordinary(Req().head(3, 10, 9, 11, 0, 4, 0, 2024, 75, 0, 2)));
  put(dir, "fifo_as_climatology",
      ordinary(Req().head(0, 0x80 | 16, 0, 0, 0, 4, 0, 2024, 75, 0, 2)));
  put(dir, "fifo_among_analyses",
      ordinary(Req().head(1, 0, 0x80 | 16, 0, 0, 4, 0, 2024, 75, 3 * 3600000, 3)));
  put(dir, "device_among_ozone_maps",
      ordinary(Req().head(2, 0x80 | 17, 0, 0, 1, 4, 0, 2024, 75, 43200000, 4)));
  put(dir, "no_pixels", Req().head(0, 0, 0, 0, 0, 0, 0, 2024, 75, 0, 2).b);
  // -5 % 512 stays -5 in C++, so the negative count reaches the library. The target allocates no
  // arrays for it, and the seed ends after the head.
  put(dir, "negative_npix", Req().head(1, 0, 0, 0, 0, -5, 0, 2024, 75, 0, 2).b);
  put(dir, "bad_parm", ordinary(Req().head(0, 0, 0, 0, 0, 4, 0, 2024, 75, 0, -1)));
  // The two dates are the limits of a 16-bit integer and also pass through eday; the time is one
  // millisecond before midnight's 0.
  put(dir, "odd_dates", ordinary(Req().head(1, 0, 0, 0, 0, 4, 0, -32768, 32767, -1, 2)));
  put(dir, "odd_pixels",
      Req()
          .head(1, 0, 0, 0, 0, 9, 0, 2024, 75, 3 * 3600000, 0)
          .pixel(nan, 0.0f)
          .pixel(0.0f, nan)
          .pixel(inf, -inf)
          .pixel(90.0001f, 180.0f)
          .pixel(-90.0f, -180.0f)
          .pixel(0.0f, 360.0f)
          .pixel(0.0f, 540.0f)
          .pixel(1e30f, -1e30f)
          .pixel(-91.0f, -181.0f)
          .b);
  // The longitudes lie on both sides of the range of -180 to 180, and 2147483648 is the first
  // whole number beyond a 32-bit integer. The last pixel is an ordinary one.
  put(dir, "odd_pixels_ozone_maps",
      Req()
          .head(2, 0, 0, 0, 1, 6, 0, 2024, 75, 43200000, 4)
          .pixel(nan, nan)
          .pixel(0.0f, 185.0f)
          .pixel(0.0f, -185.0f)
          .pixel(0.0f, 2147483648.0f)
          .pixel(0.0f, -inf)
          .pixel(45.0f, 175.0f)
          .b);
  // Grid lines and specials through the pixel modes.
  put(dir, "grid_lines",
      Req()
          .head(0, 0, 0, 0, 0, 64, 0, 2024, 75, 0, 2)
          .u8(2 | (2 << 2))
          .u8(0)
          .u8(0)
          .u8(2 | (2 << 2))
          .u8(18)
          .u8(72)
          .u8(2 | (2 << 2))
          .u8(0x80 | 9)
          .u8(0xC0 | 36)
          .u8(1 | (1 << 2))
          .u8(0)
          .u8(14)
          .b);
  // Entry bit 2 keeps the count, the largest a 16-bit integer holds; without it 32767 % 512 would
  // leave 511 pixels. The four pixels described are repeated over the whole line.
  put(dir, "many_pixels", ordinary(Req().head(1, 0, 0, 0, 0, 32767, 2, 2024, 75, 3 * 3600000, 5)));
}

}  // namespace

// Returns 2 for a wrong command line and 0 once all seeds are written; a failed write leaves
// through put with status 1.
int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <corpus root>\n");
    return 2;
  }
  const std::string root = argv[1];
  // The calls below pick their directory by index, so the order here is part of the code.
  const std::string dirs[4] = {root + "/hdf_file", root + "/corr_file", root + "/request",
                               root + "/formats"};
  ::mkdir(root.c_str(), 0755);
  // The results of mkdir are not looked at, so existing directories are used again. If one could
  // not be made, the first put into it reports the failure. Missing parents of the root are not
  // created.
  for (const std::string &d : dirs) ::mkdir(d.c_str(), 0755);
  fixture::TempDir tmp;
  hdf_seeds(dirs[0], tmp);
  // A one-parameter ozone analysis, written under its own name because corr_seeds takes the bytes
  // of a finished HDF4 file.
  fixture::write_nrt(tmp.path("example.hdf"), nrt_options({4}));
  corr_seeds(dirs[1], tmp, slurp(tmp.path("example.hdf")));
  request_seeds(dirs[2]);
  for (const auto &[name, bytes] : metoz_fuzz::formats_seeds(tmp)) put(dirs[3], name, bytes);
  std::printf("fuzz_seeds: %d seeds under %s\n", written, root.c_str());
  return 0;
}

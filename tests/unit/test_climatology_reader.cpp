// Reading one month's field of one parameter from a monthly climatology file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "descriptors.hpp"
#include "files.hpp"
#include "metoz.h"
#include "temp_dir.hpp"

namespace {

using namespace fixture;

// Fill byte for the data buffers before a read. A byte that no longer holds it afterwards was
// written to, which is how the tests detect both a refused read that still wrote and a good read
// that ran past its field.
constexpr unsigned char kGuard = 0xAB;
// The one parameter whose field is read as 2-byte integers; the other codes from 0 to 5 give
// 4-byte floats. The value helpers and the size of the guard region both branch on it.
constexpr int kOzone = 4;
// HDF4 number types written by the tests.
constexpr int32_t kInt16 = 22, kInt32 = 24, kFloat32 = 5, kFloat64 = 6;

const Geometry kGeom{1.0f, 2.0f, -1.0f, 10.0f};  // rows 1, 0, -1; columns 10, 12, 14, 16
constexpr int32_t kRows = 3, kCols = 4;

// A distinct value for every parameter, month and grid point.
double clim_value(int parm, int month, int row, int col) {
  // Whole numbers, because ozone is compared as int16_t. With 4 columns, 4 * row + col runs from 0
  // to 11, so months 100 apart cannot overlap, and the largest value, 1200 + 8 + 3 = 1211, fits in
  // 16 bits.
  if (parm == kOzone) return 100 * month + 4 * row + col;
  // Columns differ by eighths, which a float holds exactly, so results can be compared with
  // EXPECT_EQ. Parameter 5, month 12, row 2, column 3 gives 5000 + 120 + 2 + 0.375 = 5122.375.
  return parm * 1000 + month * 10 + row + col * 0.125;
}

// The common starting point for the small files. Tests that need an incomplete file narrow parms
// or months on the returned options, or edit the layout built from them.
ClimOptions small_clim() {
  ClimOptions o;
  o.nlat = kRows;
  o.nlon = kCols;
  o.geom = kGeom;
  o.value = clim_value;
  return o;
}

// Raw data set of any rank and number type, zero-filled.
Dataset raw_dataset(std::string name, int32_t nt, std::vector<int32_t> dims, int32_t width) {
  // The byte count is the product of the dimensions times width: {2, 3, 4} at 4 bytes gives 96.
  // The product has to be taken before dims is moved into the result, and width must agree with
  // the number type nt, since nothing here derives one from the other.
  size_t n = 1;
  for (int32_t d : dims) n *= static_cast<size_t>(d);
  return {std::move(name), nt, std::move(dims),
          std::vector<uint8_t>(n * static_cast<size_t>(width), 0)};
}

// One value at every point, so a single element is enough to tell which data set was read.
Dataset f32_grid(std::string name, int32_t nlat, int32_t nlon, float value) {
  return ds_f32(std::move(name), nlat, nlon,
                std::vector<float>(static_cast<size_t>(nlat) * static_cast<size_t>(nlon), value));
}

// Output buffers of a read, each with a guard region behind what a read of
// the small grid may write.
struct Outputs {
  // -1 cannot be a grid size, so a dimension still at -1 shows that the read never set it.
  int32_t dims[2] = {-1, -1};
  std::vector<float> lat = std::vector<float>(kRows + 8, -999.0f);
  std::vector<float> lon = std::vector<float>(kCols + 8, -999.0f);
  std::vector<unsigned char> data;
  // The default is 12 values of 4 bytes plus 64 guard bytes, 112 in all. A float field fills the
  // first 48 bytes; an ozone field fills only 24 and leaves 88 as guard.
  explicit Outputs(size_t data_bytes = kRows * kCols * 4 + 64) : data(data_bytes, kGuard) {}
  // True only if dims, both coordinate arrays and all data bytes still hold their initial fill.
  // This is stricter than checking the data alone, so it suits only failures that must occur
  // before the dims are set.
  bool untouched() const {
    if (dims[0] != -1 || dims[1] != -1) return false;
    for (float v : lat)
      if (v != -999.0f) return false;
    for (float v : lon)
      if (v != -999.0f) return false;
    for (unsigned char b : data)
      if (b != kGuard) return false;
    return true;
  }
  // Passes the buffers straight through and returns the status, 0 for success and -1 for failure.
  // The fills are not renewed here, so a check for untouched buffers needs a fresh Outputs.
  int32_t read(const std::string &path, int16_t parm, int16_t month) {
    return read_climatology(path.c_str(), parm, month, dims, lat.data(), lon.data(), data.data());
  }
  // The index i counts values of T, not bytes, so T must match the width of the stored field:
  // int16_t for ozone, float otherwise. Copying with memcpy avoids reading the byte buffer through
  // a pointer of another type.
  template <typename T>
  T value(size_t i) const {
    T v;
    std::memcpy(&v, data.data() + i * sizeof(T), sizeof(T));
    return v;
  }
};

// Checks a successful read of the small grid completely: dims, coordinates, each value, and the
// guards behind all three arrays. It works only for files whose values come from clim_value and
// whose geometry is kGeom.
void expect_small_field(const Outputs &out, int parm, int month) {
  EXPECT_EQ(out.dims[0], kRows);
  EXPECT_EQ(out.dims[1], kCols);
  // Latitudes run from north to south, so row 0 is the northernmost although the geometry is given
  // by its south-west point.
  EXPECT_EQ(std::vector<float>(out.lat.begin(), out.lat.begin() + kRows),
            (std::vector<float>{1.0f, 0.0f, -1.0f}));
  EXPECT_EQ(std::vector<float>(out.lon.begin(), out.lon.begin() + kCols),
            (std::vector<float>{10.0f, 12.0f, 14.0f, 16.0f}));
  for (size_t i = kRows; i < out.lat.size(); ++i) EXPECT_EQ(out.lat[i], -999.0f);
  for (size_t i = kCols; i < out.lon.size(); ++i) EXPECT_EQ(out.lon[i], -999.0f);
  const size_t width = parm == kOzone ? 2 : 4;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      // Fields are stored row by row: row 2, column 1 is value 2 * 4 + 1 = 9.
      const size_t i = static_cast<size_t>(r * kCols + c);
      const double want = clim_value(parm, month, r, c);
      if (parm == kOzone) {
        EXPECT_EQ(out.value<int16_t>(i), static_cast<int16_t>(want)) << r << "," << c;
      } else {
        EXPECT_EQ(out.value<float>(i), static_cast<float>(want)) << r << "," << c;
      }
    }
  }
  // The guard starts right behind the field, at byte 24 for ozone and 48 otherwise. An ozone field
  // written with 4-byte values would therefore fail here.
  for (size_t b = kRows * kCols * width; b < out.data.size(); ++b) {
    ASSERT_EQ(out.data[b], kGuard) << "byte " << b << " past the field";
  }
}

class ClimatologyReader : public ::testing::Test {
 protected:
  // Writing twice under the same name targets the same path, so a test that needs several files at
  // once must give each its own name.
  std::string write(const Hdf4Layout &layout, const std::string &name = "clim.hdf") {
    const std::string p = tmp.path(name);
    write_hdf4(p, layout);
    return p;
  }
  TempDir tmp;
};

TEST_F(ClimatologyReader, ReadsTheMonthsFieldOfEveryParameter) {
  const std::string path = write(climatology_layout(small_clim()));
  for (int month : {1, 2, 7, 12}) {
    for (int parm = 0; parm < 6; ++parm) {
      SCOPED_TRACE("month " + std::to_string(month) + " parm " + std::to_string(parm));
      // A new set of buffers for each read, so values left by the previous month or parameter
      // cannot satisfy the checks.
      Outputs out;
      ASSERT_EQ(out.read(path, static_cast<int16_t>(parm), static_cast<int16_t>(month)), 0);
      expect_small_field(out, parm, month);
    }
  }
}

TEST_F(ClimatologyReader, OpenFileServesSeveralReads) {
  const std::string path = write(climatology_layout(small_clim()));
  int32_t sdfid = -1, fid = -1;
  ASSERT_EQ(openHDF(path.c_str(), &sdfid, &fid), 0);
  Outputs ozone, wind;
  // get_clim_data takes fid before sdfid, while openHDF and closeHDF take sdfid first. Both are
  // int32_t, so the compiler does not notice a swap.
  EXPECT_EQ(get_clim_data(fid, sdfid, 4, 2, ozone.dims, ozone.lat.data(), ozone.lon.data(),
                          ozone.data.data()),
            0);
  EXPECT_EQ(get_clim_data(fid, sdfid, 0, 11, wind.dims, wind.lat.data(), wind.lon.data(),
                          wind.data.data()),
            0);
  // The file is closed before the fields are compared, as the results live in the caller's
  // buffers. The reads above use EXPECT rather than ASSERT so that a failed one still reaches this
  // close.
  EXPECT_EQ(closeHDF(sdfid, fid), 0);
  expect_small_field(ozone, 4, 2);
  expect_small_field(wind, 0, 11);
}

// One file layout, the read to try on it, and the exact text expected in ERR_MSG. The layout is a
// std::function so that the table can hold plain functions as well as lambdas that fix an
// attribute name.
struct FailureCase {
  const char *name;
  std::function<Hdf4Layout()> layout;
  int16_t parm, month;
  const char *text;
};

Hdf4Layout without_ozone() {
  ClimOptions o = small_clim();
  o.parms = {0, 1, 2, 3, 5};
  return climatology_layout(o);
}

Hdf4Layout only_january_and_february() {
  ClimOptions o = small_clim();
  o.months = {1, 2};
  return climatology_layout(o);
}

// Starts from a complete file and drops one attribute, so the data set is still found and the
// failure can only come from the geometry.
Hdf4Layout without_attr(const char *name) {
  Hdf4Layout s = climatology_layout(small_clim());
  remove_attr(s, name);
  return s;
}

// A May Vgroup whose members are of other tags only, an empty June, a July
// that does not list the data set that the file holds, and an August whose
// data set differs in case.
Hdf4Layout odd_vgroups() {
  Hdf4Layout s;
  s.attrs = geometry_attrs(kGeom);
  s.datasets = {f32_grid("z_wind_mean", kRows, kCols, 1.0f),
                f32_grid("Z_wind_mean", kRows, kCols, 2.0f)};
  // The number lists are positions in s.datasets. August lists 1, which is Z_wind_mean, so a
  // search that ignored case would wrongly succeed there; May, June and July list none.
  s.vgroups = {{"May", {}, 2, 1}, {"June", {}, 0, 0}, {"July", {}, 0, 0}, {"August", {1}, 0, 0}};
  return s;
}

// clang-format off
const FailureCase kFailures[] = {
    {"no_vgroup_of_the_month", only_january_and_february, 0, 3, "get_clim_data: Vfind failed to find vgroup March"},
    {"no_data_set_of_the_parameter", without_ozone, 4, 5, "get_clim_data: requested dataset ozone_mean not found"},
    {"vgroup_with_other_tags_only", odd_vgroups, 0, 5, "get_clim_data: requested dataset z_wind_mean not found"},
    {"empty_vgroup", odd_vgroups, 0, 6, "get_clim_data: requested dataset z_wind_mean not found"},
    {"data_set_outside_the_vgroup", odd_vgroups, 0, 7, "get_clim_data: requested dataset z_wind_mean not found"},
    {"name_differs_in_case", odd_vgroups, 0, 8, "get_clim_data: requested dataset z_wind_mean not found"},
    {"no_latitude_step", [] { return without_attr("Latitude Step"); }, 2, 1,
     "rdancattr: SDfindattr failed for Latitude Step"},
    {"no_sw_point_longitude", [] { return without_attr("SW Point Longitude"); }, 4, 12,
     "rdancattr: SDfindattr failed for SW Point Longitude"},
};
// clang-format on

TEST_F(ClimatologyReader, FailuresNameTheirCauseAndReadNoField) {
  for (const FailureCase &c : kFailures) {
    SCOPED_TRACE(c.name);
    const std::string path = write(c.layout(), std::string(c.name) + ".hdf");
    // Four cases in a row expect the same text. Resetting the message makes sure each one wrote it
    // itself instead of leaving the previous case's text in place.
    std::strcpy(ERR_MSG, "untouched");
    Outputs out;
    // Counted after the file has been written, so that only descriptors left open by the read can
    // change the number.
    const std::size_t before = fixture::open_descriptors();
    EXPECT_EQ(out.read(path, c.parm, c.month), -1);
    EXPECT_STREQ(ERR_MSG, c.text);
    EXPECT_EQ(fixture::open_descriptors(), before);
    // Nothing of the field is read; only the grid sizes of a data set that
    // fits may have been taken before the geometry failed.
    for (unsigned char b : out.data) ASSERT_EQ(b, kGuard);
    for (float v : out.lat) ASSERT_EQ(v, -999.0f);
    for (float v : out.lon) ASSERT_EQ(v, -999.0f);
  }
}

// Other data sets, and a second one of the same name, may share the month.
TEST_F(ClimatologyReader, FirstMatchingDataSetIsReadWithItsOwnDims) {
  Hdf4Layout s;
  s.attrs = geometry_attrs(kGeom);
  std::vector<float> first(kRows * kCols);
  // Values 0.5 to 11.5 differ from the 900 of the data set listed before and the -7 of the
  // namesake listed after, so reading either of those would show.
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<float>(i) + 0.5f;
  s.datasets = {f32_grid("press_mean", 5, 6, 900.0f), ds_f32("z_wind_mean", kRows, kCols, first),
                f32_grid("z_wind_mean", 2, 2, -7.0f)};
  s.vgroups = {{"January", {0, 1, 2}, 1, 0}};
  const std::string path = write(s);
  Outputs out;
  ASSERT_EQ(out.read(path, 0, 1), 0);
  EXPECT_EQ(out.dims[0], kRows);
  EXPECT_EQ(out.dims[1], kCols);
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(out.value<float>(i), first[i]) << i;
  for (size_t b = first.size() * 4; b < out.data.size(); ++b) ASSERT_EQ(out.data[b], kGuard);
}

// Of a month Vgroup only the first 255 members are looked at.
TEST_F(ClimatologyReader, OnlyTheFirst255MembersAreSearched) {
  Hdf4Layout s;
  s.attrs = geometry_attrs(kGeom);
  for (int i = 0; i < 255; ++i) s.datasets.push_back(f32_grid("filler", 1, 1, 0.0f));
  s.datasets.push_back(f32_grid("z_wind_mean", kRows, kCols, 3.5f));
  std::vector<int> at_255(254), at_256(255);
  // January lists fillers 0 to 253 and then the wind grid, which makes it member 255, the last one
  // searched. February lists fillers 0 to 254 first, so the same grid is member 256 and is not
  // found.
  for (int i = 0; i < 254; ++i) at_255[static_cast<size_t>(i)] = i;
  for (int i = 0; i < 255; ++i) at_256[static_cast<size_t>(i)] = i;
  at_255.push_back(255);
  at_256.push_back(255);
  s.vgroups = {{"January", at_255, 0, 0}, {"February", at_256, 0, 0}};
  const std::string path = write(s);

  Outputs found;
  ASSERT_EQ(found.read(path, 0, 1), 0);
  EXPECT_EQ(found.value<float>(0), 3.5f);
  EXPECT_EQ(found.value<float>(kRows * kCols - 1), 3.5f);

  Outputs missed;
  EXPECT_EQ(missed.read(path, 0, 2), -1);
  EXPECT_STREQ(ERR_MSG, "get_clim_data: requested dataset z_wind_mean not found");
  for (unsigned char b : missed.data) ASSERT_EQ(b, kGuard);
}

TEST_F(ClimatologyReader, LargestGridThatFitsIsReadWhole) {
  // The exact limits that the refusal texts quote. The field has 721 * 1441 = 1038961 values, so
  // this test allocates its own buffers instead of using Outputs.
  constexpr int32_t nlat = 721, nlon = 1441;
  std::vector<float> v(static_cast<size_t>(nlat) * nlon);
  // Multiples of 1/32 are exact in a float. The pattern repeats every 1000 values, which does not
  // divide evenly into rows of 1441, so neighbouring rows differ.
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i % 1000) * 0.03125f;
  Hdf4Layout s;
  s.attrs = geometry_attrs({0.25f, 0.25f, -90.0f, -180.0f});
  s.datasets = {ds_f32("rel_hum_mean", nlat, nlon, v)};
  s.vgroups = {{"October", {0}, 0, 0}};
  const std::string path = write(s);
  std::vector<float> data(v.size() + 16, -1.0f), lat(nlat + 4, -1.0f), lon(nlon + 4, -1.0f);
  int32_t dims[2] = {0, 0};
  ASSERT_EQ(read_climatology(path.c_str(), 5, 10, dims, lat.data(), lon.data(), data.data()), 0);
  EXPECT_EQ(dims[0], nlat);
  EXPECT_EQ(dims[1], nlon);
  EXPECT_TRUE(std::equal(v.begin(), v.end(), data.begin()));
  for (size_t i = v.size(); i < data.size(); ++i) EXPECT_EQ(data[i], -1.0f);
  // Row 0 is the northern edge: -90 + 720 * 0.25 = 90. In the same way the last longitude is -180
  // + 1440 * 0.25 = 180, and the element behind each axis keeps its fill.
  EXPECT_EQ(lat[0], 90.0f);
  EXPECT_EQ(lat[720], -90.0f);
  EXPECT_EQ(lat[721], -1.0f);
  EXPECT_EQ(lon[1440], 180.0f);
  EXPECT_EQ(lon[1441], -1.0f);
}

struct RefusalCase {
  const char *name;
  int16_t parm;
  Dataset dataset;
  const char *text;
};

// A data set that would not fit a grid buffer of the pool is refused before
// anything is read: neither the field, nor the coordinates, nor the dims.
TEST_F(ClimatologyReader, DataSetThatDoesNotFitIsRefusedBeforeAnythingIsRead) {
  // clang-format off
  const RefusalCase cases[] = {
      {"rank_1", 0, raw_dataset("z_wind_mean", kFloat32, {12}, 4), "get_clim_data: dataset z_wind_mean has rank 1; a grid must be two-dimensional"},
      {"rank_3", 2, raw_dataset("press_mean", kFloat32, {2, 3, 4}, 4),
       "get_clim_data: dataset press_mean has rank 3; a grid must be two-dimensional"},
      {"722_latitudes", 3, raw_dataset("p_water_mean", kFloat32, {722, 2}, 4),
       "get_clim_data: dataset p_water_mean of 722 x 2 values exceeds the grid buffer of 721 x "
       "1441 values"},
      {"1442_longitudes", 4, raw_dataset("ozone_mean", kInt16, {2, 1442}, 2),
       "get_clim_data: dataset ozone_mean of 2 x 1442 values exceeds the grid buffer of 721 x "
       "1441 values"},
      {"int16_wind", 1, raw_dataset("m_wind_mean", kInt16, {kRows, kCols}, 2),
       "get_clim_data: dataset m_wind_mean holds values of number type 22 (2 bytes); 4-byte "
       "values expected"},
      {"float64_humidity", 5, raw_dataset("rel_hum_mean", kFloat64, {kRows, kCols}, 8),
       "get_clim_data: dataset rel_hum_mean holds values of number type 6 (8 bytes); 4-byte "
       "values expected"},
      {"float32_ozone", 4, raw_dataset("ozone_mean", kFloat32, {kRows, kCols}, 4),
       "get_clim_data: dataset ozone_mean holds values of number type 5 (4 bytes); 2-byte values "
       "expected"},
      {"int32_ozone", 4, raw_dataset("ozone_mean", kInt32, {kRows, kCols}, 4),
       "get_clim_data: dataset ozone_mean holds values of number type 24 (4 bytes); 2-byte values "
       "expected"},
  };
  // clang-format on
  for (const RefusalCase &c : cases) {
    SCOPED_TRACE(c.name);
    Hdf4Layout s;
    s.attrs = geometry_attrs(kGeom);
    // The file holds only the refused data set, listed under April, the month read below. Name,
    // month and geometry are all in order, so its shape or number type is the only reason to fail.
    s.datasets = {c.dataset};
    s.vgroups = {{"April", {0}, 0, 0}};
    const std::string path = write(s, std::string(c.name) + ".hdf");
    Outputs out;
    const std::size_t before = fixture::open_descriptors();
    EXPECT_EQ(out.read(path, c.parm, 4), -1);
    EXPECT_STREQ(ERR_MSG, c.text);
    // The refusal has to precede any write: the 722 x 2 field alone would take 5776 bytes, against
    // 112 in this buffer.
    EXPECT_TRUE(out.untouched());
    EXPECT_EQ(fixture::open_descriptors(), before);
  }
}

TEST_F(ClimatologyReader, CodesOutsideTheTablesAreRefused) {
  struct Case {
    int16_t parm, month;
  };
  // Valid codes are 0 to 5 for parameters and 1 to 12 for months. The cases take the first value
  // beyond each end, the limits of int16_t, and one pair with both codes wrong.
  const Case cases[] = {{-1, 1}, {6, 1}, {32767, 12}, {0, 0}, {0, 13}, {5, -1}, {-32768, 300}};
  const std::string path = write(climatology_layout(small_clim()));
  int32_t sdfid = -1, fid = -1;
  ASSERT_EQ(openHDF(path.c_str(), &sdfid, &fid), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.parm) + "/" + std::to_string(c.month));
    // The text names the month first although the cases list the parameter first: {6, 1} gives
    // "month 1 or parameter code 6".
    const std::string text = "get_clim_data: month " + std::to_string(c.month) +
                             " or parameter code " + std::to_string(c.parm) + " out of range";
    Outputs direct;
    std::strcpy(ERR_MSG, "untouched");
    EXPECT_EQ(get_clim_data(fid, sdfid, c.parm, c.month, direct.dims, direct.lat.data(),
                            direct.lon.data(), direct.data.data()),
              -1);
    EXPECT_EQ(std::string(ERR_MSG), text);
    EXPECT_TRUE(direct.untouched());

    Outputs whole;
    // The file opened above is still open and is part of this count, so the check is that the
    // second opening, made by read, is closed again.
    const std::size_t before = fixture::open_descriptors();
    std::strcpy(ERR_MSG, "untouched");
    EXPECT_EQ(whole.read(path, c.parm, c.month), -1);
    EXPECT_EQ(std::string(ERR_MSG), text);
    EXPECT_TRUE(whole.untouched());
    EXPECT_EQ(fixture::open_descriptors(), before);
  }
  EXPECT_EQ(closeHDF(sdfid, fid), 0);
}

TEST_F(ClimatologyReader, MissingFileFailsWithTheOpenText) {
  const std::string path = tmp.path("absent.hdf");
  Outputs out;
  EXPECT_EQ(out.read(path, 0, 1), -1);
  EXPECT_EQ(std::string(ERR_MSG), "openHDF: Cannot open file -- SDstart failed on " + path);
  EXPECT_TRUE(out.untouched());
}

// Every failing read closes its file: many of them leave no descriptor open,
// and the file still reads afterwards.
TEST_F(ClimatologyReader, FailedReadsLeaveNoFileOpen) {
  const std::string no_ozone = write(without_ozone(), "no_ozone.hdf");
  const std::string two_months = write(only_january_and_february(), "two_months.hdf");
  const std::string no_step = write(without_attr("Longitude Step"), "no_step.hdf");
  Hdf4Layout ranked;
  ranked.attrs = geometry_attrs(kGeom);
  ranked.datasets = {raw_dataset("z_wind_mean", kFloat32, {2, 2, 2}, 4)};
  ranked.vgroups = {{"January", {0}, 0, 0}};
  const std::string rank3 = write(ranked, "rank3.hdf");

  // Taken once all four files are written. They fail at different stages: a missing data set, a
  // missing Vgroup, a missing attribute and a wrong rank, so each of these error paths must close
  // the file.
  const std::size_t before = fixture::open_descriptors();
  // 500 rounds of four failing reads make 2000 in all, so even one descriptor lost on a single
  // path would add up to 500.
  for (int i = 0; i < 500; ++i) {
    Outputs out;
    ASSERT_EQ(out.read(no_ozone, 4, 1), -1);
    ASSERT_EQ(out.read(two_months, 0, 9), -1);
    ASSERT_EQ(out.read(no_step, 3, 2), -1);
    ASSERT_EQ(out.read(rank3, 0, 1), -1);
  }
  EXPECT_EQ(fixture::open_descriptors(), before);
  Outputs out;
  // February and parameter 3 are present in this file, so the read that follows its 500 failures
  // must succeed in full.
  ASSERT_EQ(out.read(two_months, 3, 2), 0);
  expect_small_field(out, 3, 2);
}

}  // namespace

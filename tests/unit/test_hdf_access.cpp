// Opening and closing ancillary files, global attributes, grid coordinates and
// the Vgroup member lookup.
#include <gtest/gtest.h>
#include <mfhdf.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "descriptors.hpp"
#include "files.hpp"
#include "metoz.h"
#include "temp_dir.hpp"

namespace {

using namespace fixture;

// Fill value that shows which bytes a call has written. It has to differ from the test data,
// because a stray byte equal to it would not be counted.
constexpr unsigned char kGuard = 0xAB;

// ERR_MSG keeps its text from one call to the next, so it is set to a known text before a call
// whose effect on it is checked.
void preset_err_msg() { std::strcpy(ERR_MSG, "untouched"); }

// Builds an attribute from the values' bytes as they lie in memory. The count is in values, not
// bytes: two int16_t give a count of 2 and 4 bytes. Nothing ties T to nt, so the caller has to
// pass a matching pair.
template <typename T>
Attr raw_attr(std::string name, int32_t nt, const std::vector<T> &values) {
  std::vector<uint8_t> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return {std::move(name), nt, static_cast<int32_t>(values.size()), bytes};
}

// The tests tell data sets apart by name and shape, so every value is simply 1. The factors are
// widened before they are multiplied, which gives the element count in size_t.
Dataset small_f32(std::string name, int32_t nlat, int32_t nlon) {
  return ds_f32(std::move(name), nlat, nlon,
                std::vector<float>(static_cast<size_t>(nlat) * static_cast<size_t>(nlon), 1.0f));
}

// A file opened through the library's own open and closed at scope end.
struct Opened {
  int32_t sdfid = -1, fid = -1;
  int32_t opened = -1;
  // A constructor cannot use the ASSERT macros, so the result is kept in `opened` and each test
  // checks it for 0 before using the handles.
  explicit Opened(const std::string &path) { opened = openHDF(path.c_str(), &sdfid, &fid); }
  ~Opened() {
    // Closes only what was opened. An owner that closes the handles itself has to set `opened` to
    // something other than 0 first, and a copy of this struct would close the same handles twice,
    // which is why longer-lived ones are held by unique_ptr.
    if (opened == 0) closeHDF(sdfid, fid);
  }
};

// ---------------------------------------------------------------- openHDF

class HdfOpenClose : public ::testing::Test {
 protected:
  void SetUp() override {
    Hdf4Layout layout;
    // The four values are latitude step, longitude step, south-west latitude and south-west
    // longitude, so "Longitude Step" is 2 in this file.
    layout.attrs = geometry_attrs({1.0f, 2.0f, -3.0f, 4.0f});
    layout.datasets.push_back(small_f32("alpha", 2, 3));
    // The list holds indices into `datasets`; the two numbers after it are the counts of Vdatas
    // and of sub-Vgroups.
    layout.vgroups.push_back({"January", {0}, 0, 0});
    write_hdf4(path, layout);
  }
  // Has to be declared before `path`, whose initializer calls it: members are initialized in the
  // order of their declaration.
  TempDir tmp;
  std::string path = tmp.path("clim.hdf");
};

TEST_F(HdfOpenClose, OpenGivesBothInterfacesAndCloseReleasesTheFile) {
  // Counted after SetUp has written the file, so the difference at the end comes from the open and
  // close alone.
  const std::size_t before = fixture::open_descriptors();
  int32_t sdfid = -1, fid = -1;
  ASSERT_EQ(openHDF(path.c_str(), &sdfid, &fid), 0);
  EXPECT_GE(sdfid, 0);
  EXPECT_GE(fid, 0);
  // The scientific-data handle reads attributes, the file handle finds Vgroups.
  float step = 0;
  EXPECT_EQ(rdancattr(sdfid, "Longitude Step", &step), DFNT_FLOAT32);
  EXPECT_EQ(step, 2.0f);
  EXPECT_GT(Vfind(fid, "January"), 0);
  EXPECT_GT(fixture::open_descriptors(), before);
  EXPECT_EQ(closeHDF(sdfid, fid), 0);
  EXPECT_EQ(fixture::open_descriptors(), before);
}

TEST_F(HdfOpenClose, MissingFileFailsAtTheFirstStepAndWritesNoHandle) {
  preset_err_msg();
  const std::string missing = tmp.path("absent.hdf");
  // Values that no step here sets, so that finding them afterwards proves the handles were not
  // written.
  int32_t sdfid = 77, fid = 88;
  EXPECT_EQ(openHDF(missing.c_str(), &sdfid, &fid), -1);
  EXPECT_EQ(std::string(ERR_MSG), "openHDF: Cannot open file -- SDstart failed on " + missing);
  EXPECT_EQ(sdfid, 77);
  EXPECT_EQ(fid, 88);
}

// A netCDF classic file passes the scientific-data open but is no HDF file.
TEST_F(HdfOpenClose, NonHdfFileFailsAtTheFileOpenAndLeavesNothingOpen) {
  const std::string classic = tmp.path("classic.nc");
  {
    // Magic, record count, and absent dimension, attribute and variable lists.
    const std::array<char, 32> bytes = {'C', 'D', 'F', 1};
    // The stream is a temporary that is closed at the end of this statement, so the bytes are in
    // the file before it is opened below. The elements not listed in the array are zero.
    std::ofstream(classic, std::ios::binary).write(bytes.data(), bytes.size());
  }
  const std::size_t before = fixture::open_descriptors();
  // Here the scientific-data open has already succeeded when Hopen fails, so openHDF has to close
  // it again before it returns. With repetition even an occasional leftover descriptor would raise
  // the count.
  for (int i = 0; i < 200; ++i) {
    preset_err_msg();
    int32_t sdfid = 77, fid = 88;
    ASSERT_EQ(openHDF(classic.c_str(), &sdfid, &fid), -1);
    ASSERT_EQ(std::string(ERR_MSG), "openHDF: Cannot open file -- Hopen failed on " + classic);
    ASSERT_EQ(sdfid, 77);
    ASSERT_EQ(fid, 88);
  }
  EXPECT_EQ(fixture::open_descriptors(), before);
}

TEST_F(HdfOpenClose, ErrorTextIsCutToTheBuffer) {
  // A name of 1200 characters is longer than common file systems allow, so the open fails, and
  // together with the message's prefix it is longer than ERR_MSG.
  const std::string missing = tmp.path(std::string(1200, 'n'));
  int32_t sdfid = 0, fid = 0;
  EXPECT_EQ(openHDF(missing.c_str(), &sdfid, &fid), -1);
  const std::string text(ERR_MSG);
  // The text fills the buffer except for its terminating zero. With the 1023 characters compared
  // next, this ties the test to an ERR_MSG of 1024 bytes.
  EXPECT_EQ(text.size(), sizeof ERR_MSG - 1);
  EXPECT_EQ(text, ("openHDF: Cannot open file -- SDstart failed on " + missing).substr(0, 1023));
}

TEST_F(HdfOpenClose, CloseStillClosesTheFileWhenTheVgroupInterfaceFailsToFinish) {
  const std::size_t before = fixture::open_descriptors();
  int32_t sdfid = -1, fid = -1;
  ASSERT_EQ(openHDF(path.c_str(), &sdfid, &fid), 0);
  ASSERT_EQ(Vend(fid), 0);  // the close's own finish of the interface now fails
  preset_err_msg();
  testing::internal::CaptureStderr();
  const int32_t closed = closeHDF(sdfid, fid);
  const std::string err = testing::internal::GetCapturedStderr();
  // A failure to finish the Vgroup interface is reported on stderr but does not change the result,
  // as the two steps after it succeed and the file is closed.
  EXPECT_EQ(closed, 0);
  // rfind with position 0 can match only at the start, so this checks that the text begins with
  // the phrase.
  EXPECT_EQ(err.rfind("closing V file", 0), 0u) << err;
  EXPECT_EQ(err.find("closing SDS"), std::string::npos) << err;
  EXPECT_EQ(err.find("closing H file"), std::string::npos) << err;
  EXPECT_EQ(fixture::open_descriptors(), before);
  // closeHDF reports on stderr and leaves ERR_MSG alone, so an earlier error text survives a
  // close.
  EXPECT_STREQ(ERR_MSG, "untouched");
}

// With no valid handle each of the three steps fails, and each must still be tried and reported.
// The positions in the captured text fix the order: Vgroup interface, scientific data, then the
// file itself.
TEST_F(HdfOpenClose, CloseOfInvalidHandlesReportsEveryStepAndFails) {
  preset_err_msg();
  testing::internal::CaptureStderr();
  const int32_t closed = closeHDF(-1, -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_LT(closed, 0);
  const size_t v = err.find("closing V file");
  const size_t s = err.find("closing SDS");
  const size_t h = err.find("closing H file");
  ASSERT_NE(v, std::string::npos) << err;
  ASSERT_NE(s, std::string::npos) << err;
  ASSERT_NE(h, std::string::npos) << err;
  EXPECT_LT(v, s);
  EXPECT_LT(s, h);
  EXPECT_STREQ(ERR_MSG, "untouched");
}

// HDF4 opens the checked descriptor by its /proc/self/fd/N name and knows an
// open file by that name: a second file opened while the first is still open
// must not get a name of the first (HDF4 would hand out the first file).
TEST_F(HdfOpenClose, FilesOpenAtOnceEachReadTheirOwnContents) {
  std::vector<std::string> paths;
  for (int k = 0; k < 4; ++k) {
    Hdf4Layout layout;
    // Each file is recognizable through both handles: file k has a "Longitude Step" of 10 + k and
    // a Vgroup named after month k + 1.
    layout.attrs = geometry_attrs({1.0f, static_cast<float>(10 + k), -3.0f, 4.0f});
    layout.datasets.push_back(small_f32("alpha", 2, 3));
    layout.vgroups.push_back({month_name(k + 1), {0}, 0, 0});
    paths.push_back(tmp.path("open_" + std::to_string(k) + ".hdf"));
    write_hdf4(paths.back(), layout);
  }
  const std::size_t before = fixture::open_descriptors();
  // Opened in turn, and between them the numbers of the check's descriptors
  // come free again.
  std::vector<std::unique_ptr<Opened>> files;
  for (const std::string &p : paths) {
    files.push_back(std::make_unique<Opened>(p));
    ASSERT_EQ(files.back()->opened, 0) << ERR_MSG;
  }
  // Erasing closes file 1 through its destructor and moves the later ones down. Reopened at the
  // end, it leaves the files in the order 0, 2, 3, 1, which `order` maps back to the number of
  // each file.
  files.erase(files.begin() + 1);  // one closed in the middle
  files.push_back(std::make_unique<Opened>(paths[1]));
  ASSERT_EQ(files.back()->opened, 0) << ERR_MSG;
  const int order[] = {0, 2, 3, 1};
  for (std::size_t i = 0; i < files.size(); ++i) {
    const int k = order[i];
    SCOPED_TRACE(paths[static_cast<size_t>(k)]);
    float step = 0;
    EXPECT_EQ(rdancattr(files[i]->sdfid, "Longitude Step", &step), DFNT_FLOAT32);
    EXPECT_EQ(step, static_cast<float>(10 + k));
    EXPECT_GT(Vfind(files[i]->fid, month_name(k + 1).c_str()), 0);
    // Vfind gives 0 for a name it does not find. Each file is asked for a month that only another
    // one holds: February for file 0, January for the rest.
    EXPECT_EQ(Vfind(files[i]->fid, month_name(k == 0 ? 2 : 1).c_str()), 0);
  }
  // The files have to be closed before the descriptors are counted; left to the end of the scope,
  // they would still be open then.
  files.clear();
  EXPECT_EQ(fixture::open_descriptors(), before);
}

// Refused files leave no descriptor open, whichever way they are refused.
TEST_F(HdfOpenClose, RefusedFilesLeaveNoDescriptorOpen) {
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here. If openHDF
  // waited like that, this test would hang instead of failing.
  const std::string fifo = tmp.path("fifo.hdf");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string classic = tmp.path("classic.hdf");
  {
    const std::array<char, 33> bytes = {'C', 'D', 'F', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3};
    std::ofstream(classic, std::ios::binary).write(bytes.data(), bytes.size());
  }
  const std::string text = tmp.path("text.hdf");
  std::ofstream(text) << "no HDF4 file\n";
  // The messages show how far each file gets: only the classic one passes SDstart and is refused
  // by Hopen, the other four fail at the first step.
  const struct {
    std::string path, err_msg;
  } cases[] = {
      {fifo, "openHDF: Cannot open file -- SDstart failed on " + fifo},
      {"/dev/null", "openHDF: Cannot open file -- SDstart failed on /dev/null"},
      {classic, "openHDF: Cannot open file -- Hopen failed on " + classic},
      {text, "openHDF: Cannot open file -- SDstart failed on " + text},
      {tmp.dir, "openHDF: Cannot open file -- SDstart failed on " + tmp.dir},
  };
  const std::size_t before = fixture::open_descriptors();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    for (int i = 0; i < 50; ++i) {
      int32_t sdfid = 77, fid = 88;
      ASSERT_EQ(openHDF(c.path.c_str(), &sdfid, &fid), -1);
      ASSERT_EQ(std::string(ERR_MSG), c.err_msg);
      ASSERT_EQ(sdfid, 77);
      ASSERT_EQ(fid, 88);
    }
  }
  EXPECT_EQ(fixture::open_descriptors(), before);
}

// -------------------------------------------------------------- rdancattr

class HdfAttributes : public ::testing::Test {
 protected:
  // The two text attributes of 112 and 113 bytes lie on either side of the room rdancattr allows
  // for text; the two-element ones exceed the single value it allows for numbers.
  void SetUp() override {
    Hdf4Layout layout;
    layout.attrs = {attr_f32("Float", 2.75f),
                    attr_i16("Short", -1234),
                    attr_i32("Int", 86399999),
                    raw_attr<double>("Double", DFNT_FLOAT64, {0.125}),
                    attr_text("Short Text", "TOMS"),
                    attr_text("Full Text", std::string(112, 'x')),
                    attr_text("Long Text", std::string(113, 'y')),
                    raw_attr<int16_t>("Two Shorts", DFNT_INT16, {1, 2}),
                    raw_attr<float>("Two Floats", DFNT_FLOAT32, {1.0f, 2.0f})};
    write_hdf4(path, layout);
    // Opened once for the whole test and closed when the fixture is destroyed, before `tmp`,
    // because members are destroyed in reverse order of declaration.
    file = std::make_unique<Opened>(path);
    ASSERT_EQ(file->opened, 0);
    buffer.fill(kGuard);
  }
  // Bytes of the buffer past the first n that were written.
  int written_past(size_t n) const {
    int count = 0;
    for (size_t i = n; i < buffer.size(); ++i) count += buffer[i] != kGuard;
    return count;
  }
  TempDir tmp;
  std::string path = tmp.path("attrs.hdf");
  std::unique_ptr<Opened> file;
  // A 112-byte text buffer followed by a guard region.
  alignas(8) std::array<unsigned char, 112 + 64> buffer{};
};

// The result is the number type, and the buffer receives the value's bytes and nothing more.
// "TOMS" changes exactly 4 bytes: no terminating zero is added, so a caller who wants a C string
// has to provide it, and a text of 112 bytes leaves no space for one.
TEST_F(HdfAttributes, ReadsOneValueAndReturnsItsNumberType) {
  struct Case {
    const char *name;
    const char *attr;
    int32_t nt;
    std::vector<unsigned char> bytes;
  };
  // Takes the bytes in the machine's own order, since the library hands values over in native
  // form. The argument's type sets the width, hence the explicit int16_t and int32_t in the table.
  auto bytes_of = [](const auto &v) {
    std::vector<unsigned char> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
  };
  const Case cases[] = {
      {"float", "Float", DFNT_FLOAT32, bytes_of(2.75f)},
      {"int16", "Short", DFNT_INT16, bytes_of(int16_t{-1234})},
      {"int32", "Int", DFNT_INT32, bytes_of(int32_t{86399999})},
      {"double", "Double", DFNT_FLOAT64, bytes_of(0.125)},
      {"text", "Short Text", DFNT_CHAR8, {'T', 'O', 'M', 'S'}},
      {"text_filling_the_112_bytes", "Full Text", DFNT_CHAR8, std::vector<unsigned char>(112, 'x')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Filled anew for each case, or bytes written by the previous one would be counted again.
    buffer.fill(kGuard);
    EXPECT_EQ(rdancattr(file->sdfid, c.attr, buffer.data()), c.nt);
    EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), buffer.begin()));
    EXPECT_EQ(written_past(c.bytes.size()), 0);
  }
}

// The room depends on the type: 112 bytes for text, but just one value for a number. Two int16
// values need 4 bytes against 2 and two floats 8 against 4, so both are refused although this
// buffer could hold them. Callers may therefore pass the address of a single float.
TEST_F(HdfAttributes, LargerAttributeIsRefusedWithoutWritingTheBuffer) {
  struct Case {
    const char *name;
    const char *attr;
    const char *text;
  };
  // clang-format off
  const Case cases[] = {
      {"text_of_113_bytes", "Long Text", "rdancattr: attribute Long Text holds 113 values of number type 4, more than the 112 bytes of room"},
      {"two_int16_values", "Two Shorts", "rdancattr: attribute Two Shorts holds 2 values of number type 22, more than the 2 bytes of room"},
      {"two_float_values", "Two Floats", "rdancattr: attribute Two Floats holds 2 values of number type 5, more than the 4 bytes of room"},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    buffer.fill(kGuard);
    preset_err_msg();
    EXPECT_EQ(rdancattr(file->sdfid, c.attr, buffer.data()), -1);
    EXPECT_STREQ(ERR_MSG, c.text);
    EXPECT_EQ(written_past(0), 0);
  }
}

TEST_F(HdfAttributes, MissingAttributeFailsAtTheLookup) {
  preset_err_msg();
  EXPECT_EQ(rdancattr(file->sdfid, "Start Year", buffer.data()), -1);
  EXPECT_STREQ(ERR_MSG, "rdancattr: SDfindattr failed for Start Year");
  // The lookup fails before any value is read, so the caller's variable keeps what it held.
  EXPECT_EQ(written_past(0), 0);
}

// --------------------------------------------------------------- rdlatlon

struct LatLon {
  // The arrays start out as -999, which is no coordinate in these tests, so any element that
  // rdlatlon writes can be told from one it leaves alone.
  std::vector<float> lat, lon;
  LatLon(size_t nlat, size_t nlon, float fill = -999.0f) : lat(nlat, fill), lon(nlon, fill) {}
};

// The file holds attributes only. That is enough for rdlatlon, which takes the grid's size from
// its caller and not from a data set.
std::string write_geometry(const TempDir &tmp, const std::string &name,
                           const std::vector<Attr> &attrs) {
  Hdf4Layout layout;
  layout.attrs = attrs;
  const std::string path = tmp.path(name);
  write_hdf4(path, layout);
  return path;
}

TEST(HdfGridCoordinates, QuarterDegreeGlobalGridIsExact) {
  TempDir tmp;
  Opened file(write_geometry(tmp, "q.hdf", geometry_attrs({0.25f, 0.25f, -90.0f, -180.0f})));
  ASSERT_EQ(file.opened, 0);
  // Rows first, then columns.
  const int32_t dims[2] = {721, 1440};
  LatLon g(721, 1440);
  ASSERT_EQ(rdlatlon(file.sdfid, dims, g.lat.data(), g.lon.data()), 0);
  // Row 0 is the northernmost, while the attributes give the south-west point, so latitudes are
  // placed from the last row upwards: -90 + 720 * 0.25 = 90 in row 0. A step of 0.25 is exact in
  // binary, so no rounding builds up and exact comparison holds.
  EXPECT_EQ(g.lat[720], -90.0f);
  EXPECT_EQ(g.lat[360], 0.0f);
  EXPECT_EQ(g.lat[0], 90.0f);
  EXPECT_EQ(g.lon[0], -180.0f);
  EXPECT_EQ(g.lon[720], 0.0f);
  EXPECT_EQ(g.lon[1439], 179.75f);
}

// With a step that is not exact in binary the coordinates are the running
// sums, not the first point plus a multiple of the step.
TEST(HdfGridCoordinates, CoordinatesAreSinglePrecisionRunningSums) {
  TempDir tmp;
  const float step = 0.1f, sw_lat = -30.0f, sw_lon = 5.0f;
  Opened file(write_geometry(tmp, "d.hdf", geometry_attrs({step, step, sw_lat, sw_lon})));
  ASSERT_EQ(file.opened, 0);
  const int32_t dims[2] = {601, 700};
  LatLon g(601, 700);
  ASSERT_EQ(rdlatlon(file.sdfid, dims, g.lat.data(), g.lon.data()), 0);
  float running = sw_lat;
  int lat_drift = 0;
  // Runs from the last row, which is the south-west point, to row 0, comparing before it adds the
  // step. The sum has to stay in float: a wider type would round differently and fail the
  // comparison.
  for (int i = 600; i >= 0; --i) {
    ASSERT_EQ(g.lat[static_cast<size_t>(i)], running) << "row " << i;
    // Counts the rows where the running sum differs from start plus multiple.
    lat_drift += running != sw_lat + static_cast<float>(600 - i) * step;
    running += step;
  }
  running = sw_lon;
  int lon_drift = 0;
  for (int i = 0; i < 700; ++i) {
    ASSERT_EQ(g.lon[static_cast<size_t>(i)], running) << "column " << i;
    lon_drift += running != sw_lon + static_cast<float>(i) * step;
    running += step;
  }
  // If the two ways of computing never differed for this step, the comparisons above could not
  // tell them apart and would prove nothing.
  EXPECT_GT(lat_drift, 0);
  EXPECT_GT(lon_drift, 0);
}

TEST(HdfGridCoordinates, OneRowAndOneColumnUseOnlyTheSouthWestPoint) {
  TempDir tmp;
  Opened file(write_geometry(tmp, "p.hdf", geometry_attrs({2.0f, 3.0f, 12.5f, -7.5f})));
  ASSERT_EQ(file.opened, 0);
  // With one row, row 0 is also the southernmost and gets 12.5 itself, not 12.5 plus the step. The
  // arrays are longer than the grid to show that no further element is written.
  const int32_t dims[2] = {1, 1};
  LatLon g(4, 4);
  ASSERT_EQ(rdlatlon(file.sdfid, dims, g.lat.data(), g.lon.data()), 0);
  EXPECT_EQ(g.lat, (std::vector<float>{12.5f, -999.0f, -999.0f, -999.0f}));
  EXPECT_EQ(g.lon, (std::vector<float>{-7.5f, -999.0f, -999.0f, -999.0f}));
}

TEST(HdfGridCoordinates, MissingGeometryAttributeFailsWithoutTouchingTheArrays) {
  const char *const names[] = {"Latitude Step", "Longitude Step", "SW Point Latitude",
                               "SW Point Longitude"};
  TempDir tmp;
  for (const char *name : names) {
    SCOPED_TRACE(name);
    std::vector<Attr> attrs = geometry_attrs({1.0f, 1.0f, 0.0f, 0.0f});
    // Drops one attribute per round. The round without "SW Point Longitude" shows that all four
    // have to be read before the first coordinate is written.
    std::erase_if(attrs, [&](const Attr &a) { return a.name == name; });
    // Closed at the end of each round, before the next one writes a new file under the same name.
    Opened file(write_geometry(tmp, "m.hdf", attrs));
    ASSERT_EQ(file.opened, 0);
    const int32_t dims[2] = {3, 3};
    LatLon g(3, 3);
    preset_err_msg();
    EXPECT_EQ(rdlatlon(file.sdfid, dims, g.lat.data(), g.lon.data()), -1);
    // The message is the one rdancattr left; rdlatlon passes the failure on without replacing the
    // text.
    EXPECT_EQ(std::string(ERR_MSG), std::string("rdancattr: SDfindattr failed for ") + name);
    EXPECT_EQ(g.lat, std::vector<float>(3, -999.0f));
    EXPECT_EQ(g.lon, std::vector<float>(3, -999.0f));
  }
}

// Geometry that gives no grid with latitudes strictly decreasing from row 0
// and longitudes strictly increasing is refused, naming the file and the
// attribute, and nothing is written.
TEST(HdfGridCoordinates, UnplaceableGeometryIsRefusedWithoutTouchingTheArrays) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The last case has a positive, finite step and still gives no grid: floats near 1000 lie about
  // 6.1e-5 apart, so adding 1e-5 rounds back to 1000 and the longitudes repeat. A check of the
  // step alone would not catch it.
  const struct {
    Geometry geom;
    int32_t nlat, nlon;
    const char *what;
  } cases[] = {
      {{0.0f, 1.0f, 0.0f, 0.0f}, 3, 3, "attribute \"Latitude Step\" is 0"},
      {{0.0f, 1.0f, 0.0f, 0.0f}, 1, 3, "attribute \"Latitude Step\" is 0"},  // one row too
      {{-1.0f, 1.0f, 0.0f, 0.0f},
       3,
       3,
       "attribute \"Latitude Step\" is -1 (only a positive step is supported)"},
      {{1.0f, nan, 0.0f, 0.0f}, 3, 3, "attribute \"Longitude Step\" is nan"},
      {{1.0f, inf, 0.0f, 0.0f}, 3, 3, "attribute \"Longitude Step\" is inf"},
      {{1.0f, 1.0f, -inf, 0.0f}, 3, 3, "attribute \"SW Point Latitude\" is -inf"},
      {{1.0f, 1.0f, 0.0f, nan}, 3, 3, "attribute \"SW Point Longitude\" is nan"},
      {{1.0f, 1e-5f, 0.0f, 1000.0f},
       3,
       3,
       "attribute \"Longitude Step\" of 1e-05 from \"SW Point Longitude\" of 1000 gives "
       "longitudes that do not increase strictly"},
  };
  TempDir tmp;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write_geometry(tmp, "u.hdf", geometry_attrs(c.geom));
    Opened file(path);
    ASSERT_EQ(file.opened, 0);
    const int32_t dims[2] = {c.nlat, c.nlon};
    // Always 3 by 3, also for the case of one row, so the comparisons below cover the elements
    // outside the grid too.
    LatLon g(3, 3);
    preset_err_msg();
    EXPECT_EQ(rdlatlon(file.sdfid, dims, g.lat.data(), g.lon.data()), -1);
    // rdlatlon receives only a handle, so the path in this message has to be remembered from the
    // time openHDF opened the file.
    EXPECT_EQ(std::string(ERR_MSG), "rdlatlon: Cannot place the grid of " + path + " -- " + c.what);
    EXPECT_EQ(g.lat, std::vector<float>(3, -999.0f));
    EXPECT_EQ(g.lon, std::vector<float>(3, -999.0f));
  }
  // A file that openHDF did not open is named by its handle.
  const std::string path = write_geometry(tmp, "v.hdf", geometry_attrs({0.0f, 1.0f, 0.0f, 0.0f}));
  // Opened past openHDF, so no path is known for this handle. Its number may be one that a closed
  // file had before, and that file's name must not turn up in the message.
  const int32_t sdfid = SDstart(path.c_str(), DFACC_READ);
  ASSERT_GE(sdfid, 0);
  const int32_t dims[2] = {3, 3};
  LatLon g(3, 3);
  EXPECT_EQ(rdlatlon(sdfid, dims, g.lat.data(), g.lon.data()), -1);
  EXPECT_EQ(std::string(ERR_MSG),
            "rdlatlon: Cannot place the grid of the file of scientific-data "
            "id " +
                std::to_string(sdfid) + " -- attribute \"Latitude Step\" is 0");
  // This handle came from SDstart alone, so it is closed by SDend and not by closeHDF.
  SDend(sdfid);
}

// The geometry values are four-byte values used as floats whatever their
// stated type; an eight-byte value does not fit and is refused.
TEST(HdfGridCoordinates, GeometryValuesAreTakenAsFourByteFloats) {
  TempDir tmp;
  std::vector<Attr> attrs = geometry_attrs({1.0f, 1.0f, 0.0f, 0.0f});
  float bits = 2.5f;
  int32_t as_int = 0;
  // Copies the bit pattern of 2.5f and does not convert the number; a conversion would give the
  // integer 2. Read back as a float it is 2.5 again, hence the latitudes 5, 2.5 and 0 from a
  // south-west latitude of 0.
  std::memcpy(&as_int, &bits, sizeof bits);
  attrs[0] = attr_i32("Latitude Step", as_int);
  Opened file(write_geometry(tmp, "i.hdf", attrs));
  ASSERT_EQ(file.opened, 0);
  const int32_t dims[2] = {3, 2};
  LatLon g(3, 2);
  ASSERT_EQ(rdlatlon(file.sdfid, dims, g.lat.data(), g.lon.data()), 0);
  EXPECT_EQ(g.lat, (std::vector<float>{5.0f, 2.5f, 0.0f}));

  // Index 1 is the longitude step. The first file is still open here, so the second is written
  // under a name of its own.
  attrs[1] = raw_attr<double>("Longitude Step", DFNT_FLOAT64, {1.0});
  Opened wide(write_geometry(tmp, "w.hdf", attrs));
  ASSERT_EQ(wide.opened, 0);
  LatLon h(3, 2);
  EXPECT_EQ(rdlatlon(wide.sdfid, dims, h.lat.data(), h.lon.data()), -1);
  EXPECT_EQ(std::string(ERR_MSG).rfind("rdancattr: attribute Longitude Step holds", 0), 0u)
      << ERR_MSG;
  // The latitude step could be read, yet the latitudes stay unwritten, because the failure for
  // longitude comes before any output.
  EXPECT_EQ(h.lat, std::vector<float>(3, -999.0f));
}

// --------------------------------------------------------------- get_refs

// Adds a member of any tag to a named Vgroup of a written file.
void add_member(const std::string &path, const char *vgroup, int32_t tag, int32_t ref) {
  // Opens the file for writing, so the caller has to close its own handles first. The ASSERT
  // macros return from this function only; the calling test goes on.
  const int32_t fid = Hopen(path.c_str(), DFACC_RDWR, 0);
  ASSERT_GE(fid, 0);
  ASSERT_GE(Vstart(fid), 0);
  const int32_t vg = Vattach(fid, Vfind(fid, vgroup), "w");
  ASSERT_GE(vg, 0);
  EXPECT_GE(Vaddtagref(vg, tag, ref), 0);
  // The order matters: the Vgroup is detached before the interface is finished, and the file is
  // closed last.
  Vdetach(vg);
  Vend(fid);
  Hclose(fid);
}

class HdfVgroupRefs : public ::testing::Test {
 protected:
  void SetUp() override {
    Hdf4Layout layout;
    // Indices 0 and 3 share the name "alpha" but differ in shape, so a test can see which of the
    // two it was given.
    layout.datasets = {small_f32("alpha", 2, 3), small_f32("beta", 4, 5), small_f32("gamma", 1, 2),
                       small_f32("alpha", 7, 8)};
    for (int i = 0; i < 40; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "m%02d", i);
      // The first dimension is the number plus one, so dims alone tell which data set was seen
      // last: 28 means m27. These follow the four above, so m00 has index 4.
      layout.datasets.push_back(small_f32(name, i + 1, 1));
    }
    std::vector<int> many;
    for (int i = 0; i < 40; ++i) many.push_back(4 + i);
    layout.vgroups = {{"Mixed", {0, 1, 2}, 2, 1}, {"Empty", {}, 0, 0},  {"OnlyVdata", {}, 2, 1},
                      {"Twins", {0, 3}, 0, 0},    {"Many", many, 0, 0}, {"SdTag", {}, 0, 0}};
    write_hdf4(path, layout);
    file = std::make_unique<Opened>(path);
    ASSERT_EQ(file->opened, 0);
  }
  void TearDown() override {
    // Data-set handles are given back before the file they belong to is closed.
    for (int32_t sds : selected) SDendaccess(sds);
    if (file) {
      // Closes here and not in the destructor so that the result can be checked; setting `opened`
      // to -1 then keeps the destructor from closing the handles a second time.
      EXPECT_EQ(closeHDF(file->sdfid, file->fid), 0);
      file->opened = -1;
    }
  }
  int32_t ref_of(const char *vgroup) { return Vfind(file->fid, vgroup); }
  // Tag and reference of member `index` of a Vgroup, read back independently.
  std::pair<int32_t, int32_t> member(const char *vgroup, int32_t index) {
    const int32_t vg = Vattach(file->fid, ref_of(vgroup), "r");
    int32_t tag = -1, ref = -1;
    Vgettagref(vg, index, &tag, &ref);
    Vdetach(vg);
    return {tag, ref};
  }
  struct Info {
    std::string name;
    int32_t dims[2];
  };
  Info info(int32_t sds) {
    // Copies two sizes only, as the data sets in this file all have two dimensions.
    Info i{};
    char name[H4_MAX_NC_NAME + 1] = {};
    int32_t rank = 0, nt = 0, nattr = 0, sizes[H4_MAX_VAR_DIMS] = {};
    EXPECT_GE(SDgetinfo(sds, name, &rank, sizes, &nt, &nattr), 0);
    i.name = name;
    i.dims[0] = sizes[0];
    i.dims[1] = sizes[1];
    return i;
  }
  TempDir tmp;
  std::string path = tmp.path("groups.hdf");
  std::unique_ptr<Opened> file;
  std::vector<int32_t> selected;
  // Different negative values, so that an output left alone is recognized and cannot be mistaken
  // for another one.
  int32_t vdata = -5, sds1 = -6, sds2 = -7;
  // Longer than the two dimensions of the data sets, so that a write past the second would show.
  int32_t dims[4] = {-8, -8, -8, -8};
};

TEST_F(HdfVgroupRefs, FindsBothNamedDataSetsAndTheLastVdata) {
  // The names are given in the opposite order to the members: sds1 belongs to the first name and
  // sds2 to the second, wherever they stand in the Vgroup.
  ASSERT_EQ(get_refs(file->fid, file->sdfid, ref_of("Mixed"), "beta", "alpha", &vdata, &sds1, &sds2,
                     dims),
            0);
  // Hands the data-set handles to TearDown, which ends access to them.
  selected = {sds1, sds2};
  EXPECT_EQ(info(sds1).name, "beta");
  EXPECT_EQ(info(sds2).name, "alpha");
  EXPECT_EQ(SDidtoref(sds1), member("Mixed", 1).second);
  // Members: three data sets, two Vdatas, one sub-Vgroup.
  EXPECT_EQ(member("Mixed", 4).first, DFTAG_VH);
  // Index 4 is the second of the two Vdatas, after data sets 0 to 2 and the Vdata at 3.
  EXPECT_EQ(vdata, member("Mixed", 4).second);
  // The dims are those of the last data set in member order, matched or not.
  EXPECT_EQ(dims[0], 1);
  EXPECT_EQ(dims[1], 2);
  EXPECT_EQ(dims[2], -8);
}

TEST_F(HdfVgroupRefs, EmptyVgroupWritesNothing) {
  // Finding nothing is no error: the result is 0 and each output keeps its old value. A caller has
  // to preset the outputs to notice that a data set is missing.
  EXPECT_EQ(get_refs(file->fid, file->sdfid, ref_of("Empty"), "alpha", "beta", &vdata, &sds1, &sds2,
                     dims),
            0);
  EXPECT_EQ(vdata, -5);
  EXPECT_EQ(sds1, -6);
  EXPECT_EQ(sds2, -7);
  EXPECT_EQ(dims[0], -8);
}

TEST_F(HdfVgroupRefs, VdataOnlyVgroupWritesOnlyTheVdataReference) {
  EXPECT_EQ(get_refs(file->fid, file->sdfid, ref_of("OnlyVdata"), "alpha", "beta", &vdata, &sds1,
                     &sds2, dims),
            0);
  EXPECT_EQ(vdata, member("OnlyVdata", 1).second);
  EXPECT_EQ(sds1, -6);
  EXPECT_EQ(sds2, -7);
  EXPECT_EQ(dims[0], -8);
}

TEST_F(HdfVgroupRefs, EqualNamesWriteOnlyTheFirstHandle) {
  // A data set is compared with the first name first, and a match there ends the comparison, so
  // the second handle is never set when the names are equal.
  EXPECT_EQ(get_refs(file->fid, file->sdfid, ref_of("Mixed"), "gamma", "gamma", &vdata, &sds1,
                     &sds2, dims),
            0);
  selected = {sds1};
  EXPECT_EQ(info(sds1).name, "gamma");
  EXPECT_EQ(sds2, -7);
}

TEST_F(HdfVgroupRefs, LaterDataSetOfTheSameNameWins) {
  EXPECT_EQ(get_refs(file->fid, file->sdfid, ref_of("Twins"), "alpha", "none", &vdata, &sds1, &sds2,
                     dims),
            0);
  selected = {sds1};
  const Info got = info(sds1);
  EXPECT_EQ(got.name, "alpha");
  // 7 by 8 is the shape of index 3, the second "alpha"; index 0 has 2 by 3.
  EXPECT_EQ(got.dims[0], 7);
  EXPECT_EQ(got.dims[1], 8);
  EXPECT_EQ(sds2, -7);
  EXPECT_EQ(vdata, -5);
}

// Only the first 28 data-set members are looked at; the others are passed
// over without writing beyond the list.
TEST_F(HdfVgroupRefs, DataSetsBeyondTheTwentyEighthAreNotLookedAt) {
  // The 28 members looked at are m00 to m27. "m35" exists in the Vgroup but lies beyond them, so
  // it counts as not found, and the result is still 0.
  EXPECT_EQ(
      get_refs(file->fid, file->sdfid, ref_of("Many"), "m03", "m35", &vdata, &sds1, &sds2, dims),
      0);
  selected = {sds1};
  EXPECT_EQ(info(sds1).name, "m03");
  EXPECT_EQ(sds2, -7);
  EXPECT_EQ(dims[0], 28);  // m27, the last one looked at
  EXPECT_EQ(dims[1], 1);
  EXPECT_EQ(dims[2], -8);
}

TEST_F(HdfVgroupRefs, ScientificDataTagCountsAsADataSet) {
  // Read while the file is still open. The reference number is stored in the file and stays valid
  // after it is closed and reopened, unlike the handles.
  const int32_t beta_ref = member("Mixed", 1).second;
  // Closes the file so that add_member can open it for writing; the Vgroup is then looked up
  // through a newly opened file that contains the new member.
  file.reset();
  add_member(path, "SdTag", DFTAG_SD, beta_ref);
  file = std::make_unique<Opened>(path);
  ASSERT_EQ(file->opened, 0);
  EXPECT_EQ(
      get_refs(file->fid, file->sdfid, ref_of("SdTag"), "none", "beta", &vdata, &sds1, &sds2, dims),
      0);
  selected = {sds2};
  EXPECT_EQ(info(sds2).name, "beta");
  EXPECT_EQ(sds1, -6);
}

TEST_F(HdfVgroupRefs, UnknownVgroupFails) {
  // 32000 is the reference of no Vgroup in this file. Unlike an empty Vgroup this is a failure,
  // and the handles and the Vdata reference keep their preset values.
  EXPECT_EQ(get_refs(file->fid, file->sdfid, 32000, "alpha", "beta", &vdata, &sds1, &sds2, dims),
            -1);
  EXPECT_EQ(sds1, -6);
  EXPECT_EQ(sds2, -7);
  EXPECT_EQ(vdata, -5);
}

}  // namespace

// One parameter's field, QC array and grid read from near-real-time files,
// with the ozone correction and the resampling of the first ozone field.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "files.hpp"
#include "metoz.h"
#include "temp_dir.hpp"
#include "text_files.hpp"

namespace {

using fixture::Attr;
using fixture::Dataset;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Parameter codes 2 and 4. The code also picks the element type: pressure is read as 32-bit floats
// and ozone as 16-bit integers, so buffers have to be chosen by it.
constexpr int16_t kPress = 2;
constexpr int16_t kOzone = 4;
// Prefilled into the ozone buffers; it lies outside every value the fixtures write, so an element
// still holding it was not written.
constexpr int16_t kSentinel = -999;
// The QC counterpart: the QC bytes of small() are 0 to 5 or 20, so 77 marks a byte that was never
// written.
constexpr uint8_t kQcSentinel = 77;

using support::without_line_numbers;

// A field of nlat x nlon on a grid from (sw_lat, sw_lon) by (lat_step,
// lon_step), dated 15 May 2022; value(parm, row, col) and qc(parm, row, col).
fixture::NrtOptions grid(int32_t nlat, int32_t nlon, fixture::Geometry g, fixture::NrtValue value,
                         std::vector<int> parms = {kPress, kOzone}) {
  fixture::NrtOptions o;
  o.nlat = nlat;
  o.nlon = nlon;
  o.geom = g;
  o.start_year = 2022;
  o.start_day = 135;
  o.end_year = 2022;
  o.end_day = 135;
  // The last millisecond of the day, 24 * 3600 * 1000 - 1, so the file spans all of day 135 (120
  // days to the end of April, plus 15).
  o.end_msec = 86399999;
  o.parms = std::move(parms);
  o.value = std::move(value);
  return o;
}

// 3 x 4 grid: latitudes 20, 0, -20; longitudes 0, 90, 180, 270.
const fixture::Geometry kSmall = {20.0f, 90.0f, -20.0f, 0.0f};

// Each cell gets its own value, so a swapped row or column shows: row 1, column 2 is 262 for ozone
// and 912.5 for pressure. Ozone is whole because it is stored as int16; the half in the pressure
// would be lost if it passed through an integer.
double small_value(int parm, int r, int c) {
  return parm == kOzone ? 250 + 10 * r + c : 900.5 + 10 * r + c;
}

// Passing nullopt leaves the "Data Source" attribute out of the file, which differs from a source
// that names no instrument.
fixture::NrtOptions small(std::optional<std::string> source = "GRIDDED") {
  auto o = grid(3, 4, kSmall, small_value);
  o.data_source = std::move(source);
  // Only element 6 (row 1, column 2) carries the bad mark 20. The others hold 0 to 5, so a nonzero
  // byte alone must not count as bad.
  o.qc = [](int, int r, int c) { return static_cast<uint8_t>(r == 1 && c == 2 ? 20 : r + c); };
  return o;
}

// Offsets of 2 (AURAOMI), 3 (N7TOMS) and 4 (EPTOMS) in every band and month.
std::string write_constant_correction(const fixture::TempDir &dir) {
  // Each instrument has a different constant, so the offset found in a result tells which group
  // was used, and blending between months or bands cannot change it.
  fixture::CorrLayout layout;
  layout.groups.push_back(
      fixture::corr_group("N7TOMS", 2020, 1, 2025, 12, [](int, int) { return 3.0f; }));
  layout.groups.push_back(
      fixture::corr_group("EPTOMS", 2020, 1, 2025, 12, [](int, int) { return 4.0f; }));
  layout.groups.push_back(
      fixture::corr_group("AURAOMI", 2020, 1, 2025, 12, [](int, int) { return 2.0f; }));
  const std::string path = dir.path("correction.nc");
  fixture::write_correction(path, layout);
  return path;
}

// The outputs of one get_NRT_data call, with room for a 721 x 1441 grid.
struct Read {
  // Neither 0 nor -1, the two results the tests expect, so a call that was never made cannot pass
  // for either.
  int32_t result = 99;
  int32_t dims[2] = {-1, -1};
  std::vector<float> lat = std::vector<float>(721, -1.0f);
  std::vector<float> lon = std::vector<float>(1441, -1.0f);
  // 1038961 is 721 * 1441, and 4 bytes an element is enough for floats; ozone fills only the first
  // 2 bytes per element.
  std::vector<uint8_t> data = std::vector<uint8_t>(1038961 * 4, 0xAB);
  std::vector<uint8_t> qc = std::vector<uint8_t>(1038961, kQcSentinel);
  std::string out;
  // The buffer is raw bytes, so the value is copied out: memcpy is valid for any alignment and
  // breaks no aliasing rule. The index counts elements, not bytes.
  int16_t oz(size_t i) const {
    int16_t v;
    std::memcpy(&v, &data[2 * i], 2);
    return v;
  }
  float f(size_t i) const {
    float v;
    std::memcpy(&v, &data[4 * i], 4);
    return v;
  }
};

// Opens the file, reads one parameter and closes it again. If the open fails, a failure is
// recorded and the result stays 99, so the caller's own check fails too. That return comes before
// the capture starts, which keeps stdout from staying redirected.
Read get(const std::string &path, const std::string &cor_file, int16_t parm) {
  Read r;
  int32_t sdfid = 0, fid = 0;
  if (openHDF(path.c_str(), &sdfid, &fid) != 0) {
    ADD_FAILURE() << ERR_MSG;
    return r;
  }
  // Capturing starts after openHDF and ends before closeHDF, so r.out holds only what get_NRT_data
  // prints.
  CaptureStdout();
  r.result = get_NRT_data(fid, sdfid, cor_file.c_str(), parm, r.dims, r.lat.data(), r.lon.data(),
                          r.data.data(), r.qc.data());
  r.out = without_line_numbers(GetCapturedStdout());
  closeHDF(sdfid, fid);
  return r;
}

// GoogleTest builds a new fixture object for each test, so each has its own directory object and
// names such as a.hdf can be reused between tests.
class NrtReader : public testing::Test {
 protected:
  fixture::TempDir dir;
};

TEST_F(NrtReader, ReadsFieldQcAndGrid) {
  const std::string path = dir.path("a.hdf");
  fixture::write_nrt(path, small());
  const Read r = get(path, "", kPress);
  ASSERT_EQ(r.result, 0) << ERR_MSG;
  EXPECT_EQ(r.dims[0], 3);
  EXPECT_EQ(r.dims[1], 4);
  // Compares one element more than the grid has: the trailing -1 is the prefill and shows that
  // nothing is written past the third latitude. The longitudes are checked the same way.
  EXPECT_EQ(std::vector<float>(r.lat.begin(), r.lat.begin() + 4),
            (std::vector<float>{20, 0, -20, -1}));
  EXPECT_EQ(std::vector<float>(r.lon.begin(), r.lon.begin() + 5),
            (std::vector<float>{0, 90, 180, 270, -1}));
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.f(i), static_cast<float>(small_value(kPress, i / 4, i % 4)));
    // QC bytes arrive unchanged, including the bad mark at element 6; the reader reports it and
    // leaves the field value as stored.
    EXPECT_EQ(r.qc[i], i == 6 ? 20 : i / 4 + i % 4);
  }
  EXPECT_EQ(r.qc[12], kQcSentinel);
  EXPECT_EQ(r.out, "");
}

std::string chars(size_t n) { return std::string(n, 'X'); }

TEST_F(NrtReader, DataSourceChoosesTheCorrection) {
  const std::string cor = write_constant_correction(dir);
  struct Case {
    const char *name;
    std::optional<std::string> source;
    bool use_cor;
    int32_t result;
    int offset;         // added to every ozone value
    const char *group;  // printed instrument, or none
  };
  // The instrument name must match in full and in case. A trailing blank, lower case or a mere
  // prefix is no error: the read succeeds, uncorrected and silent. A text of 112 characters is the
  // longest still accepted.
  const Case cases[] = {
      {"auraomi", "AURAOMI", true, 0, 2, "AURAOMI"},
      {"n7toms", "N7TOMS", true, 0, 3, "N7TOMS"},
      {"eptoms", "EPTOMS", true, 0, 4, "EPTOMS"},
      {"trailing_blank", "AURAOMI ", true, 0, 0, nullptr},
      {"lower_case", "auraomi", true, 0, 0, nullptr},
      {"prefix_only", "AURA", true, 0, 0, nullptr},
      {"no_correction_file", "AURAOMI", false, 0, 0, nullptr},
      {"112_characters", chars(112), true, 0, 0, nullptr},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = dir.path(std::string(k.name) + ".hdf");
    fixture::write_nrt(path, small(k.source));
    const Read r = get(path, k.use_cor ? cor : "", kOzone);
    ASSERT_EQ(r.result, k.result) << r.out;
    for (int i = 0; i < 12; ++i) {
      SCOPED_TRACE(i);
      // A cell marked 20 keeps its stored value. With AURAOMI, element 5 goes from 261 to 263,
      // while element 6 stays at 262.
      const int qc_bad = i == 6;
      EXPECT_EQ(r.oz(i), small_value(kOzone, i / 4, i % 4) + (qc_bad ? 0 : k.offset));
    }
    // The message appears exactly when a correction is applied, so silence is checked for the
    // uncorrected cases as well.
    const std::string printed = k.group == nullptr
                                    ? ""
                                    : "HDFroutines, # I: Correcting ozone using file:\n          " +
                                          cor + "\n          ozone inst: " + k.group + "\n";
    EXPECT_EQ(r.out, printed);
  }
}

// An unreadable "Data Source" fails every ozone read, whether or not a
// correction is wanted; a text longer than its 112-byte buffer, or of
// another type, is unreadable.
TEST_F(NrtReader, UnreadableDataSourceFails) {
  const std::string cor = write_constant_correction(dir);
  struct Case {
    const char *name;
    std::optional<Attr> attr;  // none: the attribute is missing
    bool use_cor;
  };
  // Cases with and without a correction file are mixed on purpose of coverage: both must end in
  // the same error. The last one has the right letters but is stored as uint8, so the type alone
  // makes it unreadable.
  const Case cases[] = {
      {"missing_without_correction", std::nullopt, false},
      {"missing_with_correction", std::nullopt, true},
      {"113_characters", fixture::attr_text("Data Source", chars(113)), true},
      {"4000_characters", fixture::attr_text("Data Source", chars(4000)), false},
      {"int32", fixture::attr_i32("Data Source", 7), true},
      {"uint8_text", Attr{"Data Source", 21, 7, {'A', 'U', 'R', 'A', 'O', 'M', 'I'}}, true},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = dir.path(std::string(k.name) + ".hdf");
    // The layout starts with no source at all, and the attribute under test is then put in as it
    // is, with a length or type that small() does not offer.
    auto layout = fixture::nrt_layout(small(std::nullopt));
    if (k.attr) fixture::replace_attr(layout, *k.attr);
    fixture::write_hdf4(path, layout);
    const Read r = get(path, k.use_cor ? cor : "", kOzone);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.out, "HDFroutines, # E: Could not read 'Data Source' from ozone file\n");
  }
}

TEST_F(NrtReader, StartDateMustBeTwo16BitIntegers) {
  const std::string cor = write_constant_correction(dir);
  struct Case {
    const char *name;
    Attr attr;
    bool use_cor;
    int32_t result;
  };
  // Each of the two attributes is tried with a wrong type while the other stays valid, so both are
  // seen to be checked.
  const Case cases[] = {
      {"start_year_int32", fixture::attr_i32("Start Year", 2022), true, -1},
      {"start_day_int32", fixture::attr_i32("Start Day", 135), true, -1},
      {"start_day_float", fixture::attr_f32("Start Day", 135), true, -1},
      // Without a correction the date is not read at all.
      {"start_year_int32_no_correction", fixture::attr_i32("Start Year", 2022), false, 0},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = dir.path(std::string(k.name) + ".hdf");
    auto layout = fixture::nrt_layout(small("AURAOMI"));
    fixture::replace_attr(layout, k.attr);
    fixture::write_hdf4(path, layout);
    const Read r = get(path, k.use_cor ? cor : "", kOzone);
    EXPECT_EQ(r.result, k.result);
    EXPECT_EQ(r.out, k.result == 0 ? ""
                                   : "HDFroutines, # E: Could not read 'Start Year' or 'Start "
                                     "Day' from ozone file\n");
    // The field is already in the caller's buffer when the date is refused, so a result of -1
    // still leaves the stored 250 there.
    EXPECT_EQ(r.oz(0), 250);  // never corrected
  }
}

// The correction month comes from the file's own start date.
TEST_F(NrtReader, CorrectionUsesTheFilesStartDate) {
  fixture::CorrLayout layout;
  // The value of a month is its own column, counted from January 2020, so the offset read back
  // names the month used: 12 * (year - 2020) + month - 1. For May 2022 that is 28, and the first
  // cell becomes 278.
  layout.groups.push_back(
      fixture::corr_group("AURAOMI", 2020, 1, 2025, 12, [](int, int c) { return float(c); }));
  const std::string cor = dir.path("by_month.nc");
  fixture::write_correction(cor, layout);
  struct Case {
    const char *name;
    int16_t year, day;
    int offset;  // the column of the month, alone on day 15
  };
  // The days are days of the year. Day 75 is 31 + 29 + 15, the 15th of March only in a leap year;
  // counted as a common year it would be the 16th, no longer the day on which one month stands
  // alone.
  const Case cases[] = {
      {"15_may_2022", 2022, 135, 12 * 2 + 4},
      {"15_february_2024", 2024, 46, 12 * 4 + 1},
      {"15_march_2024_leap_year", 2024, 75, 12 * 4 + 2},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    auto o = small("AURAOMI");
    o.start_year = k.year;
    o.start_day = k.day;
    const std::string path = dir.path(std::string(k.name) + ".hdf");
    fixture::write_nrt(path, o);
    const Read r = get(path, cor, kOzone);
    ASSERT_EQ(r.result, 0) << r.out;
    EXPECT_EQ(r.oz(0), 250 + k.offset);
  }
}

// Makes a zero-filled data set whose byte count agrees with its type and dimensions, so the file
// itself is well formed and only the mismatch with the field can cause a refusal.
Dataset qc_dataset(const std::string &name, int32_t nt, std::vector<int32_t> dims) {
  // The element count has to be taken before dims is moved into the result below.
  size_t n = 1;
  for (int32_t d : dims) n *= static_cast<size_t>(d);
  // Type 22 is the 16-bit case and takes 2 bytes an element; the other type used here, 21, takes
  // 1.
  const size_t width = nt == 22 ? 2 : 1;
  return Dataset{name, nt, std::move(dims), std::vector<uint8_t>(n * width, 0)};
}

// A QC data set that differs from its field, or would not fit its slice, is
// refused before anything is written to the slice.
TEST_F(NrtReader, QcDataSetThatDoesNotMatchIsRefused) {
  struct Case {
    const char *name;
    Dataset qc;
  };
  // The field is 3 x 4. The one-dimensional case has the same 12 elements, so an equal count is
  // not enough: rank, each dimension and type must agree. The last case has one row more than the
  // 721 x 1441 slice.
  const Case cases[] = {
      {"fewer_rows", qc_dataset("press_QC", 21, {2, 4})},
      {"more_columns", qc_dataset("press_QC", 21, {3, 5})},
      {"16_bit_values", qc_dataset("press_QC", 22, {3, 4})},
      {"one_dimension", qc_dataset("press_QC", 21, {12})},
      {"three_dimensions", qc_dataset("press_QC", 21, {3, 4, 2})},
      {"beyond_the_slice", qc_dataset("press_QC", 21, {722, 1441})},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    auto layout = fixture::nrt_layout(small());
    for (auto &d : layout.datasets)
      if (d.name == "press_QC") d = k.qc;
    const std::string path = dir.path(std::string(k.name) + ".hdf");
    fixture::write_hdf4(path, layout);
    const Read r = get(path, "", kPress);
    EXPECT_EQ(r.result, -1);
    const std::string msg = ERR_MSG;
    // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
    // message may vary as long as it names the data set.
    EXPECT_EQ(msg.rfind("get_NRT_data: ", 0), 0u) << msg;
    EXPECT_NE(msg.find("press_QC"), std::string::npos) << msg;
    // The first and last bytes the 3 x 4 grid would fill are both untouched.
    EXPECT_EQ(r.qc[0], kQcSentinel);
    EXPECT_EQ(r.qc[11], kQcSentinel);
  }
}

TEST_F(NrtReader, MissingPartsFailWithTheirTexts) {
  struct Case {
    const char *name;
    const char *dataset;  // removed data set, or none
    const char *attr;     // removed attribute, or none
    const char *text;
  };
  // clang-format off
  const Case cases[] = {
      {"field", "press", nullptr, "get_NRT_data: SDnametoindex failed for press"},
      {"qc", "press_QC", nullptr, "get_NRT_data: SDnametoindex failed for press_QC "},
      {"longitude_step", nullptr, "Longitude Step", "rdancattr: SDfindattr failed for Longitude Step"},
  };
  // clang-format on
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    auto layout = fixture::nrt_layout(small());
    // Each case removes a single item and leaves the pointer for the other kind null, so the
    // message can be tied to that item.
    if (k.dataset) fixture::remove_dataset(layout, k.dataset);
    if (k.attr) fixture::remove_attr(layout, k.attr);
    const std::string path = dir.path(std::string(k.name) + ".hdf");
    fixture::write_hdf4(path, layout);
    const Read r = get(path, "", kPress);
    EXPECT_EQ(r.result, -1);
    // The text is compared exactly, including the blank that ends the press_QC message.
    EXPECT_STREQ(ERR_MSG, k.text);
  }
}

// Buffers of one read_NRT call.
struct Pair {
  // Buffers of 4000 elements hold the largest grid read through this type, 3 x 360 = 1080; a
  // larger fixture needs larger vectors. Nothing is reset between calls, so a second read() sees
  // what the first one left.
  int32_t result = 99;
  int32_t dims[2] = {-1, -1};
  std::vector<float> lat = std::vector<float>(721, -1.0f);
  std::vector<float> lon = std::vector<float>(1441, -1.0f);
  std::vector<int16_t> oz1 = std::vector<int16_t>(4000, kSentinel);
  std::vector<int16_t> oz2 = std::vector<int16_t>(4000, kSentinel);
  std::vector<float> f1 = std::vector<float>(4000, -1.0f);
  std::vector<float> f2 = std::vector<float>(4000, -1.0f);
  std::vector<uint8_t> qc1 = std::vector<uint8_t>(4000, kQcSentinel);
  std::vector<uint8_t> qc2 = std::vector<uint8_t>(4000, kQcSentinel);
  std::string out;

  void read(const std::string &file1, const std::string &file2, int16_t parm, int16_t status) {
    // The field goes to the int16 or the float buffers by parameter; the pair that is not used
    // keeps its prefill. The cast is needed because the two pointer types have no common type.
    void *d1 = parm == kOzone ? static_cast<void *>(oz1.data()) : f1.data();
    void *d2 = parm == kOzone ? static_cast<void *>(oz2.data()) : f2.data();
    CaptureStdout();
    // The empty correction name turns the ozone correction off, so values come back as stored or
    // resampled. Both files share dims, lat and lon.
    result = read_NRT(file1.c_str(), file2.c_str(), "", parm, status, dims, lat.data(), lon.data(),
                      d1, d2, qc1.data(), qc2.data());
    out = without_line_numbers(GetCapturedStdout());
  }
};

std::string different_size_lines(const std::string &file1, const std::string &file2) {
  return "getanc, # - I: Detect different longitude size in ancilary data\n   adapting file1\n"
         "     file1: " +
         file1 + "\n     file2: " + file2 + "\n";
}

TEST_F(NrtReader, StatusSaysWhichFilesAreRead) {
  // The absent path stands in wherever a file must not be opened: trying to open it would turn the
  // result into -1.
  const std::string a = dir.path("a.hdf"), b = dir.path("b.hdf"), absent = dir.path("absent.hdf");
  fixture::write_nrt(a, small());
  auto ob = small();
  // The second file's values are 50 higher, so a field that landed in the wrong buffer is noticed.
  ob.value = [](int parm, int r, int c) { return small_value(parm, r, c) + 50; };
  fixture::write_nrt(b, ob);
  struct Case {
    const char *name;
    int16_t status;
    const std::string *file1, *file2;
    bool first, second;
  };
  // Status 1 reads the first file, 2 the second and 3 both. With 0 or 4 nothing is read and the
  // call still succeeds; for 4 both files exist, so it is the status that stops the read.
  const Case cases[] = {
      {"status_0", 0, &absent, &absent, false, false}, {"status_1", 1, &a, &absent, true, false},
      {"status_2", 2, &absent, &b, false, true},       {"status_3", 3, &a, &b, true, true},
      {"status_4", 4, &a, &b, false, false},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    Pair p;
    p.read(*k.file1, *k.file2, kPress, k.status);
    ASSERT_EQ(p.result, 0) << ERR_MSG;
    // Element 5 is row 1, column 1: 911.5 from the first file, 961.5 from the second, with QC byte
    // 1 + 1 = 2 in both.
    EXPECT_EQ(p.f1[5], k.first ? 900.5f + 10 + 1 : -1.0f);
    EXPECT_EQ(p.qc1[5], k.first ? 2 : kQcSentinel);
    EXPECT_EQ(p.f2[5], k.second ? 950.5f + 10 + 1 : -1.0f);
    EXPECT_EQ(p.qc2[5], k.second ? 2 : kQcSentinel);
    // The dimensions are left alone when no file is read.
    EXPECT_EQ(p.dims[1], k.first || k.second ? 4 : -1);
    EXPECT_EQ(p.out, "");
  }
}

TEST_F(NrtReader, SecondFileThatFailsLeavesTheFirstRead) {
  const std::string a = dir.path("a.hdf"), absent = dir.path("absent.hdf");
  fixture::write_nrt(a, small());
  Pair p;
  p.read(a, absent, kPress, 3);
  EXPECT_EQ(p.result, -1);
  EXPECT_EQ(std::string(ERR_MSG), "openHDF: Cannot open file -- SDstart failed on " + absent);
  // The files are read in order, and a failure on the second does not undo the first: its field
  // stays in the buffer although the call returns -1.
  EXPECT_EQ(p.f1[5], 900.5f + 10 + 1);
  EXPECT_EQ(p.f2[5], -1.0f);
}

// 288 longitudes from -179.375 by 1.25, then 360 from -179.5 by 1; old value
// 200 + 4c + 2000r, new value 500 + i + 2000r.
fixture::NrtOptions ozone_288() {
  // The geometry lists latitude step, longitude step, then the south-west latitude and longitude.
  // The highest value, 200 + 4 * 287 + 4000 = 5348, fits in int16.
  auto o = grid(3, 288, {60.0f, 1.25f, -60.0f, -179.375f},
                [](int, int r, int c) { return 200 + 4 * c + 2000 * r; }, {kOzone});
  o.data_source = "GRIDDED";
  return o;
}
fixture::NrtOptions ozone_360() {
  auto o = grid(3, 360, {60.0f, 1.0f, -60.0f, -179.5f},
                [](int, int r, int c) { return 500 + c + 2000 * r; }, {kOzone});
  o.data_source = "GRIDDED";
  return o;
}

TEST_F(NrtReader, OzoneFieldsOfDifferentLongitudeCountsAreResampled) {
  const std::string a = dir.path("a288.hdf"), b = dir.path("b360.hdf");
  fixture::write_nrt(a, ozone_288());
  fixture::write_nrt(b, ozone_360());
  Pair p;
  p.read(a, b, kOzone, 3);
  ASSERT_EQ(p.result, 0) << ERR_MSG;
  EXPECT_EQ(p.out, different_size_lines(a, b));
  EXPECT_EQ(p.dims[0], 3);
  // The shared dimensions and longitudes describe the second file's grid, to which the first field
  // has been brought.
  EXPECT_EQ(p.dims[1], 360);
  EXPECT_EQ(p.lon[0], -179.5f);
  EXPECT_EQ(p.lon[359], 179.5f);
  // Column 0, at -179.5, lies west of the first old longitude, so it is taken across the date
  // line: 0.9 of the way from old column 287 (1348) to column 0 (200) gives 314.8, cut to 314.
  // Column 359, at 179.5, is 0.1 of the way: 1233.2, cut to 1233. The 2000 per row shows that rows
  // do not mix.
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    // Rows now hold 360 columns: see the resampling of the same grids.
    EXPECT_EQ(p.oz1[r * 360 + 0], 314 + 2000 * r);
    // -177.5 lies 1.5 old steps from -179.375, halfway between 204 and 208.
    EXPECT_EQ(p.oz1[r * 360 + 2], 206 + 2000 * r);
    EXPECT_EQ(p.oz1[r * 360 + 359], 1233 + 2000 * r);
    // In the last row this is element 1079, past the 864 bytes of the old 3 x 288 array, so a 0
    // instead of 77 shows that the QC array was widened too.
    EXPECT_EQ(p.qc1[r * 360 + 359], 0);
    EXPECT_EQ(p.oz2[r * 360 + 7], 507 + 2000 * r);
  }
  // The first element after the widened 3 x 360 field is untouched.
  EXPECT_EQ(p.oz1[3 * 360], kSentinel);
}

TEST_F(NrtReader, SameLongitudeCountIsNotResampled) {
  // Eight longitudes each, from 0 and from 10 by 45.
  auto oa =
      grid(2, 8, {45.0f, 45.0f, -22.5f, 0.0f}, [](int, int r, int c) { return 300 + 10 * r + c; });
  auto ob =
      grid(2, 8, {45.0f, 45.0f, -22.5f, 10.0f}, [](int, int r, int c) { return 400 + 10 * r + c; });
  oa.data_source = ob.data_source = "GRIDDED";
  const std::string a = dir.path("a.hdf"), b = dir.path("b.hdf");
  fixture::write_nrt(a, oa);
  fixture::write_nrt(b, ob);
  Pair p;
  p.read(a, b, kOzone, 3);
  ASSERT_EQ(p.result, 0) << ERR_MSG;
  EXPECT_EQ(p.out, "");
  // Only the number of longitudes decides on resampling. The axis returned is the second file's,
  // starting at 10, while the first field keeps the values stored on its own axis from 0.
  EXPECT_EQ(p.lon[0], 10.0f);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p.oz1[i], 300 + 10 * (i / 8) + i % 8);
    EXPECT_EQ(p.oz2[i], 400 + 10 * (i / 8) + i % 8);
  }
}

TEST_F(NrtReader, OtherParametersAreNeverResampled) {
  auto oa =
      grid(2, 8, {45.0f, 45.0f, -22.5f, 0.0f}, [](int, int r, int c) { return 900 + 10 * r + c; });
  auto ob = grid(2, 12, {45.0f, 30.0f, -22.5f, 0.0f},
                 [](int, int r, int c) { return 1000 + 10 * r + c; });
  const std::string a = dir.path("a.hdf"), b = dir.path("b.hdf");
  fixture::write_nrt(a, oa);
  fixture::write_nrt(b, ob);
  Pair p;
  p.read(a, b, kPress, 3);
  ASSERT_EQ(p.result, 0) << ERR_MSG;
  EXPECT_EQ(p.out, "");
  // The dimensions come from the second file, yet the first field still has rows of 8, which is
  // why the loop below splits its index by 8 and not by 12.
  EXPECT_EQ(p.dims[1], 12);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p.f1[i], 900.0f + static_cast<float>(10 * (i / 8) + i % 8));
  }
}

// A read of the second file alone compares with the longitudes of the last
// first ozone file read in the process; before any there are no old
// longitudes: the difference is reported and nothing is resampled.
TEST_F(NrtReader, SecondFileAloneComparesWithTheLastFirstFile) {
  const std::string a = dir.path("a288.hdf"), b = dir.path("b360.hdf"), absent = dir.path("absent");
  fixture::write_nrt(a, ozone_288());
  fixture::write_nrt(b, ozone_360());

  // Status 2 never opens the first file, so the first field's buffer holds nothing but sentinels
  // during this call.
  Pair fresh;
  fresh.read(a, b, kOzone, 2);
  ASSERT_EQ(fresh.result, 0) << ERR_MSG;
  // Just the fixed part of the message is searched for; the file names after it are not checked
  // here.
  EXPECT_NE(fresh.out.find("Detect different longitude size in ancilary data\n   adapting file1\n"),
            std::string::npos)
      << fresh.out;
  EXPECT_EQ(fresh.oz1[0], kSentinel);

  // Reading a first file alone prints nothing, but its 288 longitudes are remembered for the next
  // call.
  Pair first;
  first.read(a, absent, kOzone, 1);
  ASSERT_EQ(first.result, 0) << ERR_MSG;
  EXPECT_EQ(first.out, "");

  // The first field stays in its buffer from the call before.
  Pair second = first;
  // The remembered longitudes differ from the 360 just read, so the 288-column field in the
  // caller's buffer is resampled in place. This works only because the same contents are passed
  // again, here through the copy of the earlier buffers.
  second.read(a, b, kOzone, 2);
  ASSERT_EQ(second.result, 0) << ERR_MSG;
  EXPECT_EQ(second.out, different_size_lines(a, b));
  // The same values as when both files are read in one call.
  EXPECT_EQ(second.oz1[0], 314);
  EXPECT_EQ(second.oz1[359], 1233);
  EXPECT_EQ(second.oz2[7], 507);
}

}  // namespace

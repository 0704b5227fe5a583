// Instrument-, latitude- and month-dependent offsets added to an ozone field
// from the correction file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "descriptors.hpp"
#include "metoz.h"
#include "nc_writer.hpp"
#include "temp_dir.hpp"
#include "text_files.hpp"

namespace {

using fixture::CorrGroup;
using fixture::CorrLayout;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr int32_t kN7toms = 0, kEptoms = 1, kAuraomi = 2;
constexpr int kNcChar = 2;  // NC_CHAR

using support::without_line_numbers;

std::string correcting_lines(const std::string &file, const char *group) {
  return "HDFroutines, # I: Correcting ozone using file:\n          " + file +
         "\n          ozone inst: " + group + "\n";
}

std::string extrapolation_line() {
  return "HDFroutines, # I: Extrapolated ozone correction used, name: Extrap_AURAOMI\n";
}

// The outcome of one corr_oz call on a field of `rows` x `cols` values of
// `value` with QC 0.
struct Corrected {
  int32_t result;
  std::vector<int16_t> data;
  std::string out;
};

Corrected correct(const std::string &file, int16_t year, int16_t day, int32_t instrument,
                  int32_t rows = 1, int32_t cols = 1, int16_t value = 300,
                  std::vector<uint8_t> qc = {}) {
  Corrected c{0, std::vector<int16_t>(static_cast<size_t>(rows * cols), value), ""};
  if (qc.empty()) qc.assign(c.data.size(), 0);
  const int32_t dims[2] = {rows, cols};
  CaptureStdout();
  c.result = corr_oz(file.c_str(), c.data.data(), qc.data(), dims, year, day, instrument);
  c.out = without_line_numbers(GetCapturedStdout());
  return c;
}

// Month column c holds 30c + 10 in every band (AURAOMI, 2020-01 to 2023-12),
// 20c + 7 (N7TOMS, 2020-01 to 2021-06) or 40c + 3 (EPTOMS, 2020-01 to
// 2020-12); the extrapolated column m - 1 for month m holds 5c + 100.  With
// equal bands the offset is wf x column(idx) + ws x column(idx + 1).
CorrLayout month_layout(bool with_extrap = true) {
  CorrLayout layout;
  layout.groups.push_back(fixture::corr_group(
      "AURAOMI", 2020, 1, 2023, 12, [](int, int c) { return 30.0f * static_cast<float>(c) + 10; }));
  layout.groups.push_back(fixture::corr_group(
      "N7TOMS", 2020, 1, 2021, 6, [](int, int c) { return 20.0f * static_cast<float>(c) + 7; }));
  layout.groups.push_back(fixture::corr_group(
      "EPTOMS", 2020, 1, 2020, 12, [](int, int c) { return 40.0f * static_cast<float>(c) + 3; }));
  if (with_extrap)
    layout.groups.push_back(
        fixture::extrap_group(13, [](int, int c) { return 5.0f * static_cast<float>(c) + 100; }));
  return layout;
}

class CorrOz : public testing::Test {
 protected:
  fixture::TempDir dir;
  std::string write(const std::string &name, const CorrLayout &layout) {
    const std::string path = dir.path(name);
    fixture::write_correction(path, layout);
    return path;
  }
};

TEST_F(CorrOz, MonthsAndTheirWeights) {
  const std::string file = write("months.nc", month_layout());
  struct Case {
    const char *name;
    int32_t instrument;
    int16_t year, day;
    int16_t want;  // 300 plus the offset, truncated after adding 0.5
    bool extrapolated;
  };
  const Case cases[] = {
      // 15 February 2022: February's column (25) alone.
      {"day_of_month_15", kAuraomi, 2022, 46, 300 + 760, false},
      // 16 February: 29/30 of February and 1/30 of March.
      {"day_of_month_16", kAuraomi, 2022, 47, 300 + 761, false},
      // 1 February: 14/30 of January (24) and 16/30 of February.
      {"day_of_month_1", kAuraomi, 2022, 32, 300 + 746, false},
      // 1 January 2022: December 2021 (23) with January.
      {"first_of_january", kAuraomi, 2022, 1, 300 + 716, false},
      // Day 60 of a leap year is 29 February: 16/30 of February (1) and
      // 14/30 of March.
      {"leap_day", kAuraomi, 2020, 60, 300 + 54, false},
      {"before_the_first_month", kAuraomi, 2019, 100, 300 + 10, false},
      // 10 December 2023: November (46) is the second-to-last column, no
      // extrapolation yet.
      {"first_month_before_the_last", kAuraomi, 2023, 344, 300 + 1415, false},
      // 20 December 2023: December is the last column; the extrapolated
      // December (column 11) with 5/30 of the next January.
      {"at_the_last_month_extrapolated", kAuraomi, 2023, 354, 300 + 156, true},
      // 1 March 2024: February (column 1) 14/30 and March 16/30.
      {"past_the_last_month_extrapolated", kAuraomi, 2024, 61, 300 + 108, true},
      // The other instruments take their last column alone.
      {"n7toms_at_the_last_month", kN7toms, 2021, 171, 300 + 347, false},
      {"n7toms_past_the_last_month", kN7toms, 2023, 100, 300 + 347, false},
      {"eptoms_in_range", kEptoms, 2020, 136, 300 + 163, false},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    const Corrected c = correct(file, k.year, k.day, k.instrument);
    ASSERT_EQ(c.result, 0) << c.out;
    EXPECT_EQ(c.data[0], k.want);
    const char *group = k.instrument == kAuraomi  ? "AURAOMI"
                        : k.instrument == kN7toms ? "N7TOMS"
                                                  : "EPTOMS";
    EXPECT_EQ(c.out, correcting_lines(file, group) + (k.extrapolated ? extrapolation_line() : ""));
  }
}

// Offsets of 300 in December 2021 (column 23) and 600 in February 2022
// (column 25), 0 in every other month, show each month's weight alone.
TEST_F(CorrOz, EachMonthWeighsByTheDayOfMonth) {
  CorrLayout layout;
  layout.groups.push_back(fixture::corr_group("AURAOMI", 2020, 1, 2023, 12, [](int, int c) {
    return c == 23 ? 300.0f : c == 25 ? 600.0f : 0.0f;
  }));
  const std::string file = write("spikes.nc", layout);
  struct Case {
    const char *name;
    int16_t year, day;
    int16_t want;
  };
  const Case cases[] = {
      {"16_december_first_month_29_30", 2021, 350, 300 + 290},
      {"1_january_previous_december_14_30", 2022, 1, 300 + 140},
      {"16_january_next_month_1_30", 2022, 16, 300 + 20},
      {"1_february_the_month_16_30", 2022, 32, 300 + 320},
      {"15_february_the_month_alone", 2022, 46, 300 + 600},
      {"16_february_the_month_29_30", 2022, 47, 300 + 580},
      {"1_march_previous_month_14_30", 2022, 60, 300 + 280},
      {"16_march_neither", 2022, 75, 300},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    const Corrected c = correct(file, k.year, k.day, kAuraomi);
    ASSERT_EQ(c.result, 0) << c.out;
    EXPECT_EQ(c.data[0], k.want);
  }
}

TEST_F(CorrOz, LastMonthWithoutTheExtrapolationGroup) {
  const std::string file = write("no_extrap.nc", month_layout(false));
  const Corrected c = correct(file, 2023, 354, kAuraomi);
  EXPECT_EQ(c.result, -1);
  EXPECT_EQ(c.data[0], 300);
  EXPECT_EQ(c.out, correcting_lines(file, "AURAOMI") +
                       "HDFroutines, # E: Unable to set group: Extrap_AURAOMI for ozone "
                       "correction file: " +
                       file + "\n");
  // The other instruments never look for it.
  const Corrected n7 = correct(file, 2023, 100, kN7toms);
  EXPECT_EQ(n7.result, 0);
  EXPECT_EQ(n7.data[0], 300 + 347);
}

// 180 rows, row r at 89.5 - r degrees; band b holds 10b + 5 in every month.
TEST_F(CorrOz, LatitudeBands) {
  CorrLayout layout;
  layout.groups.push_back(fixture::corr_group(
      "AURAOMI", 2020, 1, 2023, 12, [](int b, int) { return 10.0f * static_cast<float>(b) + 5; }));
  const std::string file = write("bands.nc", layout);
  // 15 May 2022: one column alone.
  const Corrected c = correct(file, 2022, 135, kAuraomi, 180, 2);
  ASSERT_EQ(c.result, 0) << c.out;
  struct Row {
    const char *name;
    int row;
    int16_t want;
  };
  const Row rows[] = {
      {"89.5_north_band_35_alone", 0, 300 + 355},
      // 87.5 north is band 35's centre.
      {"87.5_north", 2, 300 + 355},
      // 0.5 north: band position 17.6, 0.4 of band 17 and 0.6 of band 18.
      {"0.5_north", 89, 300 + 181},
      // 0.5 south: band position 17.4, 0.6 of band 17 and 0.4 of band 18.
      {"0.5_south", 90, 300 + 179},
      {"87.5_south", 177, 300 + 5},
      {"89.5_south_band_0_alone", 179, 300 + 5},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(c.data[r.row * 2], r.want);
    EXPECT_EQ(c.data[r.row * 2 + 1], r.want);
  }
}

// Offsets of +2.5 and -2.6 everywhere; the sum is truncated toward zero after
// 0.5 is added to the offset.
TEST_F(CorrOz, TruncationAndBadPoints) {
  auto constant = [&](const char *name, float offset) {
    CorrLayout layout;
    layout.groups.push_back(
        fixture::corr_group("AURAOMI", 2020, 1, 2023, 12, [=](int, int) { return offset; }));
    return write(name, layout);
  };
  const std::string plus = constant("plus.nc", 2.5f), minus = constant("minus.nc", -2.6f);
  struct Case {
    const char *name;
    const std::string *file;
    int16_t value, want;
  };
  const Case cases[] = {
      {"300_plus_2.5", &plus, 300, 303},
      {"300_minus_2.6", &minus, 300, 297},
      {"minus_300_plus_2.5", &plus, -300, -297},
      {"minus_300_minus_2.6", &minus, -300, -302},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    // Columns with QC 20 keep their value; any other QC value is corrected.
    const Corrected c = correct(*k.file, 2022, 135, kAuraomi, 1, 5, k.value, {0, 20, 19, 21, 255});
    ASSERT_EQ(c.result, 0) << c.out;
    EXPECT_EQ(c.data, (std::vector<int16_t>{k.want, k.value, k.want, k.want, k.want}));
  }
}

TEST_F(CorrOz, FieldWithoutRowsIsLeftAlone) {
  const std::string file = write("months.nc", month_layout());
  int16_t data[1] = {300};
  const uint8_t qc[1] = {0};
  const int32_t dims[2] = {0, 1};
  CaptureStdout();
  EXPECT_EQ(corr_oz(file.c_str(), data, qc, dims, 2022, 46, kAuraomi), 0);
  GetCapturedStdout();
  EXPECT_EQ(data[0], 300);
}

struct FailureCase {
  const char *name;
  std::function<void(CorrLayout &)> edit;  // applied to month_layout()
  int16_t year, day;
  const char *line;            // the error line, %s standing for the file
  bool after_info;             // the three information lines come first
  bool extrapolating = false;  // and the extrapolation line after them
};

// The group of that name.
CorrGroup &group(CorrLayout &s, const char *name) {
  for (auto &g : s.groups)
    if (g.name == name) return g;
  throw std::runtime_error(name);
}

const FailureCase kFailures[] = {
    {"missing_group", [](CorrLayout &s) { s.groups.erase(s.groups.begin()); }, 2022, 46,
     "Unable to set group: AURAOMI for ozone correction file: %s", false},
    {"start_time_missing", [](CorrLayout &s) { group(s, "AURAOMI").start_time.reset(); }, 2022, 46,
     "Unable to read 'start_time' from correction file: %s", true},
    {"start_time_three_values",
     [](CorrLayout &s) {
       group(s, "AURAOMI").start_time = std::vector<int16_t>{2020, 1, 1};
     },
     2022, 46, "Unable to read 'start_time' from correction file: %s", true},
    {"start_time_one_value",
     [](CorrLayout &s) { group(s, "AURAOMI").start_time = std::vector<int16_t>{2020}; }, 2022, 46,
     "Unable to read 'start_time' from correction file: %s", true},
    {"end_time_missing", [](CorrLayout &s) { group(s, "AURAOMI").end_time.reset(); }, 2022, 46,
     "Unable to read 'end_time' from correction file: %s", true},
    {"end_time_three_values",
     [](CorrLayout &s) {
       group(s, "AURAOMI").end_time = std::vector<int16_t>{2023, 12, 31};
     },
     2022, 46, "Unable to read 'end_time' from correction file: %s", true},
    {"correction_array_missing",
     [](CorrLayout &s) {
       auto &g = group(s, "AURAOMI");
       g.ncols = 0;
       g.values.clear();
     },
     2022, 46, "Unable to read 'correction_array' from correction file: %s", true},
    {"correction_array_35_bands",
     [](CorrLayout &s) {
       auto &g = group(s, "AURAOMI");
       g.nbands = 35;
       g.values.resize(35 * 48);
     },
     2022, 46, "Unable to read 'correction_array' from correction file: %s", true},
    // Fewer month columns than the times promise: column 25 is not there.
    {"correction_array_too_few_months",
     [](CorrLayout &s) {
       auto &g = group(s, "AURAOMI");
       g.ncols = 20;
       g.values.assign(36 * 20, 1.0f);
     },
     2022, 46, "Unable to read 'correction_array' from correction file: %s", true},
    {"correction_array_of_characters",
     [](CorrLayout &s) {
       auto &g = group(s, "AURAOMI");
       g.correction_nt = kNcChar;
       g.values.assign(36 * 48, 1.0f);
     },
     2022, 46, "Unable to read 'correction_array' from correction file: %s", true},
    {"extrapolation_group_of_12_months",
     [](CorrLayout &s) {
       s.groups.pop_back();
       s.groups.push_back(fixture::extrap_group(12, [](int, int) { return 1.0f; }));
     },
     2023, 354, "Unable to read 'correction_array' from correction file: %s", true, true},
};

TEST_F(CorrOz, EachFailurePrintsItsLineAndLeavesTheFieldAlone) {
  for (const auto &k : kFailures) {
    SCOPED_TRACE(k.name);
    CorrLayout layout = month_layout();
    k.edit(layout);
    const std::string file = write(std::string(k.name) + ".nc", layout);
    const Corrected c = correct(file, k.year, k.day, kAuraomi, 2, 3);
    EXPECT_EQ(c.result, -1);
    EXPECT_EQ(c.data, std::vector<int16_t>(6, 300));
    std::string line =
        "HDFroutines, # E: " + std::regex_replace(k.line, std::regex("%s"), file) + "\n";
    std::string expected = k.after_info ? correcting_lines(file, "AURAOMI") : "";
    if (k.extrapolating) expected += extrapolation_line();
    EXPECT_EQ(c.out, expected + line);
  }
}

TEST_F(CorrOz, UnopenableFileAndSingleColumnGroup) {
  const std::string absent = dir.path("absent.nc");
  const Corrected c = correct(absent, 2022, 46, kAuraomi);
  EXPECT_EQ(c.result, -1);
  EXPECT_EQ(c.out, "HDFroutines, # E: Unable to open ozone correction file: " + absent + "\n");

  // A group of one month cannot give the last column and the one before it.
  CorrLayout layout;
  layout.groups.push_back(
      fixture::corr_group("N7TOMS", 2020, 1, 2020, 1, [](int, int) { return 1.0f; }));
  const std::string one = write("one_month.nc", layout);
  const Corrected n7 = correct(one, 2022, 46, kN7toms);
  EXPECT_EQ(n7.result, -1);
  EXPECT_EQ(n7.data[0], 300);
  EXPECT_EQ(n7.out, correcting_lines(one, "N7TOMS") +
                        "HDFroutines, # E: Unable to read 'correction_array' from correction "
                        "file: " +
                        one + "\n");
}

// A correction file that is no regular file is refused as one that cannot be
// opened, at once: netCDF never sees it, so a FIFO with no writer does not
// hold the caller (the alarm ends the test if it does).
TEST_F(CorrOz, NoRegularFileIsRefusedWithoutWaiting) {
  const std::string fifo = dir.path("fifo.nc");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  for (const std::string &name : {fifo, std::string("/dev/null"), dir.path("")}) {
    SCOPED_TRACE(name);
    ::alarm(20);
    const Corrected c = correct(name, 2022, 46, kAuraomi);
    ::alarm(0);
    EXPECT_EQ(c.result, -1);
    EXPECT_EQ(c.data[0], 300);
    EXPECT_EQ(c.out, "HDFroutines, # E: Unable to open ozone correction file: " + name + "\n");
    EXPECT_EQ(std::string(ERR_MSG), "corr_oz: Unable to open ozone correction file: " + name);
  }
}

// Every failure after the open closes the file again.
TEST_F(CorrOz, FailuresCloseTheCorrectionFile) {
  std::vector<std::string> files;
  std::vector<std::pair<int16_t, int16_t>> dates;
  for (const auto &k : kFailures) {
    CorrLayout layout = month_layout();
    k.edit(layout);
    files.push_back(write(std::string(k.name) + ".nc", layout));
    dates.emplace_back(k.year, k.day);
  }
  const std::string good = write("good.nc", month_layout());
  // A first round lets the netCDF and HDF5 libraries set themselves up.
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    correct(files[i], dates[i].first, dates[i].second, kAuraomi);
    EXPECT_EQ(fixture::files_open_under(dir.dir), std::vector<std::string>{});
  }
  const size_t before = fixture::open_descriptors();
  for (int round = 0; round < 150; ++round)
    for (size_t i = 0; i < files.size(); ++i)
      ASSERT_EQ(correct(files[i], dates[i].first, dates[i].second, kAuraomi).result, -1);
  EXPECT_EQ(fixture::open_descriptors(), before);
  EXPECT_EQ(fixture::files_open_under(dir.dir), std::vector<std::string>{});
  const Corrected c = correct(good, 2022, 46, kAuraomi);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.data[0], 300 + 760);
}

// Each failure leaves its line's text in ERR_MSG as well, after "corr_oz: ",
// so that the request's error line gives it.
TEST_F(CorrOz, EachFailureLeavesItsTextInErrMsg) {
  for (const auto &k : kFailures) {
    SCOPED_TRACE(k.name);
    CorrLayout layout = month_layout();
    k.edit(layout);
    const std::string file = write(std::string(k.name) + ".nc", layout);
    std::strcpy(ERR_MSG, "an earlier failure");
    EXPECT_EQ(correct(file, k.year, k.day, kAuraomi).result, -1);
    EXPECT_EQ(std::string(ERR_MSG),
              "corr_oz: " + std::regex_replace(k.line, std::regex("%s"), file));
  }
  const std::string absent = dir.path("absent.nc");
  EXPECT_EQ(correct(absent, 2022, 46, kAuraomi).result, -1);
  EXPECT_EQ(std::string(ERR_MSG), "corr_oz: Unable to open ozone correction file: " + absent);
  EXPECT_EQ(correct(absent, 2022, 46, 3).result, -1);
  EXPECT_EQ(std::string(ERR_MSG),
            "corr_oz: Unknown ozone instrument index 3 for correction file: " + absent);
}

// A null file name is no file: it cannot be opened (it crashed).
TEST_F(CorrOz, NullFileNameCannotBeOpened) {
  int16_t data[1] = {300};
  const uint8_t qc[1] = {0};
  const int32_t dims[2] = {1, 1};
  CaptureStdout();
  EXPECT_EQ(corr_oz(nullptr, data, qc, dims, 2022, 46, kAuraomi), -1);
  EXPECT_EQ(without_line_numbers(GetCapturedStdout()),
            "HDFroutines, # E: Unable to open ozone correction file: \n");
  EXPECT_EQ(data[0], 300);
  EXPECT_STREQ(ERR_MSG, "corr_oz: Unable to open ozone correction file: ");
}

}  // namespace

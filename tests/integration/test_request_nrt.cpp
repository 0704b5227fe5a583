// Whole near-real-time requests: three files, the residency of their fields
// across requests, daily ozone maps that are corrected and resampled, and
// failing requests that leave no file open.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "descriptors.hpp"
#include "files.hpp"
#include "legacy_request.hpp"
#include "metoz.h"
#include "temp_dir.hpp"
#include "text_files.hpp"

namespace {

constexpr int16_t kZWind = 0;
constexpr int16_t kOzone = 4;
using support::kHour;
constexpr float kTol = 1e-3f;

using support::Outcome;
using support::Pixel;

struct Expected {
  float value, diff;
  int16_t flag;
};

Outcome request(const std::vector<Pixel> &pixels, int16_t year, int16_t day, int32_t msec,
                const std::string &f1, const std::string &f2, const std::string &f3,
                const std::string &cor_file, int16_t parm) {
  const support::Call c = support::files_call(year, day, msec, f1, f2, f3, cor_file, parm);
  Outcome o = support::call(c, pixels);
  o.printed = support::without_line_numbers(o.printed);
  return o;
}

void expect_pixels(const Outcome &r, const std::vector<Expected> &want) {
  ASSERT_EQ(r.rc, 0) << r.printed;
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("pixel " + std::to_string(i));
    EXPECT_NEAR(r.value[i], want[i].value, kTol);
    EXPECT_NEAR(r.diff[i], want[i].diff, kTol);
    EXPECT_EQ(r.flag[i], want[i].flag);
  }
}

// Three instantaneous analyses A, B, C at 00:00, 06:00 and 12:00 of day 100
// of 2023 on a 5 x 9 grid: latitudes 40 to -40 by 20, longitudes -160 to 160
// by 40.  With L = lat / 10 + lon / 20, linear in both, file t of base 0, 8 or
// 16 holds z_wind = base + L and ozone = 300 + 10 base + 5 L.  In B the four
// corners of the cell around (-30, -100) are bad.
void write_three(const fixture::TempDir &dir) {
  const int base[3] = {0, 8, 16};
  for (int t = 0; t < 3; ++t) {
    fixture::NrtOptions o;
    o.nlat = 5;
    o.nlon = 9;
    o.geom = {20.0f, 40.0f, -40.0f, -160.0f};
    o.start_year = o.end_year = 2023;
    o.start_day = o.end_day = 100;
    o.start_msec = o.end_msec = 6 * kHour * t;
    o.parms = {kZWind, kOzone};
    o.data_source = "GRIDDED";
    const int b = base[t];
    o.value = [b](int parm, int r, int c) {
      const double l = (40 - 20 * r) / 10.0 + (-160 + 40 * c) / 20.0;
      return parm == kOzone ? 300 + 10 * b + 5 * l : b + l;
    };
    if (t == 1)
      o.qc = [](int, int r, int c) { return uint8_t(r >= 3 && c >= 1 && c <= 2 ? 20 : 0); };
    fixture::write_nrt(dir.path(std::string(1, char('a' + t)) + ".hdf"), o);
  }
}

const std::vector<Pixel> kPixels = {{10, 20}, {-30, -100}};

// (A, B) at 01:30 weighs A 0.75 and B 0.25; (B, C) at 07:30 weighs B 0.75
// and C 0.25.  At (10, 20) L is 2; at (-30, -100) L is -8, and B's value there
// is the parameter's default (6 for z_wind, 360 for ozone) with flag 1.
const std::vector<Expected> kWantAB[] = {
    {{4.0f, 8, 0}, {-4.5f, 14, 1}},       // z_wind
    {{330.0f, 80, 0}, {285.0f, 100, 1}},  // ozone
};
const std::vector<Expected> kWantBC[] = {
    {{12.0f, 8, 0}, {6.5f, 2, 1}},
    {{410.0f, 80, 0}, {375.0f, 60, 1}},
};

class ResidencySequence : public testing::TestWithParam<int16_t> {};

// (A, B), then (B, C), (B, C) again and (A, B) again: the second grid block
// is taken over, read again, and replaced, and ozone is always read whole;
// every answer is right, with the QC arrays following their fields.
TEST_P(ResidencySequence, ValuesAreRightAtEveryStep) {
  const int16_t parm = GetParam();
  const int w = parm == kOzone ? 1 : 0;
  fixture::TempDir dir;
  write_three(dir);
  const std::string a = dir.path("a.hdf"), b = dir.path("b.hdf"), c = dir.path("c.hdf");
  struct Step {
    const char *name;
    int32_t msec;
    const std::vector<Expected> *want;
  };
  const Step steps[] = {
      {"a_b", 90 * 60000, &kWantAB[w]},
      {"b_c", 450 * 60000, &kWantBC[w]},
      {"b_c_again", 450 * 60000, &kWantBC[w]},
      {"a_b_again", 90 * 60000, &kWantAB[w]},
  };
  for (const auto &s : steps) {
    SCOPED_TRACE(s.name);
    const Outcome r = request(kPixels, 2023, 100, s.msec, a, b, c, "", parm);
    expect_pixels(r, *s.want);
    EXPECT_EQ(r.printed, "");
  }
  // The same request once more reads nothing: not even the file times.
  for (const auto &p : {a, b, c}) std::filesystem::remove(p);
  const Outcome r = request(kPixels, 2023, 100, 90 * 60000, a, b, c, "", parm);
  expect_pixels(r, kWantAB[w]);
}

INSTANTIATE_TEST_SUITE_P(ZWindAndOzone, ResidencySequence, testing::Values(kZWind, kOzone),
                         [](const auto &row) { return row.param == kOzone ? "ozone" : "z_wind"; });

// Daily maps named with "OMI", corrected by +2 and on different longitude
// grids: A (day 100) has 8 longitudes from -180 by 45, B (day 101) and C
// (day 102) have 12 from -180 by 30; 4 latitudes from 60 to -60 by 40.
// A = 200 + 10c + 20r, B = 300 + 5c + 20r, C = 400 + 5c + 20r.
class DailyOzoneMaps : public testing::Test {
 protected:
  void SetUp() override {
    // Bare names: the instrument markers must come from the names alone.
    std::filesystem::current_path(dir.dir);
    write_map(a, 8, 45.0f, 100, 200, 10);
    write_map(b, 12, 30.0f, 101, 300, 5);
    write_map(c, 12, 30.0f, 102, 400, 5);
    fixture::CorrLayout layout;
    layout.groups.push_back(
        fixture::corr_group("AURAOMI", 2020, 1, 2025, 12, [](int, int) { return 2.0f; }));
    fixture::write_correction(cor, layout);
  }
  static void write_map(const std::string &name, int32_t nlon, float step, int16_t day, int base,
                        int per_column) {
    fixture::NrtOptions o;
    o.nlat = 4;
    o.nlon = nlon;
    o.geom = {40.0f, step, -60.0f, -180.0f};
    o.start_year = o.end_year = 2023;
    o.start_day = day;
    o.end_day = static_cast<int16_t>(day + 1);
    o.parms = {kOzone};
    o.data_source = "AURAOMI";
    o.value = [=](int, int r, int c) { return base + per_column * c + 20 * r; };
    fixture::write_nrt(name, o);
  }
  fixture::TempDir dir;
  const std::string a = "day100_OMI.hdf", b = "day101_OMI.hdf", c = "day102_OMI.hdf",
                    cor = "correction.nc";
};

// 18:00 on day 100 lies between the maps of day 100 and day 101.  The first
// offset is 0.25 + lon / 360 days, the second -0.75 + lon / 360, so the
// weights of A are 1, 0.75 and 0.5 at longitudes -90, 0 and 90.  On B's grid
// columns 3, 6 and 9 the resampled A holds 222, 242 and 262 (+20 a row) and B
// 317, 332 and 347; half-way between rows 1 and 2 adds 30 to each.
TEST_F(DailyOzoneMaps, CorrectedResampledAndBlendedByLongitude) {
  const std::vector<Pixel> pixels = {{0, -90}, {0, 0}, {0, 90}};
  const std::vector<Expected> want = {
      {252.0f, 95, 0},
      {0.75f * 272 + 0.25f * 362, 90, 0},
      {0.5f * 292 + 0.5f * 377, 85, 0},
  };
  const Outcome r = request(pixels, 2023, 100, 18 * kHour, a, b, c, cor, kOzone);
  expect_pixels(r, want);
  const std::string correcting = "HDFroutines, # I: Correcting ozone using file:\n          " +
                                 cor + "\n          ozone inst: AURAOMI\n";
  EXPECT_EQ(r.printed, correcting + correcting +
                           "getanc, # - I: Detect different longitude size in ancilary data\n"
                           "   adapting file1\n     file1: " +
                           a + "\n     file2: " + b + "\n");

  // A repeated request reads nothing: no file is needed, nothing is printed.
  for (const auto &p : {a, b, c, cor}) std::filesystem::remove(p);
  const Outcome again = request(pixels, 2023, 100, 18 * kHour, a, b, c, cor, kOzone);
  expect_pixels(again, want);
  EXPECT_EQ(again.printed, "");
}

// Requests that fail on a file's times, on its QC data set or on the
// correction file, thousands of times over, leave no file open; a valid
// request afterwards is still right.
TEST(FailingRequests, LeaveNoFileOpen) {
  fixture::TempDir dir;
  write_three(dir);
  const std::string a = dir.path("a.hdf"), b = dir.path("b.hdf"), c = dir.path("c.hdf");

  const std::string no_end = dir.path("no_end.hdf");
  auto layout = fixture::nrt_layout([] {
    fixture::NrtOptions o;
    o.nlat = o.nlon = 2;
    o.geom = {1.0f, 1.0f, 0.0f, 0.0f};
    o.start_year = o.end_year = 2023;
    o.start_day = o.end_day = 100;
    o.parms = {kZWind};
    return o;
  }());
  fixture::remove_attr(layout, "End Millisec");
  fixture::write_hdf4(no_end, layout);

  // B without its z_wind QC data set.
  const std::string no_qc = dir.path("no_qc.hdf");
  {
    fixture::NrtOptions o;
    o.nlat = 5;
    o.nlon = 9;
    o.geom = {20.0f, 40.0f, -40.0f, -160.0f};
    o.start_year = o.end_year = 2023;
    o.start_day = o.end_day = 100;
    o.start_msec = o.end_msec = 6 * kHour;
    o.parms = {kZWind};
    auto s = fixture::nrt_layout(o);
    fixture::remove_dataset(s, "z_wind_QC");
    fixture::write_hdf4(no_qc, s);
  }

  // Ozone from an instrument whose correction file has no correction array.
  const std::string omi1 = dir.path("omi1.hdf"), omi2 = dir.path("omi2.hdf");
  for (int t = 0; t < 2; ++t) {
    fixture::NrtOptions o;
    o.nlat = 2;
    o.nlon = 4;
    o.geom = {90.0f, 90.0f, -45.0f, -180.0f};
    o.start_year = o.end_year = 2023;
    o.start_day = o.end_day = static_cast<int16_t>(100 + t);
    o.parms = {kOzone};
    o.data_source = "AURAOMI";
    o.value = [](int, int, int) { return 300; };
    fixture::write_nrt(t == 0 ? omi1 : omi2, o);
  }
  const std::string bad_cor = dir.path("bad.nc");
  {
    fixture::CorrLayout cs;
    auto g = fixture::corr_group("AURAOMI", 2020, 1, 2025, 12, nullptr);
    g.ncols = 0;
    g.values.clear();
    cs.groups.push_back(g);
    fixture::write_correction(bad_cor, cs);
  }

  struct Kind {
    const char *name;
    std::string f1, f2, f3, cor;
    int16_t parm;
    const char *line;  // a line the failing request prints
  };
  // clang-format off
  const Kind kinds[] = {
      {"file_without_end_millisec", no_end, b, c, "", kZWind, "\n****ERROR: get_ancillary: rdancattr: SDfindattr failed for End Millisec\n"},
      {"missing_qc_data_set", a, no_qc, c, "", kZWind, "\n****ERROR: get_ancillary: get_NRT_data: SDnametoindex failed for z_wind_QC \n"},
      {"correction_file_without_array", omi1, omi2, omi2, bad_cor, kOzone,
       "HDFroutines, # E: Unable to read 'correction_array' from correction file: "},
  };
  // clang-format on
  // One round first, so that libraries may open what they keep open.
  for (const auto &k : kinds) {
    SCOPED_TRACE(k.name);
    const Outcome r = request(kPixels, 2023, 100, 90 * 60000, k.f1, k.f2, k.f3, k.cor, k.parm);
    EXPECT_EQ(r.rc, -1);
    EXPECT_NE(r.printed.find(k.line), std::string::npos) << r.printed;
    EXPECT_EQ(fixture::files_open_under(dir.dir), std::vector<std::string>{});
  }
  const size_t before = fixture::open_descriptors();
  for (const auto &k : kinds) {
    SCOPED_TRACE(k.name);
    for (int i = 0; i < 1000; ++i) {
      const Outcome r = request(kPixels, 2023, 100, 90 * 60000, k.f1, k.f2, k.f3, k.cor, k.parm);
      ASSERT_EQ(r.rc, -1);
    }
    EXPECT_EQ(fixture::open_descriptors(), before);
    EXPECT_EQ(fixture::files_open_under(dir.dir), std::vector<std::string>{});
  }
  expect_pixels(request(kPixels, 2023, 100, 90 * 60000, a, b, c, "", kZWind), kWantAB[0]);
}

// Regression: a refused grid of one parameter left its sizes in the grid dims
// that every non-ozone parameter of the near-real-time path shares, so a
// later request for another, resident parameter walked the refused grid's
// rows past the end of the latitude array.
TEST(OversizeGridOfOneParameter, LeavesTheSharedDimsOfTheOthers) {
  fixture::TempDir dir;
  write_three(dir);
  const std::string a = dir.path("a.hdf"), b = dir.path("b.hdf"), c = dir.path("c.hdf");
  const Outcome first = request(kPixels, 2023, 100, 5400000, a, b, c, "", kZWind);
  expect_pixels(first, kWantAB[0]);

  // Other files whose press field has 722 rows, one more than a grid holds.
  fixture::NrtOptions o;
  o.nlat = 722;
  o.nlon = 9;
  o.geom = {0.25f, 40.0f, -90.0f, -160.0f};
  o.start_year = o.end_year = 2023;
  o.start_day = o.end_day = 100;
  o.parms = {2};
  o.value = [](int, int, int) { return 1000.0; };
  std::string big[3];
  for (int t = 0; t < 3; ++t) {
    o.start_msec = o.end_msec = 6 * kHour * t;
    big[t] = dir.path("big" + std::to_string(t) + ".hdf");
    fixture::write_nrt(big[t], o);
  }
  const Outcome refused = request(kPixels, 2023, 100, 5400000, big[0], big[1], big[2], "", 2);
  EXPECT_EQ(refused.rc, -1);
  EXPECT_NE(refused.printed.find("exceeds the grid buffer"), std::string::npos) << refused.printed;

  // z_wind is still resident and still on its own 5 x 9 grid.
  std::filesystem::remove(a);
  const Outcome again = request(kPixels, 2023, 100, 5400000, a, b, c, "", kZWind);
  expect_pixels(again, kWantAB[0]);
}

}  // namespace

// An ozone field and its QC array resampled, in place, from one longitude
// grid onto another.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "metoz.h"

namespace {

constexpr uint8_t kBad = METOZ_QC_BAD;
constexpr int16_t kUntouched = -999;

struct Grid {
  std::vector<int16_t> data;
  std::vector<uint8_t> qc;
};

// One row of old values, with room for `room` values after the call.
Grid row(std::vector<int16_t> values, std::vector<uint8_t> qc, size_t room) {
  Grid g{std::move(values), std::move(qc)};
  g.data.resize(std::max(room, g.data.size()), kUntouched);
  g.qc.resize(g.data.size(), 99);
  return g;
}

struct Case {
  const char *name;
  std::vector<float> old_lon;  // old_lon[0] and [1] set the old grid
  int32_t old_nlon;
  std::vector<int16_t> values;
  std::vector<uint8_t> qc;
  std::vector<float> new_lon;
  std::vector<int16_t> want;
  std::vector<uint8_t> want_qc;
};

void run_one_row(const Case &c) {
  SCOPED_TRACE(c.name);
  const int32_t new_nlon = static_cast<int32_t>(c.new_lon.size());
  Grid g = row(c.values, c.qc, c.new_lon.size());
  resiz_anc(g.data.data(), g.qc.data(), 1, c.old_nlon, new_nlon, c.old_lon.data(),
            c.new_lon.data());
  for (int32_t i = 0; i < new_nlon; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g.data[i], c.want[i]);
    EXPECT_EQ(g.qc[i], c.want_qc[i]);
  }
}

// Old grid: four columns at 0, 10, 20, 30 degrees.
const std::vector<float> kFour = {0, 10, 20, 30};

TEST(ResizAnc, PositionsOnAndBetweenOldColumns) {
  // clang-format off
  const Case cases[] = {
      {"exact_columns", kFour, 4, {100, 200, 300, 400}, {0, 0, 0, 0}, {0, 10, 20}, {100, 200, 300}, {0, 0, 0}},
      // Exactly on the last column: k wraps to 0 with weight 0.
      {"exact_last_column", kFour, 4, {100, 200, 300, 400}, {0, 0, 0, 0}, {30}, {400}, {0}},
      {"between", kFour, 4, {100, 200, 300, 400}, {0, 0, 0, 0}, {2.5, 15, 27.5}, {125, 250, 375}, {0, 0, 0}},
      // A quarter step west of the first column: 0.25 of the last, 0.75 of
      // the first.
      {"quarter_step_west", kFour, 4, {100, 200, 300, 400}, {0, 0, 0, 0}, {-2.5}, {175}, {0}},
      // The last interval falls between the last column and the first.
      {"last_interval", kFour, 4, {100, 200, 300, 400}, {0, 0, 0, 0}, {35}, {250}, {0}},
      {"truncated_not_rounded", kFour, 4, {100, 101, -100, -101}, {0, 0, 0, 0}, {5, 25}, {100, -100}, {0, 0}},
      // Any usable QC value becomes 0.
      {"usable_qc_becomes_zero", kFour, 4, {100, 200, 300, 400}, {7, 19, 21, 255}, {0, 5, 15, 25}, {100, 150, 250, 350}, {0, 0, 0, 0}},
  };
  // clang-format on
  for (const auto &c : cases) run_one_row(c);
}

TEST(ResizAnc, BadNeighbours) {
  // clang-format off
  const Case cases[] = {
      {"both_bad_keeps_j_value_and_bad_qc", kFour, 4, {100, 200, 300, 400}, {kBad, kBad, 0, 0}, {5}, {100}, {kBad}},
      {"k_bad_takes_j", kFour, 4, {100, 200, 300, 400}, {0, kBad, 0, 0}, {5}, {100}, {0}},
      {"j_bad_takes_k", kFour, 4, {100, 200, 300, 400}, {kBad, 0, 0, 0}, {5}, {200}, {0}},
      // On column m exactly, a bad column m + 1 still gives column m.
      {"on_column_next_bad", kFour, 4, {100, 200, 300, 400}, {0, 0, kBad, 0}, {10}, {200}, {0}},
      // On a bad column m exactly, column m + 1 is taken whole.
      {"on_bad_column", kFour, 4, {100, 200, 300, 400}, {0, kBad, 0, 0}, {10}, {300}, {0}},
      {"wrapped_pair_both_bad", kFour, 4, {100, 200, 300, 400}, {kBad, 0, 0, kBad}, {-2.5, 35}, {400, 400}, {kBad, kBad}},
  };
  // clang-format on
  for (const auto &c : cases) run_one_row(c);
}

// Positions the row's own columns cannot place: the row is periodic past its
// end, and a grid that has no step gives its first column everywhere.
TEST(ResizAnc, PositionsThatCannotBeReadStayInsideTheRow) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // clang-format off
  const Case cases[] = {
      // 45 is 4.5 steps east: half-way between columns 0 and 1 again; 150 is
      // 15 steps east, on column 3.
      {"one_turn_past_the_end", kFour, 4, {100, 200, 300, 400}, {0, 0, 0, 0}, {40, 45, 90, 150}, {100, 150, 200, 400}, {0, 0, 0, 0}},
      {"one_old_longitude", {5, 99}, 1, {123}, {0}, {-100, 5, 100}, {123, 123, 123}, {0, 0, 0}},
      {"one_bad_old_longitude", {5, 99}, 1, {123}, {kBad}, {0, 50}, {123, 123}, {kBad, kBad}},
      {"zero_step", {10, 10, 10}, 3, {100, 200, 300}, {0, 0, 0}, {0, 10, 25}, {100, 100, 100}, {0, 0, 0}},
      {"nan_step", {0, nan, 20}, 3, {100, 200, 300}, {0, 0, 0}, {0, 15}, {100, 100}, {0, 0}},
      {"infinite_first_longitude", {inf, 10, 20}, 3, {100, 200, 300}, {0, 0, 0}, {0, 15}, {100, 100}, {0, 0}},
      {"non_finite_new_longitudes", kFour, 4, {100, 200, 300, 400}, {0, 0, 0, 0}, {nan, 15, inf, -inf}, {100, 250, 100, 100}, {0, 0, 0, 0}},
  };
  // clang-format on
  for (const auto &c : cases) run_one_row(c);
}

// West of the first column by more than a step the two columns at the seam
// are extrapolated, and a result beyond 16 bits keeps its low 16 bits, as a
// store of the truncated integer into 16 bits does.
TEST(ResizAnc, ExtrapolatedValueBeyondSixteenBitsKeepsItsLowBits) {
  const Case cases[] = {
      // -25 is 2.5 steps west: 1.5 of the last column and -0.5 of the first:
      // 60000 and -60000, stored as 60000 - 65536 and -60000 + 65536.
      {"above_range", kFour, 4, {-30000, 0, 0, 30000}, {0, 0, 0, 0}, {-25}, {-5536}, {0}},
      {"below_range", kFour, 4, {30000, 0, 0, -30000}, {0, 0, 0, 0}, {-25}, {5536}, {0}},
      {"in_range", kFour, 4, {100, 0, 0, 400}, {0, 0, 0, 0}, {-25}, {550}, {0}},
  };
  for (const auto &c : cases) run_one_row(c);
}

// Column indices of a position far west of the grid once overflowed 32 bits.
TEST(ResizAnc, FarWestPositionDoesNotOverflowTheColumnIndex) {
  const Case cases[] = {
      {"far_west", kFour, 4, {0, 0, 0, 0}, {0, 0, 0, 0}, {-1e30f, 15}, {0, 0}, {0, 0}},
      {"far_west_qc", kFour, 4, {5, 0, 0, 5}, {kBad, 0, 0, 0}, {-3e38f}, {5}, {0}},
      {"far_east", kFour, 4, {5, 5, 5, 5}, {kBad, kBad, kBad, kBad}, {3e38f}, {5}, {kBad}},
  };
  for (const auto &c : cases) run_one_row(c);
}

TEST(ResizAnc, NothingToWrite) {
  Grid g = row({100, 200, 300, 400}, {0, 0, 0, 0}, 4);
  const std::vector<float> new_lon = {5, 15};
  // No new columns.
  resiz_anc(g.data.data(), g.qc.data(), 1, 4, 0, kFour.data(), new_lon.data());
  EXPECT_EQ(g.data, (std::vector<int16_t>{100, 200, 300, 400}));
  EXPECT_EQ(g.qc, (std::vector<uint8_t>{0, 0, 0, 0}));
  // No old columns to resample from.
  resiz_anc(g.data.data(), g.qc.data(), 1, 0, 2, kFour.data(), new_lon.data());
  EXPECT_EQ(g.data, (std::vector<int16_t>{100, 200, 300, 400}));
  EXPECT_EQ(g.qc, (std::vector<uint8_t>{0, 0, 0, 0}));
}

// 288 columns from -179.375 by 1.25 onto 360 columns from -179.5 by 1, three
// rows, in place.  Old value 200 + 4c + 2000r is linear in the old column, so
// an interior new column i gets trunc(200 + 4x + 2000r) at x = 0.8i - 0.1.
TEST(ResizAnc, From288To360Columns) {
  constexpr int32_t kRows = 3, kOld = 288, kNew = 360;
  std::vector<int16_t> data(kRows * kNew, kUntouched);
  std::vector<uint8_t> qc(kRows * kNew, 99);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kOld; ++c) {
      data[r * kOld + c] = static_cast<int16_t>(200 + 4 * c + 2000 * r);
      qc[r * kOld + c] = 0;
    }
  // A bad pair in row 1 at old columns 10 and 11.
  qc[1 * kOld + 10] = kBad;
  qc[1 * kOld + 11] = kBad;
  std::vector<float> old_lon(kOld), new_lon(kNew);
  old_lon[0] = -179.375f;
  for (int c = 1; c < kOld; ++c) old_lon[c] = old_lon[c - 1] + 1.25f;
  new_lon[0] = -179.5f;
  for (int i = 1; i < kNew; ++i) new_lon[i] = new_lon[i - 1] + 1.0f;

  resiz_anc(data.data(), qc.data(), kRows, kOld, kNew, old_lon.data(), new_lon.data());

  for (int r = 0; r < kRows; ++r) {
    SCOPED_TRACE(r);
    // Column 0 lies 0.1 of a step west of the first old column: 0.1 of the
    // last old column (1348) and 0.9 of the first (200).
    EXPECT_EQ(data[r * kNew + 0], 314 + 2000 * r);
    // Column 359 (179.5) lies 0.1 of a step past the last old column.
    EXPECT_EQ(data[r * kNew + 359], 1233 + 2000 * r);
    // Column 2 is half-way between old columns 1 and 2; column 5 at x = 3.9.
    EXPECT_EQ(data[r * kNew + 2], 206 + 2000 * r);
    EXPECT_EQ(data[r * kNew + 5], 215 + 2000 * r);
    EXPECT_EQ(data[r * kNew + 200], 839 + 2000 * r);  // x = 159.9: 839.6
  }
  // Row 1, new column 13 (x = 10.3) sits between the two bad old columns.
  EXPECT_EQ(data[1 * kNew + 13], 200 + 40 + 2000);
  EXPECT_EQ(qc[1 * kNew + 13], kBad);
  // New column 12 (x = 9.5): column 10 is bad, so column 9 alone.
  EXPECT_EQ(data[1 * kNew + 12], 200 + 36 + 2000);
  EXPECT_EQ(qc[1 * kNew + 12], 0);
  int bad = 0;
  for (uint8_t q : qc) bad += q == kBad;
  EXPECT_EQ(bad, 1);
}

}  // namespace

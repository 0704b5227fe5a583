// Bilinear interpolation of four corner values, with mending of out-of-range
// corners.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "metoz.h"

namespace {

// A one-degree cell, corner 1 north-east at (10, 21), corner 3 south-west at
// (9, 20).  The point lies a quarter of the way south and five eighths of the
// way west, so corners 1 to 4 weigh 0.28125, 0.09375, 0.15625 and 0.46875: each
// corner has a weight of its own and a value taken from the wrong corner shows.
class SpaceintCell : public testing::Test {
 protected:
  float cell_lat[4] = {10, 9, 9, 10};
  float cell_lon[4] = {21, 21, 20, 20};
  float point[2] = {9.75f, 20.375f};
  float mimx[2] = {0, 100};

  // One set of four corners; returns out, writes bad.
  float run(const float (&val)[4], float dflt, int32_t *bad) const {
    const int32_t nval = 4, nset = 1;
    float out = -12345.0f;
    spaceint_(point, cell_lat, cell_lon, val, &nval, &nset, mimx, &dflt, &out, bad);
    return out;
  }
};

constexpr float kLow = -5;    // below the range 0..100
constexpr float kHigh = 200;  // above it

struct MendCase {
  const char *name;
  float val[4];
  float out;
  int32_t bad;
};

// Good corners hold 1, 2, 4, 8; a bad corner is kLow or kHigh.  Rows cover
// every code that four corners can produce.
const MendCase kMendCases[] = {
    {"all_good", {1, 2, 4, 8}, 4.84375f, 0},
    {"bounds_are_good", {0, 100, 100, 0}, 25.0f, 0},
    // One bad corner takes the mean of its two neighbours.
    {"corner_1_from_2_and_4", {kLow, 2, 4, 8}, 5.96875f, 0},
    {"corner_2_from_1_and_3", {1, kHigh, 4, 8}, 4.890625f, 0},
    {"corner_3_from_2_and_4", {1, 2, kLow, 8}, 5.0f, 0},
    {"corner_4_from_1_and_3", {1, 2, 4, kHigh}, 2.265625f, 0},
    // Two bad corners are copied from good neighbours.
    {"code_11_corner1_from_4_corner2_from_3", {kLow, kHigh, 4, 8}, 7.0f, 0},
    {"code_101_corner1_from_4_corner3_from_2", {kLow, 2, kHigh, 8}, 6.5f, 0},
    {"code_1001_corner1_from_2_corner4_from_3", {kHigh, 2, 4, kLow}, 3.25f, 0},
    {"code_110_corner2_from_1_corner3_from_4", {1, kLow, kHigh, 8}, 5.375f, 0},
    {"code_1010_corner2_from_3_corner4_from_1", {1, kHigh, 4, kLow}, 1.75f, 0},
    {"code_1100_corner3_from_2_corner4_from_1", {1, 2, kHigh, kLow}, 1.25f, 0},
    // Three bad corners: the good one is the result wherever the point lies.
    {"only_corner_4_good", {kLow, kHigh, kLow, 8}, 8.0f, 0},
    {"only_corner_1_good", {1, kHigh, kLow, kHigh}, 1.0f, 0},
    {"only_corner_2_good", {kLow, 2, kHigh, kHigh}, 2.0f, 0},
    {"only_corner_3_good", {kHigh, kLow, 4, kLow}, 4.0f, 0},
    // Four bad corners: the default and the flag.
    {"all_bad_gives_default", {kLow, kHigh, kLow, kHigh}, -7.0f, 1},
};

TEST_F(SpaceintCell, MendsBadCornersByCode) {
  for (const auto &c : kMendCases) {
    SCOPED_TRACE(c.name);
    int32_t bad = -1;
    EXPECT_EQ(run(c.val, -7.0f, &bad), c.out);
    EXPECT_EQ(bad, c.bad);
  }
}

TEST_F(SpaceintCell, ValuesJustOutsideTheBoundsAreBad) {
  const float below = std::nextafter(0.0f, -1.0f);
  const float above = std::nextafter(100.0f, 1000.0f);
  int32_t bad = -1;
  // Corners 3 and 4 bad (code 1100): corner 3 from corner 2, corner 4 from 1.
  EXPECT_EQ(run({0, 100, below, above}, -7.0f, &bad), 25.0f);
  EXPECT_EQ(bad, 0);
}

// A NaN corner is bad like a corner outside the range: for every code of the
// table above, NaN in place of each bad corner (one of them, or all) gives
// identical bits and the same flag, and never a NaN result.
TEST_F(SpaceintCell, NaNCornerIsMendedLikeAnOutOfRangeCorner) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const auto &c : kMendCases) {
    for (int which = -1; which < 4; ++which) {
      float val[4] = {c.val[0], c.val[1], c.val[2], c.val[3]};
      bool changed = false;
      for (int k = 0; k < 4; ++k) {
        const bool bad = val[k] == kLow || val[k] == kHigh;
        if (bad && (which < 0 || which == k)) {
          val[k] = nan;
          changed = true;
        }
      }
      if (!changed) continue;
      SCOPED_TRACE(testing::Message()
                   << c.name << (which < 0 ? ", every bad corner NaN" : ", corner NaN: ")
                   << (which < 0 ? "" : std::to_string(which + 1)));
      int32_t bad = -1, want_bad = -1;
      const float out = run({val[0], val[1], val[2], val[3]}, -7.0f, &bad);
      const float want = run(c.val, -7.0f, &want_bad);
      EXPECT_EQ(std::bit_cast<uint32_t>(out), std::bit_cast<uint32_t>(want));
      EXPECT_EQ(bad, want_bad);
      EXPECT_EQ(out, c.out);
      EXPECT_EQ(bad, c.bad);
    }
  }
  // Four NaN corners: the default and the flag, as four out-of-range ones.
  int32_t bad = -1;
  EXPECT_EQ(run({nan, nan, nan, nan}, -7.0f, &bad), -7.0f);
  EXPECT_EQ(bad, 1);
}

// A quarter-degree cell with ordinary values: the result is the bilinear form
// evaluated in single precision in its written order, and the corners come
// back exactly.
struct PointCase {
  const char *name;
  float lat, lon;
  float out;
};

const PointCase kPointCases[] = {
    {"on_corner_1", 45.25f, -122.75f, 1012.3f},
    {"on_corner_2", 45.0f, -122.75f, 1011.7f},
    {"on_corner_3", 45.0f, -123.0f, 1013.9f},
    {"on_corner_4", 45.25f, -123.0f, 1012.8f},
    {"inside_south_west", 45.1f, -122.9f, 0x1.fa6d0ep+9f},  // 1012.85199
    {"inside_north_east", 45.2f, -122.8f, 0x1.fa2c8cp+9f},  // 1012.34802
};

TEST(Spaceint, BilinearFormInSinglePrecision) {
  const float cell_lat[4] = {45.25f, 45.0f, 45.0f, 45.25f};
  const float cell_lon[4] = {-122.75f, -122.75f, -123.0f, -123.0f};
  const float val[4] = {1012.3f, 1011.7f, 1013.9f, 1012.8f};
  const float mimx[2] = {850, 1084};
  const float dflt = 1013;
  const int32_t nval = 4, nset = 1;
  for (const auto &c : kPointCases) {
    SCOPED_TRACE(c.name);
    const float point[2] = {c.lat, c.lon};
    float out = 0;
    int32_t bad = -1;
    spaceint_(point, cell_lat, cell_lon, val, &nval, &nset, mimx, &dflt, &out, &bad);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(bad, 0);
  }
}

// Cells whose latitudes or longitudes coincide: the coefficients that would
// divide by a zero extent drop out.
struct DegenerateCase {
  const char *name;
  float cell_lat[4];
  float cell_lon[4];
  float point[2];
  float out;
};

// clang-format off
const DegenerateCase kDegenerateCases[] = {
    // 1 + (8 - 1) * 0.625: longitude only.
    {"dy_zero_interpolates_in_longitude", {10, 10, 10, 10}, {21, 21, 20, 20}, {9.75f, 20.375f}, 5.375f},
    // 1 + (2 - 1) * 0.25: latitude only.
    {"dx_zero_interpolates_in_latitude", {10, 9, 9, 10}, {20, 20, 20, 20}, {9.75f, 20.375f}, 1.25f},
    {"both_zero_gives_corner_1", {10, 10, 10, 10}, {20, 20, 20, 20}, {9.75f, 20.375f}, 1.0f},
    // A latitude extent equal to the 1e-9 threshold counts as zero ...
    {"dy_at_threshold_counts_as_zero", {0, 1e-9f, 1e-9f, 0}, {21, 21, 20, 20}, {5e-10f, 20.375f}, 5.375f},
    // ... and twice it does not: the point is a quarter of the way down again.
    {"dy_above_threshold_interpolates", {0, 2e-9f, 2e-9f, 0}, {21, 21, 20, 20}, {5e-10f, 20.375f}, 4.84375f},
};
// clang-format on

TEST(Spaceint, DegenerateCellsNeverDivideByZero) {
  const float val[4] = {1, 2, 4, 8};
  const float mimx[2] = {0, 100};
  const float dflt = -7;
  const int32_t nval = 4, nset = 1;
  for (const auto &c : kDegenerateCases) {
    SCOPED_TRACE(c.name);
    float out = 0;
    int32_t bad = -1;
    spaceint_(c.point, c.cell_lat, c.cell_lon, val, &nval, &nset, mimx, &dflt, &out, &bad);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(bad, 0);
  }
}

struct FoldCase {
  const char *name;
  float cell_lon[4];
  float point_lon;
  float out;
};

const FoldCase kFoldCases[] = {
    // dx = -358 folds to -2, xp = -358.5 to -1.5: three quarters of the way
    // from corner 1 to corner 3.
    {"cell_across_dateline", {179, 179, -179, -179}, -179.5f, 5.5625f},
    {"cell_across_dateline_reversed", {-179, -179, 179, 179}, 179.5f, 5.5625f},
    // Only xp folds, keeping its sign: -358.5 becomes -1.5, not +1.5, so with
    // dx = -1 the point extrapolates one and a half cells past corner 3.
    {"fold_keeps_sign_of_offset", {179, 179, 178, 178}, -179.5f, 9.875f},
};

TEST(Spaceint, LongitudeFold) {
  const float cell_lat[4] = {10, 9, 9, 10};
  const float val[4] = {1, 2, 4, 8};
  const float mimx[2] = {0, 100};
  const float dflt = -7;
  const int32_t nval = 4, nset = 1;
  for (const auto &c : kFoldCases) {
    SCOPED_TRACE(c.name);
    const float point[2] = {9.75f, c.point_lon};
    float out = 0;
    int32_t bad = -1;
    spaceint_(point, cell_lat, c.cell_lon, val, &nval, &nset, mimx, &dflt, &out, &bad);
    EXPECT_EQ(out, c.out);
  }
}

TEST_F(SpaceintCell, BadComesFromTheLastSetOnly) {
  const int32_t nval = 4, nset = 2;
  const float dflt[2] = {-7, -9};
  {
    SCOPED_TRACE("first set all bad, second good");
    const float val[8] = {kLow, kHigh, kLow, kHigh, 1, 2, 4, 8};
    float out[2] = {0, 0};
    int32_t bad = -1;
    spaceint_(point, cell_lat, cell_lon, val, &nval, &nset, mimx, dflt, out, &bad);
    EXPECT_EQ(out[0], -7.0f);
    EXPECT_EQ(out[1], 4.84375f);
    EXPECT_EQ(bad, 0);
  }
  {
    SCOPED_TRACE("first set good, second all bad");
    const float val[8] = {1, 2, 4, 8, kLow, kHigh, kLow, kHigh};
    float out[2] = {0, 0};
    int32_t bad = -1;
    spaceint_(point, cell_lat, cell_lon, val, &nval, &nset, mimx, dflt, out, &bad);
    EXPECT_EQ(out[0], 4.84375f);
    EXPECT_EQ(out[1], -9.0f);  // the second set's own default
    EXPECT_EQ(bad, 1);
  }
}

TEST_F(SpaceintCell, NoSetsWritesNothing) {
  const float val[4] = {1, 2, 4, 8};
  const float dflt = -7;
  const int32_t nval = 4;
  for (int32_t nset : {0, -1}) {
    SCOPED_TRACE(nset);
    float out = 555.0f;
    int32_t bad = 77;
    spaceint_(point, cell_lat, cell_lon, val, &nval, &nset, mimx, &dflt, &out, &bad);
    EXPECT_EQ(out, 555.0f);
    EXPECT_EQ(bad, 77);
  }
}

}  // namespace

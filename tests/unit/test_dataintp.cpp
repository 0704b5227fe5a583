// The interpolation dispatcher: range order and the four mode combinations of
// space and time interpolation.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "metoz.h"

namespace {

constexpr float kSentinel = -555.0f;

// The same one-degree cell as the spatial tests: corners 1 to 4 weigh 0.28125,
// 0.09375, 0.15625 and 0.46875 at the point, so {1, 2, 4, 8} interpolates to
// 4.84375, {3, 6, 12, 24} to 14.53125 and {2, 4, 8, 16} to 9.6875.
class Dataintp : public testing::Test {
 protected:
  float point[2] = {9.75f, 20.375f};
  float cell_lat[4] = {10, 9, 9, 10};
  float cell_lon[4] = {21, 21, 20, 20};
  float range[2] = {0, 100};
  float work[8] = {};
  const int32_t one = 1;
  const int32_t four = 4;
};

struct RangeCase {
  const char *name;
  float range[2];
  float val[4];
  float out;
  int32_t bad;
};

const RangeCase kRangeCases[] = {
    // Corner 1 above the range is mended from corners 2 and 4.
    {"ordered", {-40, 40}, {41, 2, 4, 8}, 5.96875f, 0},
    {"reversed", {40, -40}, {41, 2, 4, 8}, 5.96875f, 0},
    // Equal bounds keep only values equal to that bound: corner 2 alone.
    {"equal_bounds_keep_that_value", {5, 5}, {7, 5, 3, 9}, 5.0f, 0},
    {"equal_bounds_nothing_equal", {5, 5}, {7, 6, 3, 9}, 6.0f, 1},
};

TEST_F(Dataintp, RangeBoundsInEitherOrder) {
  const int32_t mode = INTERP_SPACE;
  const double t = 0;
  const float dflt = 6;
  for (const auto &c : kRangeCases) {
    SCOPED_TRACE(c.name);
    float out = kSentinel, diff = kSentinel;
    int32_t bad = -1;
    dataintp_(point, cell_lat, cell_lon, c.val, &t, c.val, &t, &four, &one, c.range, &dflt, &mode,
              work, &out, &diff, &bad, &one, &one);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(bad, c.bad);
  }
}

struct SpaceTimeCase {
  const char *name;
  float val1[4], val2[4];
  double t1, t2;
  float dflt;
  float out, diff;
  int32_t bad;
};

constexpr float kAllBad[4] = {200, 200, 200, 200};

// clang-format off
const SpaceTimeCase kSpaceTimeCases[] = {
    // 0.75 * 4.84375 + 0.25 * 14.53125
    {"both_times_good", {1, 2, 4, 8}, {3, 6, 12, 24}, 0.25, 0.75, 50, 7.265625f, 9.6875f, 0},
    {"first_offset_zero_keeps_first", {1, 2, 4, 8}, {3, 6, 12, 24}, 0.0, 0.75, 50, 4.84375f, 9.6875f, 0},
    // The first time's default lies in the range and is blended like a value.
    {"first_all_bad_default_in_range", {200, 200, 200, 200}, {3, 6, 12, 24}, 0.25, 0.75, 50, 41.1328125f, 35.46875f, 1},
    // Out of range, the default drops out and the second time stands alone.
    {"first_all_bad_default_out_of_range", {200, 200, 200, 200}, {3, 6, 12, 24}, 0.25, 0.75, -1, 14.53125f, 0.0f, 1},
    {"second_all_bad_default_in_range", {1, 2, 4, 8}, {200, 200, 200, 200}, 0.25, 0.75, 50, 16.1328125f, 45.15625f, 1},
    {"both_all_bad_default_in_range", {200, 200, 200, 200}, {200, 200, 200, 200}, 0.25, 0.75, 50, 50.0f, 0.0f, 1},
    {"both_all_bad_default_out_of_range", {200, 200, 200, 200}, {200, 200, 200, 200}, 0.25, 0.75, -1, -1.0f, 0.0f, 1},
};
// clang-format on

TEST_F(Dataintp, SpaceThenTime) {
  const int32_t mode = INTERP_SPACE_TIME;
  for (const auto &c : kSpaceTimeCases) {
    SCOPED_TRACE(c.name);
    float out = kSentinel, diff = kSentinel;
    int32_t bad = -1;
    dataintp_(point, cell_lat, cell_lon, c.val1, &c.t1, c.val2, &c.t2, &four, &one, range, &c.dflt,
              &mode, work, &out, &diff, &bad, &one, &one);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(diff, c.diff);
    EXPECT_EQ(bad, c.bad);
  }
}

// Two sets spaced two elements apart: only elements 1 and 3 change (diff is
// not cleared in this mode), and the flag follows the last set.
TEST_F(Dataintp, SpaceThenTimeWritesOnlyEachSetsResult) {
  const int32_t mode = INTERP_SPACE_TIME, nset = 2, odim1 = 2;
  const float val1[8] = {1, 2, 4, 8, 2, 4, 8, 16};
  const float val2[8] = {3, 6, 12, 24, 200, 200, 200, 200};
  const double t1 = 0.25, t2 = 0.75;
  const float dflt[2] = {50, -1};
  float out[4], diff[4];
  std::fill(out, out + 4, kSentinel);
  std::fill(diff, diff + 4, kSentinel);
  int32_t bad = -1;
  dataintp_(point, cell_lat, cell_lon, val1, &t1, val2, &t2, &four, &nset, range, dflt, &mode, work,
            out, diff, &bad, &odim1, &one);
  EXPECT_EQ(out[0], 7.265625f);
  EXPECT_EQ(out[1], kSentinel);
  EXPECT_EQ(out[2], 9.6875f);  // second time all bad, its default out of range
  EXPECT_EQ(out[3], kSentinel);
  EXPECT_EQ(diff[0], 9.6875f);
  EXPECT_EQ(diff[1], kSentinel);
  EXPECT_EQ(diff[2], 0.0f);
  EXPECT_EQ(diff[3], kSentinel);
  EXPECT_EQ(bad, 1);
}

// Space only: the second time is never looked at, and diff is cleared over
// nset x odim1 elements.
TEST_F(Dataintp, SpaceOnlyIgnoresTheSecondTimeAndClearsDiff) {
  const int32_t mode = INTERP_SPACE, odim1 = 3;
  const float val1[4] = {1, 2, 4, 8};
  const float dflt = 50;
  float out = kSentinel;
  float diff[4] = {9, 9, 9, 9};
  int32_t bad = -1;
  dataintp_(point, cell_lat, cell_lon, val1, nullptr, nullptr, nullptr, &four, &one, range, &dflt,
            &mode, work, &out, diff, &bad, &odim1, &one);
  EXPECT_EQ(out, 4.84375f);
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(diff[0], 0.0f);
  EXPECT_EQ(diff[1], 0.0f);
  EXPECT_EQ(diff[2], 0.0f);
  EXPECT_EQ(diff[3], 9.0f);
}

TEST_F(Dataintp, TimeOnlyBlendsEachCorner) {
  const int32_t mode = INTERP_TIME;
  const double t1 = 0.25, t2 = 0.75;
  const float dflt = 50;
  {
    SCOPED_TRACE("corner 4 invalid at the second time");
    const float val1[4] = {1, 2, 4, 8}, val2[4] = {3, 6, 12, 200};
    float out[4], diff[4];
    std::fill(out, out + 4, kSentinel);
    std::fill(diff, diff + 4, kSentinel);
    int32_t bad = -1;
    dataintp_(point, cell_lat, cell_lon, val1, &t1, val2, &t2, &four, &one, range, &dflt, &mode,
              work, out, diff, &bad, &four, &one);
    const float want_out[4] = {1.5f, 3.0f, 6.0f, 8.0f};
    const float want_diff[4] = {2.0f, 4.0f, 8.0f, 0.0f};
    for (int e = 0; e < 4; ++e) {
      EXPECT_EQ(out[e], want_out[e]) << "element " << e;
      EXPECT_EQ(diff[e], want_diff[e]) << "element " << e;
    }
    EXPECT_EQ(bad, 0);
  }
  {
    SCOPED_TRACE("every value out of range still leaves bad at 0");
    float out[4], diff[4];
    std::fill(out, out + 4, kSentinel);
    std::fill(diff, diff + 4, kSentinel);
    int32_t bad = 1;
    dataintp_(point, cell_lat, cell_lon, kAllBad, &t1, kAllBad, &t2, &four, &one, range, &dflt,
              &mode, work, out, diff, &bad, &four, &one);
    for (int e = 0; e < 4; ++e) {
      EXPECT_EQ(out[e], 50.0f) << "element " << e;
      EXPECT_EQ(diff[e], 0.0f) << "element " << e;
    }
    EXPECT_EQ(bad, 0);
  }
}

struct TimeSpaceCase {
  const char *name;
  float val1[4], val2[4];
  float dflt;
  float work[4];  // the time-blended corners
  float diff[4];  // per-corner differences
  float out;
  int32_t bad;
};

// clang-format off
const TimeSpaceCase kTimeSpaceCases[] = {
    // Corner 4 keeps its first-time value 8 before the spatial step; space
    // first would mend it at the second time and give 5.33203125.
    {"blend_corners_then_interpolate", {1, 2, 4, 8}, {3, 6, 12, 200}, 50, {1.5f, 3, 6, 8}, {2, 4, 8, 0}, 5.390625f, 0},
    // A default in range fills every corner and counts as good in space.
    {"all_bad_default_in_range", {200, 200, 200, 200}, {200, 200, 200, 200}, 50, {50, 50, 50, 50}, {0, 0, 0, 0}, 50.0f, 0},
    {"all_bad_default_out_of_range", {200, 200, 200, 200}, {200, 200, 200, 200}, -1, {-1, -1, -1, -1}, {0, 0, 0, 0}, -1.0f, 1},
};
// clang-format on

TEST_F(Dataintp, TimeThenSpace) {
  const int32_t mode = INTERP_TIME_SPACE;
  const double t1 = 0.25, t2 = 0.75;
  for (const auto &c : kTimeSpaceCases) {
    SCOPED_TRACE(c.name);
    float scratch[4];
    std::fill(scratch, scratch + 4, kSentinel);
    float out = kSentinel;
    float diff[4];
    std::fill(diff, diff + 4, kSentinel);
    int32_t bad = -1;
    dataintp_(point, cell_lat, cell_lon, c.val1, &t1, c.val2, &t2, &four, &one, range, &c.dflt,
              &mode, scratch, &out, diff, &bad, &one, &one);
    for (int e = 0; e < 4; ++e) {
      EXPECT_EQ(scratch[e], c.work[e]) << "work element " << e;
      EXPECT_EQ(diff[e], c.diff[e]) << "diff element " << e;
    }
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(bad, c.bad);
  }
}

// An unknown mode runs nothing: out keeps what the caller put there, bad is 0
// and diff is cleared over nset x odim1 elements (none for nset 0).
TEST_F(Dataintp, UnknownModeOnlyClearsDiff) {
  const float val[8] = {1, 2, 4, 8, 1, 2, 4, 8};
  const double t1 = 0.25, t2 = 0.75;
  const float dflt[2] = {50, 50};
  const struct {
    const char *name;
    int32_t mode, nset, odim1;
    int cleared;
  } cases[] = {
      {"mode_0", 0, 2, 2, 4},
      {"mode_111", 111, 1, 3, 3},
      {"mode_minus_112", -112, 1, 1, 1},
      {"no_sets_clears_nothing", 0, 0, 2, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    float out[2] = {123.0f, 123.0f};
    float diff[5];
    std::fill(diff, diff + 5, kSentinel);
    int32_t bad = 1;
    dataintp_(point, cell_lat, cell_lon, val, &t1, val, &t2, &four, &c.nset, range, dflt, &c.mode,
              work, out, diff, &bad, &c.odim1, &one);
    EXPECT_EQ(out[0], 123.0f);
    EXPECT_EQ(out[1], 123.0f);
    EXPECT_EQ(bad, 0);
    for (int e = 0; e < 5; ++e)
      EXPECT_EQ(diff[e], e < c.cleared ? 0.0f : kSentinel) << "element " << e;
  }
}

// A NaN value is bad exactly like a value outside the range, in every mode:
// over every choice of bad values among the eight corner values of the two
// times, NaN in their place gives the bits that 200 (above the range) gives,
// with a default inside the range and outside it, and no NaN comes out.
TEST_F(Dataintp, NaNValuesAreBadLikeOutOfRangeValuesInEveryMode) {
  const float good[8] = {1, 2, 4, 8, 3, 6, 12, 24};
  const double t1 = 0.25, t2 = 0.75;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Out {
    float out[4], diff[4];
    int32_t bad;
  };
  for (const int32_t mode : {INTERP_SPACE, INTERP_TIME, INTERP_SPACE_TIME, INTERP_TIME_SPACE}) {
    const int32_t odim1 = mode == INTERP_TIME ? 4 : 1;
    for (const float dflt : {50.0f, -1.0f}) {
      for (unsigned mask = 1; mask < 256; ++mask) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << mode << ", default " << dflt << ", bad mask " << mask);
        const auto run = [&](float bad_value) {
          float v[8];
          for (int k = 0; k < 8; ++k) v[k] = (mask >> k) & 1u ? bad_value : good[k];
          Out o{};
          std::fill(o.out, o.out + 4, kSentinel);
          std::fill(o.diff, o.diff + 4, kSentinel);
          o.bad = -1;
          dataintp_(point, cell_lat, cell_lon, v, &t1, v + 4, &t2, &four, &one, range, &dflt, &mode,
                    work, o.out, o.diff, &o.bad, &odim1, &one);
          return o;
        };
        const Out want = run(200.0f), got = run(nan);
        for (int e = 0; e < 4; ++e) {
          EXPECT_EQ(std::bit_cast<uint32_t>(got.out[e]), std::bit_cast<uint32_t>(want.out[e]))
              << "element " << e;
          EXPECT_EQ(std::bit_cast<uint32_t>(got.diff[e]), std::bit_cast<uint32_t>(want.diff[e]))
              << "element " << e;
          EXPECT_FALSE(std::isnan(got.out[e]) || std::isnan(got.diff[e])) << "element " << e;
        }
        EXPECT_EQ(got.bad, want.bad);
      }
    }
  }
}

}  // namespace

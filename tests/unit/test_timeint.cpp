// Blending of two times' values by the magnitudes of their time offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "metoz.h"

namespace {

constexpr float kRange[2] = {0, 100};
constexpr float kSentinel = -555.0f;

struct Blend {
  float out;
  float diff;
};

// One value at each time, one set.
Blend blend_one(float x1, float x2, double t1, double t2, float dflt = 42.0f) {
  const int32_t nval = 1, nset = 1, odim1 = 1, odim2 = 1;
  Blend b{kSentinel, kSentinel};
  timeint_(&x1, &x2, &t1, &t2, &nval, &nset, kRange, &dflt, &b.out, &b.diff, &odim1, &odim2);
  return b;
}

struct WeightCase {
  const char *name;
  double t1, t2;
  float x1, x2;
  float out, diff;
};

const WeightCase kWeightCases[] = {
    // w1 = 0.75, w2 = 0.25: only the magnitudes count.
    {"negative_first_offset", -0.25, 0.75, 10, 20, 12.5f, 10.0f},
    {"both_offsets_zero_keep_first", 0.0, 0.0, 10, 20, 10.0f, 10.0f},
    {"both_offsets_negative_zero", -0.0, -0.0, 10, 20, 10.0f, 10.0f},
    {"first_offset_zero", 0.0, 0.5, 10, 20, 10.0f, 10.0f},
    {"second_offset_zero", 0.3, 0.0, 10, 20, 20.0f, 10.0f},
    // w1 rounds to exactly 1, so w2 is forced to 0: 20 * 1e-20 would otherwise
    // survive as a tiny nonzero result.
    {"tiny_first_offset_zeroes_second_weight", 1e-20, 1.0, 0, 20, 0.0f, 20.0f},
    {"tiny_second_offset_zeroes_first_weight", 1.0, 1e-20, 20, 0, 0.0f, 20.0f},
    // The blend runs in double precision and rounds once: single-precision
    // weights would give 73.4999924 here.
    {"blend_in_double_precision", 0.1, 0.3, 93.7f, 12.9f, 73.5f, 0x1.433332p+6f},
    {"thirds", 1.0 / 3.0, 2.0 / 3.0, 55.5f, 44.4f, 0x1.9e6666p+5f, 0x1.63333p+3f},
};

TEST(Timeint, WeightsByOffsetMagnitudes) {
  for (const auto &c : kWeightCases) {
    SCOPED_TRACE(c.name);
    const Blend b = blend_one(c.x1, c.x2, c.t1, c.t2);
    EXPECT_EQ(b.out, c.out);
    EXPECT_EQ(b.diff, c.diff);
  }
}

struct ValidityCase {
  const char *name;
  float x1, x2;
  float out, diff;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Offsets 0.25 and 0.75: w1 = 0.75, w2 = 0.25.  Default 42.
const ValidityCase kValidityCases[] = {
    {"both_valid", 10, 20, 12.5f, 10.0f},
    {"both_on_bounds", 0, 100, 25.0f, 100.0f},
    {"first_below_range", -1, 20, 20.0f, 0.0f},
    {"first_just_below_range", std::nextafter(0.0f, -1.0f), 20, 20.0f, 0.0f},
    {"second_above_range", 10, 101, 10.0f, 0.0f},
    {"both_above_range", 101, 150, 42.0f, 0.0f},
    {"first_below_second_above", -1, 101, 42.0f, 0.0f},
    {"first_nan", kNaN, 20, 20.0f, 0.0f},
    {"second_nan", 10, kNaN, 10.0f, 0.0f},
    {"both_nan", kNaN, kNaN, 42.0f, 0.0f},
};

TEST(Timeint, InvalidValuesFallBack) {
  for (const auto &c : kValidityCases) {
    SCOPED_TRACE(c.name);
    const Blend b = blend_one(c.x1, c.x2, 0.25, 0.75);
    EXPECT_EQ(b.out, c.out);
    EXPECT_EQ(b.diff, c.diff);
  }
}

// A NaN value is invalid exactly like a value outside the range: NaN in
// place of either or both out-of-range values of the table above gives
// identical bits, and never a NaN result.
TEST(Timeint, NaNIsInvalidLikeAnOutOfRangeValue) {
  const auto outside = [](float x) { return !(x >= kRange[0] && x <= kRange[1]); };
  for (const auto &c : kValidityCases) {
    for (int which = 1; which <= 3; ++which) {
      const bool first = (which & 1) != 0 && outside(c.x1),
                 second = (which & 2) != 0 && outside(c.x2);
      if (!first && !second) continue;
      SCOPED_TRACE(testing::Message()
                   << c.name << (first ? ", first NaN" : "") << (second ? ", second NaN" : ""));
      const Blend want = blend_one(c.x1, c.x2, 0.25, 0.75);
      const Blend got = blend_one(first ? kNaN : c.x1, second ? kNaN : c.x2, 0.25, 0.75);
      EXPECT_EQ(std::bit_cast<uint32_t>(got.out), std::bit_cast<uint32_t>(want.out));
      EXPECT_EQ(std::bit_cast<uint32_t>(got.diff), std::bit_cast<uint32_t>(want.diff));
      EXPECT_FALSE(std::isnan(got.out));
      EXPECT_FALSE(std::isnan(got.diff));
    }
  }
}

// Two sets of two values into arrays whose sets start three elements apart:
// elements 3 and 6 stay untouched, and set 2 falls back on its own default.
TEST(Timeint, LeadingDimensionSpacesTheSets) {
  const float val1[4] = {10, 20, 30, 150};
  const float val2[4] = {20, 40, 50, 150};
  const double t1 = 0.25, t2 = 0.75;
  const int32_t nval = 2, nset = 2, odim1 = 3, odim2 = 2;
  const float dflt[2] = {42, 43};
  float out[6], diff[6];
  std::fill(out, out + 6, kSentinel);
  std::fill(diff, diff + 6, kSentinel);
  timeint_(val1, val2, &t1, &t2, &nval, &nset, kRange, dflt, out, diff, &odim1, &odim2);
  const float want_out[6] = {12.5f, 25.0f, kSentinel, 35.0f, 43.0f, kSentinel};
  const float want_diff[6] = {10.0f, 20.0f, kSentinel, 20.0f, 0.0f, kSentinel};
  for (int e = 0; e < 6; ++e) {
    SCOPED_TRACE(e);
    EXPECT_EQ(out[e], want_out[e]);
    EXPECT_EQ(diff[e], want_diff[e]);
  }
}

TEST(Timeint, NoSetsOrNoValuesWritesNothing) {
  const float val1[2] = {10, 20}, val2[2] = {20, 40};
  const double t1 = 0.25, t2 = 0.75;
  const int32_t odim1 = 1, odim2 = 1;
  const float dflt[2] = {42, 43};
  const struct {
    const char *name;
    int32_t nval, nset;
  } cases[] = {
      {"nset_0", 1, 0}, {"nset_negative", 1, -1}, {"nval_0", 0, 1}, {"nval_negative", -2, 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    float out[2] = {kSentinel, kSentinel}, diff[2] = {kSentinel, kSentinel};
    timeint_(val1, val2, &t1, &t2, &c.nval, &c.nset, kRange, dflt, out, diff, &odim1, &odim2);
    EXPECT_EQ(out[0], kSentinel);
    EXPECT_EQ(out[1], kSentinel);
    EXPECT_EQ(diff[0], kSentinel);
    EXPECT_EQ(diff[1], kSentinel);
  }
}

}  // namespace

// One pixel's setup: the parameter's range and default, bad corners replaced
// by the fill value, and the choice between space-time and space-only.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "metoz.h"

namespace {

constexpr unsigned char kGood[4] = {0, 0, 0, 0};
constexpr unsigned char kUnread[4] = {0xFF, 0xFF, 0xFF, 0xFF};
constexpr unsigned char kAllBad[4] = {20, 20, 20, 20};

// The one-degree cell of the numerical tests: corners 1 to 4 weigh 0.28125,
// 0.09375, 0.15625 and 0.46875 at the pixel.
class Interpolate : public testing::Test {
 protected:
  float cell_lat[4] = {10, 9, 9, 10};
  float cell_lon[4] = {21, 21, 20, 20};
  float lat = 9.75f;
  float lon = 20.375f;

  struct Result {
    float out = -555.0f;
    float diff = -555.0f;
    int32_t flag = -1;
  };

  Result run(int16_t clim, int16_t parm, const void *v1, const void *v2, double toff1, double toff2,
             const unsigned char *qc1, const unsigned char *qc2) const {
    Result r;
    interpolate(clim, parm, cell_lat, cell_lon, v1, v2, toff1, toff2, lat, lon, qc1, qc2, &r.out,
                &r.diff, &r.flag);
    return r;
  }
};

struct ParmCase {
  const char *name;
  int16_t parm;
  float lo, hi;  // valid range
  float dflt;
  float mixed;  // corners {lo, hi, just below lo, just above hi}
};

// Corners 3 and 4 just outside the range (code 1100) take the values of
// corners 2 and 1, so the result is 0.75 lo + 0.25 hi; a bound that is off by
// one ulp or an open interval changes it.  All four corners marked bad give the
// default with the flag.
const ParmCase kParmCases[] = {
    {"z_wind", 0, -40, 40, 6, -20.0f},
    {"m_wind", 1, -40, 40, 6, -20.0f},
    {"press", 2, 850, 1084, 1013, 908.5f},
    {"p_water", 3, 0, 200, 50, 50.0f},
    {"ozone", 4, 80, 600, 360, 210.0f},
    {"rel_hum", 5, 0, 100, 80, 25.0f},
    // 9999.99 as a single-precision float is 9999.990234375.
    {"unknown_code_9", 9, -98, 9999.99f, 0, 0x1.2f4fecp+11f},
    {"negative_code", -1, -98, 9999.99f, 0, 0x1.2f4fecp+11f},
};

TEST_F(Interpolate, PerParameterRangeAndDefault) {
  for (const auto &c : kParmCases) {
    SCOPED_TRACE(c.name);
    const float below = std::nextafter(c.lo, -1e30f), above = std::nextafter(c.hi, 1e30f);
    float fv[4] = {c.lo, c.hi, below, above};
    int16_t ov[4] = {int16_t(c.lo), int16_t(c.hi), int16_t(c.lo - 1), int16_t(c.hi + 1)};
    const void *v =
        c.parm == METOZ_OZONE ? static_cast<const void *>(ov) : static_cast<const void *>(fv);
    const float zf[4] = {};
    const int16_t zo[4] = {};
    const void *z =
        c.parm == METOZ_OZONE ? static_cast<const void *>(zo) : static_cast<const void *>(zf);

    Result r = run(1, c.parm, v, z, 0, 0, kUnread, kUnread);
    EXPECT_EQ(r.out, c.mixed);
    EXPECT_EQ(r.flag, 0);

    // The fill value that replaces a bad corner lies below the range.
    r = run(1, c.parm, v, z, 0, 0, kAllBad, kUnread);
    EXPECT_EQ(r.out, c.dflt);
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(r.diff, 0.0f);
  }
}

struct QcCase {
  const char *name;
  unsigned char qc[4];
  float out;
  int32_t flag;
};

// Pressure corners {1000, 1010, 1040, 1030}, space only: 1021.25 untouched.
const QcCase kQcCases[] = {
    {"all_zero", {0, 0, 0, 0}, 1021.25f, 0},
    {"byte_19_keeps_value", {19, 0, 0, 0}, 1021.25f, 0},
    {"byte_21_keeps_value", {21, 0, 0, 0}, 1021.25f, 0},
    {"byte_0xFF_keeps_value", {0xFF, 0xFF, 0xFF, 0xFF}, 1021.25f, 0},
    // Corner 1 becomes 849 and is mended to (1010 + 1030) / 2.
    {"byte_20_on_corner_1", {20, 0, 0, 0}, 1026.875f, 0},
    // Corner 3 is mended to (1010 + 1030) / 2.
    {"byte_20_on_corner_3", {0, 0, 20, 0}, 1018.125f, 0},
    {"byte_20_everywhere", {20, 20, 20, 20}, 1013.0f, 1},
};

TEST_F(Interpolate, QcByte20MarksACornerBad) {
  const float v1[4] = {1000, 1010, 1040, 1030};
  const float v2[4] = {1004, 1014, 1044, 1034};
  for (const auto &c : kQcCases) {
    SCOPED_TRACE(c.name);
    const Result r = run(0, METOZ_PRESS, v1, v2, 0, 0, c.qc, kGood);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.flag, c.flag);
  }
}

struct OzoneCase {
  const char *name;
  int16_t val[4];
  unsigned char qc[4];
  float out;
};

const OzoneCase kOzoneCases[] = {
    {"kept", {300, 310, 320, 330}, {0, 0, 0, 0}, 318.125f},
    // The stored 300 enters as the fill value 79 and is mended to 320.
    {"qc_20_replaces_stored_value", {300, 310, 320, 330}, {20, 0, 0, 0}, 323.75f},
    // -32768 converts to -32768.0, below the range: mended like a bad corner.
    {"most_negative_value_is_unusable", {-32768, 310, 320, 330}, {0, 0, 0, 0}, 323.75f},
};

TEST_F(Interpolate, OzoneCornersAreInt16) {
  const int16_t zero[4] = {};
  for (const auto &c : kOzoneCases) {
    SCOPED_TRACE(c.name);
    const Result r = run(1, METOZ_OZONE, c.val, zero, 0, 0, c.qc, kUnread);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.flag, 0);
  }
}

struct ModeCase {
  const char *name;
  int16_t clim;
  double toff1, toff2;
  bool second_all_bad;
  float out, diff;
  int32_t flag;
};

// First field {1000, 1010, 1040, 1030} interpolates to 1021.25, the second
// {1004, 1014, 1044, 1034} to 1025.25.  Space only gives the first value with
// diff 0 and ignores the second field, even when all its corners are bad.
const ModeCase kModeCases[] = {
    {"climatology_ignores_offsets", 1, 0.3, 0.7, false, 1021.25f, 0.0f, 0},
    {"climatology_ignores_second_field", 1, 0.3, 0.7, true, 1021.25f, 0.0f, 0},
    {"zero_offsets_space_only", 0, 0.0, 0.0, false, 1021.25f, 0.0f, 0},
    {"negative_zero_offset_counts_as_zero", 0, -0.0, 0.0, false, 1021.25f, 0.0f, 0},
    {"both_negative_zero", 0, -0.0, -0.0, false, 1021.25f, 0.0f, 0},
    {"zero_offsets_ignore_second_field", 0, 0.0, 0.0, true, 1021.25f, 0.0f, 0},
    // One offset nonzero: space and time, so diff is the two times' difference.
    {"first_offset_zero_space_time", 0, 0.0, 0.5, false, 1021.25f, 4.0f, 0},
    {"space_time_blend", 0, 0.25, 0.75, false, 1022.25f, 4.0f, 0},
    // The second time falls back on the default 1013 and raises the flag.
    {"space_time_second_all_bad", 0, 0.25, 0.75, true, 1019.1875f, 8.25f, 1},
    // Only clim_flag 1 means climatology.
    {"clim_flag_2_is_near_real_time", 2, 0.3, 0.7, false, 0x1.ff399ap+9f, 4.0f, 0},
};

TEST_F(Interpolate, ModeChoice) {
  const float v1[4] = {1000, 1010, 1040, 1030};
  const float v2[4] = {1004, 1014, 1044, 1034};
  for (const auto &c : kModeCases) {
    SCOPED_TRACE(c.name);
    const Result r = run(c.clim, METOZ_PRESS, v1, v2, c.toff1, c.toff2, kGood,
                         c.second_all_bad ? kAllBad : kGood);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.diff, c.diff);
    EXPECT_EQ(r.flag, c.flag);
  }
}

// A NaN offset is not zero: the pixel runs in space and time (diff is set) and
// the NaN weights make the value NaN.
TEST_F(Interpolate, NaNOffsetIsNotZero) {
  const float v1[4] = {1000, 1010, 1040, 1030};
  const float v2[4] = {1004, 1014, 1044, 1034};
  const Result r =
      run(0, METOZ_PRESS, v1, v2, std::numeric_limits<double>::quiet_NaN(), 0.0, kGood, kGood);
  EXPECT_TRUE(std::isnan(r.out));
  EXPECT_EQ(r.diff, 4.0f);
  EXPECT_EQ(r.flag, 0);
}

// A NaN corner is bad exactly like a corner outside the range, or one marked
// bad by its QC byte: over every choice of bad corners among the eight of the
// two times, on the climatology path and the near-real-time one, space only
// and space and time, the three give identical bits, and no NaN comes out.
TEST_F(Interpolate, NaNCornerGivesTheResultOfAnOutOfRangeCorner) {
  const float good1[4] = {1000, 1010, 1040, 1030};
  const float good2[4] = {1004, 1014, 1044, 1034};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char *name;
    int16_t clim;
    double toff1, toff2;
  } paths[] = {{"climatology", 1, 0.0, 0.0},
               {"near-real-time, space only", 0, 0.0, 0.0},
               {"near-real-time, space and time", 0, 0.25, 0.75}};
  for (const auto &path : paths) {
    for (unsigned mask = 1; mask < 256; ++mask) {
      SCOPED_TRACE(testing::Message() << path.name << ", bad mask " << mask);
      // kind 0: NaN, 1: 1500 (above the range), 2: QC byte 20.
      const auto run_with = [&](int kind) {
        float v1[4], v2[4];
        unsigned char q1[4] = {}, q2[4] = {};
        for (int k = 0; k < 4; ++k) {
          const bool bad1 = (mask >> k) & 1u, bad2 = (mask >> (k + 4)) & 1u;
          v1[k] = bad1 && kind == 0 ? nan : bad1 && kind == 1 ? 1500.0f : good1[k];
          v2[k] = bad2 && kind == 0 ? nan : bad2 && kind == 1 ? 1500.0f : good2[k];
          if (kind == 2) {
            q1[k] = bad1 ? 20 : 0;
            q2[k] = bad2 ? 20 : 0;
          }
        }
        return run(path.clim, METOZ_PRESS, v1, v2, path.toff1, path.toff2, q1, q2);
      };
      const Result with_nan = run_with(0);
      for (int kind : {1, 2}) {
        const Result other = run_with(kind);
        EXPECT_EQ(std::bit_cast<uint32_t>(with_nan.out), std::bit_cast<uint32_t>(other.out))
            << kind;
        EXPECT_EQ(std::bit_cast<uint32_t>(with_nan.diff), std::bit_cast<uint32_t>(other.diff))
            << kind;
        EXPECT_EQ(with_nan.flag, other.flag) << kind;
      }
      EXPECT_FALSE(std::isnan(with_nan.out));
      EXPECT_FALSE(std::isnan(with_nan.diff));
    }
  }
}

}  // namespace

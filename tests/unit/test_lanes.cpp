// The eight-lane kernel hands back exactly the pixels that need the scalar
// steps, positions outside the kernel's ranges (left to the edge rules), and
// mends a bad corner in its own lane.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "numerics/lanes.hpp"

namespace {

using metoz::interp::LaneRequest;

// A 5 x 5 regional grid of in-range pressures, 1 degree apart, with one QC
// byte marked bad at row 1, column 1.
struct SmallGrid {
  std::vector<float> lat{4, 3, 2, 1, 0}, lon{10, 11, 12, 13, 14};
  std::vector<float> f1 = std::vector<float>(25, 1000.0f), f2 = std::vector<float>(25, 1010.0f);
  std::vector<unsigned char> q1 = std::vector<unsigned char>(25, 0), q2 = q1;
  SmallGrid() { q2[1 * 5 + 1] = 20; }

  LaneRequest request() const {
    LaneRequest r{};
    r.lat = lat.data();
    r.lon = lon.data();
    r.nlat = r.nlon = 5;
    r.lat_origin = 4.0f;
    r.lat_per_step = -1.0f;
    r.lon_origin = 10.0f;
    r.lon_per_step = 1.0f;
    r.lat_lo = -90.0f;
    r.lat_hi = 3.5f;  // as if latitudes beyond 3.5 were answered by an edge rule
    r.lon_lo = -std::numeric_limits<float>::max();
    r.lon_hi = std::numeric_limits<float>::max();
    r.field1 = f1.data();
    r.field2 = f2.data();
    r.qc1 = q1.data();
    r.qc2 = q2.data();
    r.dflt = 1013.0f;
    r.lo = 850.0f;
    r.hi = 1084.0f;
    r.fill = 849.0f;
    r.fixed_offsets = true;
    r.fixed_w1 = 0.75;
    r.fixed_w2 = 0.25;
    r.dt1_0 = 0.25;
    r.dt2_0 = 0.75;
    return r;
  }
};

TEST(AvxLanes, HandBackOnlyThePixelsThatNeedTheScalarSteps) {
  if (!metoz::interp::force_pixel_path(metoz::interp::PixelPath::avx2))
    GTEST_SKIP() << "this processor has no AVX2";
  metoz::interp::force_pixel_path(metoz::interp::PixelPath::automatic);
  const SmallGrid g;
  const LaneRequest rq = g.request();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Thirteen pixels: a full group and a short one.  Pixel 3 has the bad
  // corner (cell rows 0-1, columns 0-1), pixel 9 a NaN latitude, pixel 11 a
  // latitude beyond lat_hi.
  const std::vector<float> lat = {0.5f, 1.5f, 2.5f, 3.2f, 0.2f, 1.2f, 2.2f,
                                  0.7f, 1.7f, nan,  2.7f, 3.8f, 0.9f};
  const std::vector<float> lon = {13.5f, 13.5f, 13.5f, 10.5f, 12.5f, 12.5f, 12.5f,
                                  13.2f, 13.2f, 12.0f, 13.2f, 13.8f, 12.9f};
  std::vector<float> value(13, -1.0f), diff(13, -1.0f);
  std::vector<int16_t> flag(13, -1);
  std::vector<uint32_t> scalar(13, 99);
  const size_t left = metoz::interp::avx2_lanes(rq, lat.data(), lon.data(), 13, value.data(),
                                                diff.data(), flag.data(), scalar.data());
  ASSERT_EQ(left, 2u);
  EXPECT_EQ(scalar[0], 9u);
  EXPECT_EQ(scalar[1], 11u);
  // Every other pixel is answered in its lane: constant fields blend to
  // 1000 * 0.75 + 1010 * 0.25 with the difference 10 and flag 0, pixel 3
  // too, its bad corner mended from its neighbours' 1010.
  for (size_t p : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 10u, 12u}) {
    EXPECT_EQ(value[p], 1002.5f) << p;
    EXPECT_EQ(diff[p], 10.0f) << p;
    EXPECT_EQ(flag[p], 0) << p;
  }
}

}  // namespace

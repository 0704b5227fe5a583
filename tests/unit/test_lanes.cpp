// The eight-lane kernel hands back exactly the pixels that need the scalar
// steps, positions outside the kernel's ranges (left to the edge rules), and
// mends a bad corner in its own lane.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "numerics/cell_location.hpp"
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
    r.lon_bound = std::numeric_limits<float>::infinity();
    r.lon_lo[0] = -std::numeric_limits<float>::max();
    r.lon_hi[0] = std::numeric_limits<float>::max();
    r.lon_intervals = 1;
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

// A global grid from 0 to 358, 2 degrees apart, of varying temperatures: a
// longitude a whole turn away is answered in its lane, with the bits that
// the same pixel given a longitude inside the span gets; only longitudes no
// turn within two brings inside, and impossible ones, are handed back.
TEST(AvxLanes, MoveLongitudesAWholeTurnThemselves) {
  if (!metoz::interp::force_pixel_path(metoz::interp::PixelPath::avx2))
    GTEST_SKIP() << "this processor has no AVX2";
  metoz::interp::force_pixel_path(metoz::interp::PixelPath::automatic);
  const int32_t nlat = 5, nlon = 180;
  std::vector<float> lat{4, 2, 0, -2, -4}, lon(nlon), f1(nlat * nlon), f2(nlat * nlon);
  for (int32_t i = 0; i < nlon; ++i) lon[i] = 2.0f * static_cast<float>(i);
  for (size_t k = 0; k < f1.size(); ++k) {
    f1[k] = 250.0f + 0.37f * static_cast<float>(k % 97);
    f2[k] = 260.0f - 0.21f * static_cast<float>(k % 89);
  }
  const std::vector<unsigned char> q(f1.size(), 0);
  const metoz::interp::LongitudePlacement place =
      metoz::interp::longitude_placement(lon.data(), nlon, true, false);
  LaneRequest r{};
  r.lat = lat.data();
  r.lon = lon.data();
  r.nlat = nlat;
  r.nlon = nlon;
  r.lat_origin = 4.0f;
  r.lat_per_step = -0.5f;
  r.lon_origin = 0.0f;
  r.lon_per_step = 0.5f;
  r.global = true;
  r.lat_lo = -90.0f;
  r.lat_hi = 90.0f;
  r.lon_bound = metoz::interp::longitude_bound(lon.data(), nlon);
  for (int k = 0; k < 3; ++k) {
    r.lon_lo[k] = place.lo[k];
    r.lon_hi[k] = place.hi[k];
  }
  r.lon_intervals = place.count;
  r.field1 = f1.data();
  r.field2 = f2.data();
  r.qc1 = r.qc2 = q.data();
  r.dflt = 273.0f;
  r.lo = 150.0f;
  r.hi = 350.0f;
  r.fill = 149.0f;
  r.dt1_0 = -0.2;
  r.dt1_1 = 1.0 / 360;
  r.dt2_0 = 0.8;
  r.dt2_1 = 1.0 / 360;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // West of the wrap cell by up to a turn, inside the wrap cell east of the
  // span; then a longitude beyond a turn and impossible ones (handed back).
  const std::vector<float> west = {-2.5f,   -10.0f, -97.25f, -179.9f,
                                   -359.0f, 359.1f, -200.0f, -3.7f};
  const std::vector<float> back = {700.5f, nan, 3.0e38f};
  std::vector<float> pix_lat, pix_lon;
  for (size_t k = 0; k < west.size(); ++k) {
    pix_lat.push_back(3.1f - 0.9f * static_cast<float>(k));
    pix_lon.push_back(west[k]);
  }
  for (float v : back) {
    pix_lat.push_back(1.0f);
    pix_lon.push_back(v);
  }
  const size_t n = pix_lat.size();
  std::vector<float> value(n), diff(n);
  std::vector<int16_t> flag(n);
  std::vector<uint32_t> scalar(n);
  const size_t left = metoz::interp::avx2_lanes(r, pix_lat.data(), pix_lon.data(), n, value.data(),
                                                diff.data(), flag.data(), scalar.data());
  ASSERT_EQ(left, back.size());
  for (size_t k = 0; k < left; ++k) EXPECT_EQ(scalar[k], west.size() + k);
  // The same pixels at the longitude the scalar steps place them at.
  std::vector<float> placed(west.size());
  for (size_t k = 0; k < west.size(); ++k)
    placed[k] = metoz::interp::placed_longitude(place, west[k]);
  std::vector<float> pv(west.size()), pd(west.size());
  std::vector<int16_t> pf(west.size());
  ASSERT_EQ(metoz::interp::avx2_lanes(r, pix_lat.data(), placed.data(), west.size(), pv.data(),
                                      pd.data(), pf.data(), scalar.data()),
            0u);
  for (size_t k = 0; k < west.size(); ++k) {
    EXPECT_GE(placed[k], 0.0f) << west[k];
    EXPECT_EQ(std::bit_cast<uint32_t>(value[k]), std::bit_cast<uint32_t>(pv[k])) << west[k];
    EXPECT_EQ(std::bit_cast<uint32_t>(diff[k]), std::bit_cast<uint32_t>(pd[k])) << west[k];
    EXPECT_EQ(flag[k], pf[k]) << west[k];
  }
}

}  // namespace

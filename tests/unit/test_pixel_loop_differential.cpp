// The pixel loop of the library gives, bit for bit, what a plain transcription
// of the binary searches and the interpolation gives: on random points, on
// exact grid lines and cell midpoints, outside the grid, across the dateline,
// at longitudes whole turns away and at the edges of the wrap cell, on NaN and
// infinite coordinates, latitudes beyond the poles and longitudes too large
// for single precision to tell the columns apart, mixed with good ones,
// and on grids holding NaN nodes, for every parameter and request path, on
// each path of the loop: scalar, four SSE2 lanes, eight AVX2 lanes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "metoz.h"
#include "numerics/lanes.hpp"
#include "numerics/pixel_loop.hpp"
#include "reference/plain_pixel_loop.hpp"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Grid {
  std::string name;
  std::vector<float> lat, lon;
};

// Running sums, as the readers build the axes from the geometry attributes.
Grid running_grid(std::string name, int nlat, float lat_step, float sw_lat, int nlon,
                  float lon_step, float sw_lon) {
  Grid g{std::move(name), std::vector<float>(nlat), std::vector<float>(nlon)};
  g.lat[nlat - 1] = sw_lat;
  for (int i = nlat - 2; i >= 0; --i) g.lat[i] = g.lat[i + 1] + lat_step;
  g.lon[0] = sw_lon;
  for (int i = 1; i < nlon; ++i) g.lon[i] = g.lon[i - 1] + lon_step;
  return g;
}

std::vector<Grid> grids() {
  std::vector<Grid> out;
  out.push_back(running_grid("global quarter degree", 721, 0.25f, -90.0f, 1440, 0.25f, -180.0f));
  out.push_back(running_grid("ozone 1 x 1.25", 180, 1.0f, -89.5f, 288, 1.25f, -179.375f));
  out.push_back(running_grid("tenth degree drift", 301, 0.1f, -15.0f, 701, 0.1f, 100.0f));
  out.push_back(running_grid("regional", 41, 1.0f, 10.0f, 41, 1.0f, 10.0f));
  out.push_back(running_grid("two by two", 2, 5.0f, 0.0f, 2, 5.0f, 0.0f));
  out.push_back(running_grid("0 to 360", 91, 2.0f, -90.0f, 180, 2.0f, 0.0f));
  // Global grids whose wrap cell the dateline shift handles in part: from
  // just east of 0, from 200, two columns, and wholly west of 0.
  out.push_back(running_grid("0.5 to 359.5", 31, 6.0f, -90.0f, 360, 1.0f, 0.5f));
  out.push_back(running_grid("200 to 559", 31, 6.0f, -90.0f, 360, 1.0f, 200.0f));
  out.push_back(running_grid("two columns -180 and 0", 5, 45.0f, -90.0f, 2, 180.0f, -180.0f));
  out.push_back(running_grid("-359.5 to -0.5", 31, 6.0f, -90.0f, 360, 1.0f, -359.5f));
  // A longitude axis whose last column is not a number: nothing is moved.
  Grid nan_end = running_grid("NaN last column", 21, 2.0f, -20.0f, 30, 2.0f, -30.0f);
  nan_end.lon.back() = kNaN;
  out.push_back(nan_end);
  // Uneven but monotonic spacing.
  Grid uneven{"uneven", {}, {}};
  for (int i = 0; i < 50; ++i)
    uneven.lat.push_back(80.0f - 0.05f * static_cast<float>(i) * static_cast<float>(i));
  for (int i = 0; i < 70; ++i)
    uneven.lon.push_back(-170.0f + 0.07f * static_cast<float>(i) * static_cast<float>(i));
  out.push_back(uneven);
  // Not monotonic: a reversed latitude axis and a longitude axis with a step back.
  Grid reversed = running_grid("reversed axes", 31, -2.0f, 30.0f, 40, 3.0f, -60.0f);
  reversed.lon[20] = reversed.lon[18];
  out.push_back(reversed);
  return out;
}

struct Case {
  const char *name;
  int16_t clim_flag;
  int32_t toms_flag;
  double dt1_0, dt1_1, dt2_0, dt2_1;
};

const Case kCases[] = {
    {"climatology", 1, -1, 0.0, 0.0, 0.0, 0.0},
    {"near-real-time", 0, -1, 0.25, 0.0, 0.75, 0.0},
    {"same file twice", 0, -1, 0.0, 0.0, 0.0, 0.0},
    {"at the first time", 0, -1, 0.0, 0.0, 0.5, 0.0},
    {"daily maps", 0, 0, -0.1, 1.0 / 360, 0.9, 1.0 / 360},
    {"daily maps crossing zero", 0, 0, -0.5, 1.0 / 360, 0.5, 1.0 / 360},
};

std::vector<float> pixel_lats(const Grid &g, std::mt19937 &rng) {
  std::vector<float> v;
  std::uniform_real_distribution<float> wide(-100.0f, 100.0f);
  std::uniform_real_distribution<float> near(g.lat.back() - 1.0f, g.lat.front() + 1.0f);
  for (int i = 0; i < 6000; ++i) v.push_back(wide(rng));
  for (int i = 0; i < 6000; ++i) v.push_back(near(rng));
  for (size_t j = 0; j < g.lat.size(); ++j) {
    v.push_back(g.lat[j]);
    v.push_back(std::nextafter(g.lat[j], kInf));
    v.push_back(std::nextafter(g.lat[j], -kInf));
    if (j + 1 < g.lat.size()) v.push_back(0.5f * (g.lat[j] + g.lat[j + 1]));
  }
  for (float s :
       {kNaN, -kNaN, kInf, -kInf, 1e30f, -1e30f, 90.0f, -90.0f, 0.0f, -0.0f, 95.0f, -95.0f,
        std::nextafter(90.0f, kInf), std::nextafter(-90.0f, -kInf), 90.001f, -90.001f})
    v.push_back(s);
  return v;
}

std::vector<float> pixel_lons(const Grid &g, std::mt19937 &rng) {
  std::vector<float> v;
  std::uniform_real_distribution<float> wide(-400.0f, 400.0f);
  std::uniform_real_distribution<float> near(g.lon.front() - 1.0f, g.lon.back() + 1.0f);
  for (int i = 0; i < 6000; ++i) v.push_back(wide(rng));
  for (int i = 0; i < 6000; ++i) v.push_back(near(rng));
  for (size_t i = 0; i < g.lon.size(); ++i) {
    v.push_back(g.lon[i]);
    v.push_back(std::nextafter(g.lon[i], kInf));
    v.push_back(std::nextafter(g.lon[i], -kInf));
    if (i + 1 < g.lon.size()) v.push_back(0.5f * (g.lon[i] + g.lon[i + 1]));
  }
  for (float s : {kNaN,    -kNaN,    kInf,   -kInf,   1e30f,  -1e30f,      180.0f,      -180.0f,
                  179.9f,  -179.9f,  360.0f, -360.0f, 0.0f,   -0.0f,       1e7f,        -1e7f,
                  3.4e38f, -3.4e38f, 539.5f, -725.0f, 200.0f, 9.96921e36f, -9.96921e36f})
    v.push_back(s);
  // Around the magnitudes where single-precision spacing passes the column
  // step: the powers of two from 2^20 to 2^32, each with its neighbours.
  for (int e = 20; e <= 32; ++e) {
    const float p = std::ldexp(1.0f, e);
    for (float s : {p, -p})
      v.insert(v.end(), {s, std::nextafter(s, kInf), std::nextafter(s, -kInf)});
  }
  // Far longitudes: whole turns from wide random points and from the grid's
  // columns, and the edges of the grid, of its wrap cell, of the dateline and
  // of 0 a few turns away, each with its neighbours.
  std::uniform_real_distribution<float> far(-2000.0f, 2000.0f);
  for (int i = 0; i < 3000; ++i) v.push_back(far(rng));
  for (size_t i = 0; i < g.lon.size(); i += 7) {
    for (int k : {-3, -2, -1, 1, 2, 3}) v.push_back(g.lon[i] + 360.0f * static_cast<float>(k));
  }
  const float first = g.lon.front(), last = g.lon.back();
  for (int m = -3; m <= 3; ++m) {
    for (float edge : {first, last, last - 360.0f, first + 360.0f, 0.0f, 180.0f, -180.0f}) {
      const float e = edge + 360.0f * static_cast<float>(m);
      for (float n : {e, std::nextafter(e, kInf), std::nextafter(e, -kInf)}) v.push_back(n);
    }
  }
  return v;
}

// Fields of in-range values with out-of-range, fill, NaN and QC-bad points
// sprinkled in, so the mending paths are reached.
struct Fields {
  std::vector<float> f1, f2;
  std::vector<int16_t> o1, o2;
  std::vector<unsigned char> q1, q2;
};

Fields make_fields(size_t n, std::mt19937 &rng) {
  Fields f;
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  auto pick_float = [&](float r) {
    if (r < 0.03f) return kNaN;
    if (r < 0.10f) return -500.0f;
    if (r < 0.15f) return 20000.0f;
    return -40.0f + 1200.0f * u(rng);
  };
  auto pick_short = [&](float r) -> int16_t {
    if (r < 0.05f) return -32768;
    if (r < 0.10f) return 700;
    return static_cast<int16_t>(60 + 560 * u(rng));
  };
  for (size_t i = 0; i < n; ++i) {
    f.f1.push_back(pick_float(u(rng)));
    f.f2.push_back(pick_float(u(rng)));
    f.o1.push_back(pick_short(u(rng)));
    f.o2.push_back(pick_short(u(rng)));
    f.q1.push_back(u(rng) < 0.1f ? 20 : static_cast<unsigned char>(u(rng) * 255));
    f.q2.push_back(u(rng) < 0.1f ? 20 : static_cast<unsigned char>(u(rng) * 255));
  }
  return f;
}

// Fields whose every value lies in the parameter's valid range and no QC byte
// marks a value bad: the pixels need no mending, which the loop handles four
// at a time.  With nan_share, that share of the float nodes is NaN: the four
// pixels around such a node leave the four-at-a-time finish for the one that
// mends.
Fields make_clean_fields(size_t n, float lo, float hi, std::mt19937 &rng, float nan_share = 0.0f) {
  Fields f;
  std::uniform_real_distribution<float> u(lo, hi);
  std::uniform_real_distribution<float> share(0.0f, 1.0f);
  std::uniform_int_distribution<int> s(80, 600);
  for (size_t i = 0; i < n; ++i) {
    f.f1.push_back(share(rng) < nan_share ? kNaN : u(rng));
    f.f2.push_back(share(rng) < nan_share ? kNaN : u(rng));
    f.o1.push_back(static_cast<int16_t>(s(rng)));
    f.o2.push_back(static_cast<int16_t>(s(rng)));
  }
  f.q1.assign(n, 0);
  f.q2.assign(n, 0);
  return f;
}

struct Range {
  float lo, hi;
};
// The valid range of each parameter code of the loop below.
Range valid_range(int16_t parm) {
  switch (parm) {
    case 0:
    case 1:
      return {-40.0f, 40.0f};
    case 2:
      return {850.0f, 1084.0f};
    case 3:
      return {0.0f, 200.0f};
    case 4:
      return {80.0f, 600.0f};
    case 5:
      return {0.0f, 100.0f};
    default:
      return {-98.0f, 9999.99f};
  }
}

void expect_same_bits(const std::vector<float> &got, const std::vector<float> &want,
                      const std::vector<float> &lat, const std::vector<float> &lon,
                      const char *what) {
  for (size_t p = 0; p < got.size(); ++p) {
    // A NaN result is a NaN either way; its sign and payload depend on which
    // operand of a commutative operation the compiler puts first.
    if (std::isnan(got[p]) && std::isnan(want[p])) continue;
    if (std::bit_cast<uint32_t>(got[p]) != std::bit_cast<uint32_t>(want[p])) {
      ADD_FAILURE() << what << " differs at pixel (" << lat[p] << ", " << lon[p] << "): got "
                    << got[p] << ", want " << want[p];
      return;
    }
  }
}

// Every latitude of pixel_lats paired with a longitude, and every longitude
// of pixel_lons with a latitude.
void paired_pixels(const Grid &g, std::mt19937 &rng, std::vector<float> *plat,
                   std::vector<float> *plon) {
  const std::vector<float> lats = pixel_lats(g, rng);
  const std::vector<float> lons = pixel_lons(g, rng);
  std::uniform_int_distribution<size_t> any_lat(0, lats.size() - 1), any_lon(0, lons.size() - 1);
  for (float la : lats) {
    plat->push_back(la);
    plon->push_back(lons[any_lon(rng)]);
  }
  for (float lo : lons) {
    plat->push_back(lats[any_lat(rng)]);
    plon->push_back(lo);
  }
}

using metoz::interp::PixelPath;

class PixelLoopDifferential : public testing::TestWithParam<PixelPath> {
 protected:
  void SetUp() override {
    if (!metoz::interp::force_pixel_path(GetParam()))
      GTEST_SKIP() << "this processor cannot run it";
  }
  void TearDown() override { metoz::interp::force_pixel_path(PixelPath::automatic); }
};

TEST_P(PixelLoopDifferential, SameBitsAsThePlainSearchesAndInterpolation) {
  ASSERT_EQ(metoz::interp::pixel_path(), GetParam());
  std::mt19937 rng(20261221);
  for (const Grid &g : grids()) {
    SCOPED_TRACE(g.name);
    const int32_t dims[2] = {static_cast<int32_t>(g.lat.size()),
                             static_cast<int32_t>(g.lon.size())};
    const size_t cells = static_cast<size_t>(dims[0]) * dims[1];
    const Fields sprinkled = make_fields(cells, rng);
    std::vector<Fields> clean_fields, nan_node_fields;
    for (const int16_t parm : std::initializer_list<int16_t>{0, 1, 2, 3, 4, 5, 9}) {
      clean_fields.push_back(
          make_clean_fields(cells, valid_range(parm).lo, valid_range(parm).hi, rng));
      nan_node_fields.push_back(
          make_clean_fields(cells, valid_range(parm).lo, valid_range(parm).hi, rng, 0.005f));
    }
    std::vector<float> plat, plon;
    paired_pixels(g, rng, &plat, &plon);
    for (const Case &c : kCases) {
      SCOPED_TRACE(c.name);
      int index = 0;
      for (const int16_t parm : std::initializer_list<int16_t>{0, 1, 2, 3, 4, 5, 9}) {
        std::vector<float> clean_v, clean_d;
        for (int kind : {0, 1, 2}) {
          static const char *const kKinds[] = {"", ", clean fields",
                                               ", clean fields with NaN nodes"};
          SCOPED_TRACE("parameter " + std::to_string(parm) + kKinds[kind]);
          // Ozone fields are 16-bit and hold no NaN: the third kind adds nothing.
          if (kind == 2 && parm == 4) continue;
          const Fields &f = kind == 0   ? sprinkled
                            : kind == 1 ? clean_fields[index]
                                        : nan_node_fields[index];
          const bool ozone = parm == 4;
          const void *b1 = ozone ? static_cast<const void *>(f.o1.data()) : f.f1.data();
          const void *b2 = ozone ? static_cast<const void *>(f.o2.data()) : f.f2.data();
          const size_t n = plat.size();
          std::vector<float> v(n), d(n), rv(n), rd(n);
          std::vector<int16_t> fl(n), rfl(n);
          float cl[4], cn[4], rcl[4], rcn[4];
          for (size_t start = 0; start < n; start += 30000) {
            const int16_t count = static_cast<int16_t>(std::min<size_t>(30000, n - start));
            extract_data_pts(c.clim_flag, parm, count, &plat[start], &plon[start], g.lat.data(),
                             c.dt1_0, c.dt1_1, c.dt2_0, c.dt2_1, g.lon.data(), dims, f.q1.data(),
                             f.q2.data(), b1, b2, c.toms_flag, cl, cn, &fl[start], &v[start],
                             &d[start]);
            reference::extract_data_pts(c.clim_flag, parm, count, &plat[start], &plon[start],
                                        g.lat.data(), c.dt1_0, c.dt1_1, c.dt2_0, c.dt2_1,
                                        g.lon.data(), dims, f.q1.data(), f.q2.data(), b1, b2,
                                        c.toms_flag, rcl, rcn, &rfl[start], &rv[start], &rd[start]);
            for (int k = 0; k < 4; ++k) {
              ASSERT_EQ(std::bit_cast<uint32_t>(cl[k]), std::bit_cast<uint32_t>(rcl[k])) << k;
              ASSERT_EQ(std::bit_cast<uint32_t>(cn[k]), std::bit_cast<uint32_t>(rcn[k])) << k;
            }
          }
          expect_same_bits(v, rv, plat, plon, "value");
          expect_same_bits(d, rd, plat, plon, "difference");
          EXPECT_EQ(fl, rfl);
          // A NaN node never makes a result NaN: only a pixel whose result is
          // not finite on the fields without NaN nodes (on a NaN axis, or on a
          // regional grid extrapolated to a longitude near the largest float)
          // may have one.
          if (kind == 1) {
            clean_v = v;
            clean_d = d;
          }
          if (kind == 2) {
            for (size_t p = 0; p < n; ++p) {
              if ((std::isnan(v[p]) && std::isfinite(clean_v[p])) ||
                  (std::isnan(d[p]) && std::isfinite(clean_d[p]))) {
                ADD_FAILURE() << "NaN result at pixel (" << plat[p] << ", " << plon[p] << ")";
                break;
              }
            }
          }
        }
        ++index;
      }
    }
  }
}

// Ozone held as float (today's files): whole Dobson units give the bits
// that the plain transcription gives on the same 16-bit values, and values
// with fractions give on this path the bits of the scalar steps, keeping
// their fractions; on every grid, request path and kind of field.
TEST_P(PixelLoopDifferential, FloatOzoneHasTheBitsOfTheSixteenBitPathAndOfTheScalarSteps) {
  std::mt19937 rng(20270101);
  std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
  const int16_t ozone = METOZ_OZONE;
  for (const Grid &g : grids()) {
    SCOPED_TRACE(g.name);
    const int32_t dims[2] = {static_cast<int32_t>(g.lat.size()),
                             static_cast<int32_t>(g.lon.size())};
    const size_t cells = static_cast<size_t>(dims[0]) * dims[1];
    const Fields kinds[] = {make_fields(cells, rng), make_clean_fields(cells, valid_range(ozone).lo,
                                                                       valid_range(ozone).hi, rng)};
    std::vector<float> plat, plon;
    paired_pixels(g, rng, &plat, &plon);
    const size_t n = plat.size();
    for (const Fields &f : kinds) {
      const bool clean = &f == &kinds[1];
      const std::vector<float> whole1(f.o1.begin(), f.o1.end()), whole2(f.o2.begin(), f.o2.end());
      std::vector<float> frac1 = whole1, frac2 = whole2;
      for (float &v : frac1) v += fraction(rng);
      for (float &v : frac2) v += fraction(rng);
      for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        metoz::interp::PixelLoopSetting setting;
        setting.climatology = c.clim_flag == 1;
        setting.daily_maps = c.toms_flag == 0;
        setting.dt1_0 = c.dt1_0;
        setting.dt1_1 = c.dt1_1;
        setting.dt2_0 = c.dt2_0;
        setting.dt2_1 = c.dt2_1;
        // The float fields through interpolate_fields on this path.
        const auto run = [&](const std::vector<float> &f1, const std::vector<float> &f2,
                             std::vector<float> &v, std::vector<float> &d,
                             std::vector<int16_t> &fl) {
          v.assign(n, 0.0f);
          d.assign(n, 0.0f);
          fl.assign(n, 0);
          const metoz::interp::FieldView view{metoz::Parameter::ozone,
                                              f1.data(),
                                              f2.data(),
                                              f.q1.data(),
                                              f.q2.data(),
                                              {fl, v, d},
                                              true};
          metoz::interp::CellRecord cell{};
          metoz::interp::interpolate_fields(setting, g.lat, g.lon, plat, plon, {&view, 1}, &cell);
        };
        std::vector<float> v, d, rv(n), rd(n);
        std::vector<int16_t> fl, rfl(n);
        run(whole1, whole2, v, d, fl);
        float rcl[4], rcn[4];
        for (size_t start = 0; start < n; start += 30000) {
          const int16_t count = static_cast<int16_t>(std::min<size_t>(30000, n - start));
          reference::extract_data_pts(
              c.clim_flag, ozone, count, &plat[start], &plon[start], g.lat.data(), c.dt1_0, c.dt1_1,
              c.dt2_0, c.dt2_1, g.lon.data(), dims, f.q1.data(), f.q2.data(), f.o1.data(),
              f.o2.data(), c.toms_flag, rcl, rcn, &rfl[start], &rv[start], &rd[start]);
        }
        expect_same_bits(v, rv, plat, plon, "value of whole units");
        expect_same_bits(d, rd, plat, plon, "difference of whole units");
        EXPECT_EQ(fl, rfl);

        run(frac1, frac2, v, d, fl);
        ASSERT_TRUE(metoz::interp::force_pixel_path(PixelPath::scalar));
        std::vector<float> sv, sd;
        std::vector<int16_t> sfl;
        run(frac1, frac2, sv, sd, sfl);
        ASSERT_TRUE(metoz::interp::force_pixel_path(GetParam()));
        expect_same_bits(v, sv, plat, plon, "value with fractions");
        expect_same_bits(d, sd, plat, plon, "difference with fractions");
        EXPECT_EQ(fl, sfl);
        // The fractions are kept: on clean fields answers differ from
        // those on whole units.
        size_t apart = 0;
        for (size_t p = 0; p < n; ++p) apart += std::isfinite(v[p]) && v[p] != rv[p] ? 1 : 0;
        if (clean) {
          EXPECT_GT(apart, 0u);
        }
      }
    }
  }
}

// QC-bad points folded into the float values at load (fold_qc, no QC array
// at that time) give the bits that the QC arrays give: at the first time, at
// the second and at both, several fields at once, on every grid and request
// path.
TEST_P(PixelLoopDifferential, FoldedQcHasTheBitsOfTheQcArrays) {
  std::mt19937 rng(20270102);
  const int16_t parms[] = {0, 2, 3, 5};
  for (const Grid &g : grids()) {
    SCOPED_TRACE(g.name);
    const size_t cells = g.lat.size() * g.lon.size();
    std::vector<Fields> kinds, folded;
    for (size_t k = 0; k < std::size(parms); ++k) {
      kinds.push_back(make_fields(cells, rng));
      Fields f = kinds.back();
      metoz::interp::fold_qc(metoz::parameter_of(parms[k]), f.f1, f.q1);
      metoz::interp::fold_qc(metoz::parameter_of(parms[k]), f.f2, f.q2);
      folded.push_back(std::move(f));
    }
    std::vector<float> plat, plon;
    paired_pixels(g, rng, &plat, &plon);
    const size_t n = plat.size();
    for (const Case &c : kCases) {
      if (c.clim_flag == 1) continue;
      SCOPED_TRACE(c.name);
      metoz::interp::PixelLoopSetting setting;
      setting.daily_maps = c.toms_flag == 0;
      setting.dt1_0 = c.dt1_0;
      setting.dt1_1 = c.dt1_1;
      setting.dt2_0 = c.dt2_0;
      setting.dt2_1 = c.dt2_1;
      // which: bit 0 folds the first time, bit 1 the second.
      const auto run = [&](int which, std::vector<std::vector<float>> &v,
                           std::vector<std::vector<float>> &d,
                           std::vector<std::vector<int16_t>> &fl) {
        v.assign(std::size(parms), std::vector<float>(n));
        d = v;
        fl.assign(std::size(parms), std::vector<int16_t>(n));
        std::vector<metoz::interp::FieldView> views;
        for (size_t k = 0; k < std::size(parms); ++k) {
          const Fields &a = (which & 1) != 0 ? folded[k] : kinds[k];
          const Fields &b = (which & 2) != 0 ? folded[k] : kinds[k];
          views.push_back({metoz::parameter_of(parms[k]),
                           a.f1.data(),
                           b.f2.data(),
                           (which & 1) != 0 ? nullptr : a.q1.data(),
                           (which & 2) != 0 ? nullptr : b.q2.data(),
                           {fl[k], v[k], d[k]}});
        }
        metoz::interp::CellRecord cell{};
        metoz::interp::interpolate_fields(setting, g.lat, g.lon, plat, plon, views, &cell);
      };
      std::vector<std::vector<float>> v, d, fv, fd;
      std::vector<std::vector<int16_t>> fl, ffl;
      run(0, v, d, fl);
      for (const int which : {1, 2, 3}) {
        SCOPED_TRACE("folded " + std::to_string(which));
        run(which, fv, fd, ffl);
        for (size_t k = 0; k < std::size(parms); ++k) {
          expect_same_bits(fv[k], v[k], plat, plon, "value");
          expect_same_bits(fd[k], d[k], plat, plon, "difference");
          EXPECT_EQ(ffl[k], fl[k]);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, PixelLoopDifferential,
                         testing::Values(PixelPath::scalar, PixelPath::sse2, PixelPath::avx2),
                         [](const testing::TestParamInfo<PixelPath> &path) {
                           switch (path.param) {
                             case PixelPath::scalar:
                               return "scalar";
                             case PixelPath::sse2:
                               return "sse2";
                             case PixelPath::avx2:
                               return "avx2";
                             default:
                               return "automatic";
                           }
                         });

}  // namespace

// The pixel loop on one granule over the two layouts of a global grid, from
// -180 and from 0, beside the floor (bound.hpp) and with six fields in one
// call against six calls, all interleaved in the same rounds.
//
//   metoz_layout_bench [rounds]   (default 7)
//
// The grid is 0.5 degree (361 x 720, 90N..90S), float fields with QC arrays
// (one point in a thousand marked bad), the granule's 2030 x 1354 pixels
// (scene.hpp) with near-real-time offsets varying with longitude; the same
// grid from -180 again with its QC-bad points folded into the values
// (fold_qc), as the context loads float grids.  Each
// round runs every side once in the same order; the figure of a side is its
// median over the rounds, in ns per pixel.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bound.hpp"
#include "metoz.h"
#include "numerics/lanes.hpp"
#include "numerics/pixel_loop.hpp"
#include "scene.hpp"

namespace {

constexpr int32_t kLat = 361, kLon = 720;
constexpr int kFields = 6;

struct Layout {
  std::vector<float> lat, lon;
  std::vector<std::vector<float>> f1, f2;  // kFields of each
  std::vector<unsigned char> q1, q2;
  bool folded = false;  // QC-bad points folded into the values, no QC arrays
};

Layout layout(float west) {
  Layout g;
  for (int32_t j = 0; j < kLat; ++j) g.lat.push_back(90.0f - 0.5f * static_cast<float>(j));
  for (int32_t i = 0; i < kLon; ++i) g.lon.push_back(west + 0.5f * static_cast<float>(i));
  const size_t n = static_cast<size_t>(kLat) * kLon;
  g.q1.assign(n, 0);
  g.q2.assign(n, 0);
  for (size_t k = 0; k < n; k += 997) g.q1[k] = METOZ_QC_BAD;
  for (size_t k = 500; k < n; k += 991) g.q2[k] = METOZ_QC_BAD;
  for (int f = 0; f < kFields; ++f) {
    std::vector<float> a(n), b(n);
    for (int32_t j = 0; j < kLat; ++j) {
      for (int32_t i = 0; i < kLon; ++i) {
        // The same field at the same geographic point in both layouts.
        float l = g.lon[static_cast<size_t>(i)];
        if (l >= 180.0f) l -= 360.0f;
        const size_t k = static_cast<size_t>(j) * kLon + static_cast<size_t>(i);
        a[k] = 960.0f + 0.3f * static_cast<float>(j % 91) + 0.1f * l + static_cast<float>(f);
        b[k] = a[k] + 2.0f - 0.01f * l;
      }
    }
    g.f1.push_back(std::move(a));
    g.f2.push_back(std::move(b));
  }
  return g;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const Layout from_180 = layout(-180.0f), from_0 = layout(0.0f);
  Layout folded = from_180;
  folded.folded = true;
  for (int f = 0; f < kFields; ++f) {
    const auto k = static_cast<size_t>(f);
    metoz::interp::fold_qc(metoz::Parameter::press, folded.f1[k], folded.q1);
    metoz::interp::fold_qc(metoz::Parameter::press, folded.f2[k], folded.q2);
  }
  const size_t npix = static_cast<size_t>(bench::kLines) * bench::kPixels;
  std::vector<float> plat(npix), plon(npix);
  for (int l = 0; l < bench::kLines; ++l)
    bench::scan_line(l, &plat[static_cast<size_t>(l) * bench::kPixels],
                     &plon[static_cast<size_t>(l) * bench::kPixels]);
  std::vector<std::vector<float>> value(kFields, std::vector<float>(npix)),
      diff(kFields, std::vector<float>(npix));
  std::vector<std::vector<int16_t>> flag(kFields, std::vector<int16_t>(npix));
  metoz::interp::PixelLoopSetting setting;
  setting.dt1_0 = -0.125;
  setting.dt1_1 = 1.0 / 360;
  setting.dt2_0 = 0.125;
  setting.dt2_1 = 1.0 / 360;

  const auto fields = [&](const Layout &g, int first, int count) {
    std::vector<metoz::interp::FieldView> v;
    for (int f = first; f < first + count; ++f) {
      const auto k = static_cast<size_t>(f);
      metoz::interp::FieldView fv;
      fv.parameter = metoz::Parameter::press;
      fv.field1 = g.f1[k].data();
      fv.field2 = g.f2[k].data();
      fv.qc1 = g.folded ? nullptr : g.q1.data();
      fv.qc2 = g.folded ? nullptr : g.q2.data();
      fv.out = {flag[k], value[k], diff[k]};
      v.push_back(fv);
    }
    return v;
  };
  const auto loop = [&](const Layout &g, int first, int count) {
    const std::vector<metoz::interp::FieldView> v = fields(g, first, count);
    metoz::interp::CellRecord cell{};
    metoz::interp::interpolate_fields(setting, g.lat, g.lon, plat, plon, v, &cell);
  };
  const bench::RegularGrid floor_grid =
      bench::regular_grid(from_180.lat.data(), kLat, from_180.lon.data(), kLon);

  struct Side {
    const char *name;
    std::function<void()> run;
    double pixels;  // pixel-fields per run
    std::vector<double> ns;
  };
  std::vector<Side> sides;
  sides.push_back({"one field, grid from -180", [&] { loop(from_180, 0, 1); }, 1.0 * npix, {}});
  sides.push_back({"one field, grid from 0", [&] { loop(from_0, 0, 1); }, 1.0 * npix, {}});
  sides.push_back({"floor (bound_space_time), grid from -180",
                   [&] {
                     bench::bound_space_time(floor_grid, from_180.f1[0].data(),
                                             from_180.f2[0].data(), static_cast<int>(npix),
                                             plat.data(), plon.data(), setting.dt1_0, setting.dt1_1,
                                             setting.dt2_0, setting.dt2_1, value[0].data(),
                                             diff[0].data());
                   },
                   1.0 * npix,
                   {}});
  sides.push_back(
      {"six fields in one call, from -180", [&] { loop(from_180, 0, kFields); }, 1.0 * npix, {}});
  sides.push_back({"six calls of one field, from -180",
                   [&] {
                     for (int f = 0; f < kFields; ++f) loop(from_180, f, 1);
                   },
                   1.0 * npix,
                   {}});
  sides.push_back(
      {"six fields in one call, from 0", [&] { loop(from_0, 0, kFields); }, 1.0 * npix, {}});
  sides.push_back({"one field, QC folded, from -180", [&] { loop(folded, 0, 1); }, 1.0 * npix, {}});
  sides.push_back({"six fields in one call, QC folded, from -180",
                   [&] { loop(folded, 0, kFields); },
                   1.0 * npix,
                   {}});
  sides.push_back({"six calls of one field, QC folded, from -180",
                   [&] {
                     for (int f = 0; f < kFields; ++f) loop(folded, f, 1);
                   },
                   1.0 * npix,
                   {}});

  for (Side &s : sides) s.run();  // warm
  for (int r = 0; r < rounds; ++r) {
    for (Side &s : sides) {
      const auto t0 = std::chrono::steady_clock::now();
      s.run();
      const auto t1 = std::chrono::steady_clock::now();
      s.ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / s.pixels);
    }
  }
  const char *path = metoz::interp::pixel_path() == metoz::interp::PixelPath::avx2   ? "avx2"
                     : metoz::interp::pixel_path() == metoz::interp::PixelPath::sse2 ? "sse2"
                                                                                     : "scalar";
  std::printf("== layouts: granule %zu pixels, 0.5 degree grid, path %s, %d rounds ==\n", npix,
              path, rounds);
  for (const Side &s : sides) std::printf("  %-44s %7.2f ns/px\n", s.name, median(s.ns));
  std::printf("  ratio from 0 / from -180 (one field):      %.3f\n",
              median(sides[1].ns) / median(sides[0].ns));
  std::printf("  ratio one field / floor:                   %.3f\n",
              median(sides[0].ns) / median(sides[2].ns));
  std::printf("  ratio six in one call / six calls:         %.3f\n",
              median(sides[3].ns) / median(sides[4].ns));
  std::printf("  ratio one field QC folded / floor:         %.3f\n",
              median(sides[6].ns) / median(sides[2].ns));
  std::printf("  ratio six in one call / six calls, QC folded: %.3f\n",
              median(sides[7].ns) / median(sides[8].ns));
  return 0;
}

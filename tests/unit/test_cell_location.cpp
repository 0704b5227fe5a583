// The pixel loop: finding each pixel's grid cell, gathering its corners and
// time offsets, and storing the interpolated results.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "metoz.h"

namespace {

struct Grid {
  std::vector<float> lat, lon;
  std::vector<float> f1, f2;    // float fields (every parameter but ozone)
  std::vector<int16_t> o1, o2;  // ozone fields
  std::vector<unsigned char> qc1, qc2;
  int32_t dims[2] = {0, 0};

  void set_rows(std::vector<float> rows) {
    lat = std::move(rows);
    dims[0] = static_cast<int32_t>(lat.size());
  }
  size_t at(int j, int i) const { return static_cast<size_t>(j) * lon.size() + i; }
};

// Rows 60, 50, ..., 0 and columns 10, 11, ..., 50: a regional grid, not
// global.  The first float field is bilinear in the indices and not symmetric,
// so bilinear interpolation reproduces it at the pixel only when every corner
// comes from the right grid point.
Grid regional_grid() {
  Grid g;
  for (int j = 0; j < 7; ++j) g.lat.push_back(60.0f - 10.0f * static_cast<float>(j));
  for (int i = 0; i <= 40; ++i) g.lon.push_back(10.0f + static_cast<float>(i));
  for (int j = 0; j < 7; ++j) {
    for (int i = 0; i <= 40; ++i) {
      g.f1.push_back(900.0f + 10.0f * static_cast<float>(j) + 0.5f * static_cast<float>(i) +
                     0.25f * static_cast<float>(i) * static_cast<float>(j));
      g.f2.push_back(1000.0f - 5.0f * static_cast<float>(j) + 0.25f * static_cast<float>(i));
      g.o1.push_back(static_cast<int16_t>(200 + 10 * j + i));
      g.o2.push_back(static_cast<int16_t>(300 - 5 * j + 2 * i));
    }
  }
  g.qc1.assign(g.f1.size(), 0);
  g.qc2.assign(g.f1.size(), 0);
  g.dims[0] = 7;
  g.dims[1] = 41;
  return g;
}

// A global quarter-degree grid, columns -180 to 179.75, rows 0.5, 0.25, 0.
Grid global_grid() {
  Grid g;
  for (int j = 0; j < 3; ++j) g.lat.push_back(0.5f - 0.25f * static_cast<float>(j));
  for (int i = 0; i < 1440; ++i) g.lon.push_back(-180.0f + 0.25f * static_cast<float>(i));
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 1440; ++i) {
      g.f1.push_back(900.0f + 10.0f * static_cast<float>(j) + 0.0625f * static_cast<float>(i));
      g.f2.push_back(1000.0f - 10.0f * static_cast<float>(j) - 0.0625f * static_cast<float>(i));
    }
  }
  g.qc1.assign(g.f1.size(), 0);
  g.qc2.assign(g.f1.size(), 0);
  g.dims[0] = 3;
  g.dims[1] = 1440;
  return g;
}

// Rows 1 and 0, columns 0, 1, ..., ncol - 1 by one degree: global for 360
// columns, one column short of it for 359.
Grid degree_grid(int ncol) {
  Grid g;
  g.lat = {1.0f, 0.0f};
  for (int i = 0; i < ncol; ++i) g.lon.push_back(static_cast<float>(i));
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < ncol; ++i)
      g.f1.push_back(900.0f + 0.25f * static_cast<float>(i) + static_cast<float>(j));
  g.f2 = g.f1;
  g.qc1.assign(g.f1.size(), 0);
  g.qc2.assign(g.f1.size(), 0);
  g.dims[0] = 2;
  g.dims[1] = ncol;
  return g;
}

struct Request {
  int16_t clim = 0;
  int16_t parm = METOZ_PRESS;
  double dt1[2] = {0, 0};
  double dt2[2] = {0, 0};
  int32_t toms = -1;
};

struct Located {
  float cell_lat[4];
  float cell_lon[4];
  float value = -555.0f;
  float diff = -555.0f;
  int16_t flag = -9;
};

// One pixel; on the climatology path the second field is passed as a null
// pointer, since it must not be read.
Located locate(const Grid &g, const Request &rq, float lat, float lon) {
  Located r;
  const bool oz = rq.parm == METOZ_OZONE;
  const void *p1 =
      oz ? static_cast<const void *>(g.o1.data()) : static_cast<const void *>(g.f1.data());
  const void *p2 = rq.clim == 1 ? nullptr
                   : oz         ? static_cast<const void *>(g.o2.data())
                                : static_cast<const void *>(g.f2.data());
  extract_data_pts(rq.clim, rq.parm, 1, &lat, &lon, g.lat.data(), rq.dt1[0], rq.dt1[1], rq.dt2[0],
                   rq.dt2[1], g.lon.data(), g.dims, g.qc1.data(), g.qc2.data(), p1, p2, rq.toms,
                   r.cell_lat, r.cell_lon, &r.flag, &r.value, &r.diff);
  return r;
}

void expect_corners(const float (&got)[4], const float (&want)[4], const char *what) {
  for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k], want[k]) << what << " of corner " << k + 1;
}

// ---- Rows ---------------------------------------------------------------

struct RowCase {
  const char *name;
  std::vector<float> rows;
  float lat;
  float cell_lat[4];
  float value;  // space only, at longitude 20.5
};

const std::vector<float> kRows = {60, 50, 40, 30, 20, 10, 0};

// clang-format off
const RowCase kRowCases[] = {
    {"between_rows", kRows, 45, {50, 40, 40, 50}, 924.1875f},
    {"on_interior_row_uses_it_and_the_next", kRows, 50, {50, 40, 40, 50}, 917.875f},
    {"on_first_row", kRows, 60, {60, 50, 50, 60}, 905.25f},
    {"on_row_before_last", kRows, 10, {10, 0, 0, 10}, 968.375f},
    {"on_last_row_uses_last_two", kRows, 0, {10, 0, 0, 10}, 981.0f},
    // Outside the rows both latitude corners sit on one row: the first one for
    // a positive latitude, the last one otherwise, whichever edge is nearer.
    {"north_of_grid_uses_first_row", kRows, 70, {60, 60, 60, 60}, 905.25f},
    {"south_of_grid_uses_last_row", kRows, -5, {0, 0, 0, 0}, 981.0f},
    {"negative_north_of_southern_grid_uses_last_row", {-10, -20, -30, -40, -50, -60}, -5, {-60, -60, -60, -60}, 968.375f},
    {"zero_north_of_southern_grid_uses_last_row", {-10, -20, -30, -40, -50, -60}, 0, {-60, -60, -60, -60}, 968.375f},
    {"positive_south_of_northern_grid_uses_first_row", {60, 50, 40, 30, 20, 10}, 5, {60, 60, 60, 60}, 905.25f},
};
// clang-format on

TEST(ExtractDataPts, RowSearch) {
  for (const auto &c : kRowCases) {
    SCOPED_TRACE(c.name);
    Grid g = regional_grid();
    g.set_rows(c.rows);
    const Located r = locate(g, Request{}, c.lat, 20.5f);
    expect_corners(r.cell_lat, c.cell_lat, "latitude");
    const float lon[4] = {21, 21, 20, 20};
    expect_corners(r.cell_lon, lon, "longitude");
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.diff, 0.0f);
    EXPECT_EQ(r.flag, 0);
  }
}

// Every pair of rows of a 721-row quarter-degree grid, with the pixel on the
// northern row and between the two.
TEST(ExtractDataPts, RowSearchOverAFullGrid) {
  Grid g;
  for (int j = 0; j < 721; ++j) g.lat.push_back(90.0f - 0.25f * static_cast<float>(j));
  g.lon = {0.0f, 1.0f};
  g.f1.assign(721 * 2, 1000.0f);
  g.f2 = g.f1;
  g.qc1.assign(g.f1.size(), 0);
  g.qc2 = g.qc1;
  g.dims[0] = 721;
  g.dims[1] = 2;
  for (int k = 0; k < 720; ++k) {
    for (float lat : {g.lat[k], g.lat[k] - 0.125f}) {
      const Located r = locate(g, Request{}, lat, 0.5f);
      const float want[4] = {g.lat[k], g.lat[k + 1], g.lat[k + 1], g.lat[k]};
      SCOPED_TRACE(testing::Message() << "row " << k << " latitude " << lat);
      expect_corners(r.cell_lat, want, "latitude");
    }
  }
}

// ---- Columns ------------------------------------------------------------

struct ColumnCase {
  const char *name;
  float lon;
  float cell_lon[4];
  float value;  // space only, at latitude 45
};

const ColumnCase kColumnCases[] = {
    {"between_columns", 20.5f, {21, 21, 20, 20}, 924.1875f},
    {"on_interior_column", 20, {21, 21, 20, 20}, 923.75f},
    {"on_first_column", 10, {11, 11, 10, 10}, 915.0f},
    {"on_last_column_uses_last_two", 50, {50, 50, 49, 49}, 950.0f},
    // Off a regional grid the two nearest columns extrapolate, unshifted.
    {"west_of_regional_grid_extrapolates", 5, {11, 11, 10, 10}, 910.625f},
    {"east_of_regional_grid_extrapolates", 55, {49, 49, 50, 50}, 954.375f},
};

TEST(ExtractDataPts, ColumnSearchOnARegionalGrid) {
  const Grid g = regional_grid();
  for (const auto &c : kColumnCases) {
    SCOPED_TRACE(c.name);
    const Located r = locate(g, Request{}, 45, c.lon);
    const float lat[4] = {50, 40, 40, 50};
    expect_corners(r.cell_lat, lat, "latitude");
    expect_corners(r.cell_lon, c.cell_lon, "longitude");
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.flag, 0);
  }
}

// Every pair of columns of a 1441-column grid from -180 to 180 (not global),
// with the pixel on the western column and between the two.
TEST(ExtractDataPts, ColumnSearchOverAFullGrid) {
  Grid g;
  g.lat = {1.0f, 0.0f};
  for (int i = 0; i < 1441; ++i) g.lon.push_back(-180.0f + 0.25f * static_cast<float>(i));
  g.f1.assign(2 * 1441, 1000.0f);
  g.f2 = g.f1;
  g.qc1.assign(g.f1.size(), 0);
  g.qc2 = g.qc1;
  g.dims[0] = 2;
  g.dims[1] = 1441;
  for (int k = 0; k < 1440; ++k) {
    for (float lon : {g.lon[k], g.lon[k] + 0.125f}) {
      const Located r = locate(g, Request{}, 0.5f, lon);
      const float want[4] = {g.lon[k + 1], g.lon[k + 1], g.lon[k], g.lon[k]};
      SCOPED_TRACE(testing::Message() << "column " << k << " longitude " << lon);
      expect_corners(r.cell_lon, want, "longitude");
    }
  }
}

// ---- Wrapped cells and the dateline ----------------------------------------

enum class GridKind { kRegional, kGlobal, kDegree360, kDegree359 };

Grid make(GridKind k) {
  switch (k) {
    case GridKind::kRegional:
      return regional_grid();
    case GridKind::kGlobal:
      return global_grid();
    case GridKind::kDegree360:
      return degree_grid(360);
    case GridKind::kDegree359:
      return degree_grid(359);
  }
  return Grid{};
}

struct WrapCase {
  const char *name;
  GridKind grid;
  int16_t clim;
  int16_t parm;
  int32_t toms;
  float lat, lon;
  float cell_lon[4];
  float value;  // space only
};

// clang-format off
const WrapCase kWrapCases[] = {
    // Global grid: columns 1439 and 0, shifted to the pixel's side.
    {"global_east_edge", GridKind::kGlobal, 0, METOZ_PRESS, -1, 0.3f, 179.9f, {180, 180, 179.75f, 179.75f}, 0x1.d7fd14p+9f},
    {"global_west_edge", GridKind::kGlobal, 0, METOZ_PRESS, -1, 0.3f, -180.1f, {-180, -180, -180.25f, -180.25f}, 0x1.d7fd14p+9f},
    {"global_at_180_takes_column_0", GridKind::kGlobal, 0, METOZ_PRESS, -1, 0.3f, 180, {180, 180, 179.75f, 179.75f}, 908.0f},
    {"global_on_last_column_is_inside", GridKind::kGlobal, 0, METOZ_PRESS, -1, 0.3f, 179.75f, {179.75f, 179.75f, 179.5f, 179.5f}, 997.9375f},
    {"global_on_first_column_is_inside", GridKind::kGlobal, 0, METOZ_PRESS, -1, 0.3f, -180, {-179.75f, -179.75f, -180, -180}, 908.0f},
    {"global_climatology_wraps_too", GridKind::kGlobal, 1, METOZ_PRESS, -1, 0.3f, 179.9f, {180, 180, 179.75f, 179.75f}, 0x1.d7fd14p+9f},
    // A corner longitude of exactly 0 is not shifted.
    {"zero_column_left_alone", GridKind::kDegree360, 0, METOZ_PRESS, -1, 0.5f, 359.5f, {0, 0, 359, 359}, 945.375f},
    {"one_column_short_of_global_extrapolates", GridKind::kDegree359, 0, METOZ_PRESS, -1, 0.5f, 359.5f, {357, 357, 358, 358}, 990.375f},
    // TOMS files wrap even a regional grid; ozone then takes every corner
    // from one edge column: the first for a negative longitude, else the last.
    {"toms_ozone_east_takes_last_column", GridKind::kRegional, 0, METOZ_OZONE, 0, 45, 55, {10, 10, 50, 50}, 255.0f},
    {"toms_ozone_west_positive_takes_last_column", GridKind::kRegional, 0, METOZ_OZONE, 0, 45, 5, {10, 10, 50, 50}, 255.0f},
    {"toms_ozone_negative_takes_first_column", GridKind::kRegional, 0, METOZ_OZONE, 0, 45, -5, {-350, -350, -310, -310}, 215.0f},
    // Without ozone the wrapped cell interpolates between its two columns.
    {"toms_flag_wraps_other_parameters", GridKind::kRegional, 0, METOZ_PRESS, 0, 45, 55, {10, 10, 50, 50}, 954.375f},
};
// clang-format on

TEST(ExtractDataPts, WrappedCells) {
  for (const auto &c : kWrapCases) {
    SCOPED_TRACE(c.name);
    const Grid g = make(c.grid);
    Request rq;
    rq.clim = c.clim;
    rq.parm = c.parm;
    rq.toms = c.toms;
    const Located r = locate(g, rq, c.lat, c.lon);
    expect_corners(r.cell_lon, c.cell_lon, "longitude");
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.flag, 0);
  }
}

// ---- Corner values, QC bytes and time offsets ------------------------------

// Offsets 0.25 and 0.75 days weigh the first field 0.75 and the second 0.25.
TEST(ExtractDataPts, OrdinaryOffsetsBlendBothFields) {
  const Grid g = regional_grid();
  Request rq;
  rq.dt1[0] = 0.25;
  rq.dt2[0] = 0.75;
  {
    SCOPED_TRACE("float field");
    // 0.75 * 924.1875 + 0.25 * 995.125
    const Located r = locate(g, rq, 45, 20.5f);
    EXPECT_EQ(r.value, 941.921875f);
    EXPECT_EQ(r.diff, 70.9375f);
    EXPECT_EQ(r.flag, 0);
  }
  {
    SCOPED_TRACE("ozone field read as 16-bit integers");
    rq.parm = METOZ_OZONE;
    // 0.75 * 225.5 + 0.25 * 313.5
    const Located r = locate(g, rq, 45, 20.5f);
    EXPECT_EQ(r.value, 247.5f);
    EXPECT_EQ(r.diff, 88.0f);
    EXPECT_EQ(r.flag, 0);
  }
}

TEST(ExtractDataPts, EveryPixelInOrderAndNothingBeyond) {
  const Grid g = regional_grid();
  const float lat[3] = {45, 33.3f, 12.5f};
  const float lon[3] = {20.5f, 12.7f, 48.25f};
  float value[4] = {-555, -555, -555, -555}, diff[4] = {-555, -555, -555, -555};
  int16_t flag[4] = {-9, -9, -9, -9};
  float cell_lat[4], cell_lon[4];
  extract_data_pts(0, METOZ_PRESS, 3, lat, lon, g.lat.data(), 0.25, 0, 0.75, 0, g.lon.data(),
                   g.dims, g.qc1.data(), g.qc2.data(), g.f1.data(), g.f2.data(), -1, cell_lat,
                   cell_lon, flag, value, diff);
  const float want_value[3] = {941.921875f, 0x1.d81c38p+9f, 0x1.f6be8p+9f};
  const float want_diff[3] = {70.9375f, 0x1.cbc84p+5f, 26.234375f};
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(value[p], want_value[p]);
    EXPECT_EQ(diff[p], want_diff[p]);
    EXPECT_EQ(flag[p], 0);
  }
  EXPECT_EQ(value[3], -555.0f);
  EXPECT_EQ(diff[3], -555.0f);
  EXPECT_EQ(flag[3], -9);
  // The cell record holds the last pixel's cell.
  const float want_lat[4] = {20, 10, 10, 20}, want_lon[4] = {49, 49, 48, 48};
  expect_corners(cell_lat, want_lat, "latitude");
  expect_corners(cell_lon, want_lon, "longitude");
}

// A bad QC byte at one grid point marks exactly the corner taken from it.
TEST(ExtractDataPts, QcBytesComeFromEachCornersGridPoint) {
  const struct {
    const char *name;
    int row, col;
    float value;
  } cases[] = {
      // Pixel (45, 20.5): rows 1 and 2, columns 10 and 11.
      {"corner_1_north_east", 1, 11, 925.6875f},
      {"corner_3_south_west", 2, 10, 922.75f},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Grid g = regional_grid();
    g.qc1[g.at(c.row, c.col)] = METOZ_QC_BAD;
    const Located r = locate(g, Request{}, 45, 20.5f);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.flag, 0);
  }
}

TEST(ExtractDataPts, AllCornersBadRaisesTheFlag) {
  Grid g = regional_grid();
  g.qc1.assign(g.qc1.size(), METOZ_QC_BAD);
  g.qc2.assign(g.qc2.size(), METOZ_QC_BAD);
  Request rq;
  rq.dt1[0] = 0.3;
  rq.dt2[0] = 0.7;
  const Located r = locate(g, rq, 45, 20.5f);
  EXPECT_EQ(r.value, 1013.0f);
  EXPECT_EQ(r.diff, 0.0f);
  EXPECT_EQ(r.flag, 1);
}

// The climatology path reads neither the QC arrays nor the second field: every
// QC byte here says bad and the second field is a null pointer.
TEST(ExtractDataPts, ClimatologyIgnoresQcAndTheSecondField) {
  Grid g = regional_grid();
  g.qc1.assign(g.qc1.size(), METOZ_QC_BAD);
  g.qc2.assign(g.qc2.size(), METOZ_QC_BAD);
  Request rq;
  rq.clim = 1;
  rq.dt1[0] = 0.3;
  rq.dt2[0] = 0.7;
  {
    SCOPED_TRACE("float field");
    const Located r = locate(g, rq, 45, 20.5f);
    EXPECT_EQ(r.value, 924.1875f);
    EXPECT_EQ(r.diff, 0.0f);
    EXPECT_EQ(r.flag, 0);
  }
  {
    SCOPED_TRACE("ozone field");
    rq.parm = METOZ_OZONE;
    const Located r = locate(g, rq, 45, 20.5f);
    EXPECT_EQ(r.value, 225.5f);
    EXPECT_EQ(r.diff, 0.0f);
    EXPECT_EQ(r.flag, 0);
  }
}

// TOMS offsets vary with longitude: -0.1 + 0.001 * lon and 0.9 + 0.001 * lon
// days, taken by magnitude.
TEST(ExtractDataPts, TomsOffsetsFollowLongitude) {
  const Grid g = regional_grid();
  Request rq;
  rq.parm = METOZ_OZONE;
  rq.toms = 0;
  rq.dt1[0] = -0.1;
  rq.dt1[1] = 0.001;
  rq.dt2[0] = 0.9;
  rq.dt2[1] = 0.001;
  {
    SCOPED_TRACE("inside, longitude 50: offsets 0.05 and 0.95");
    // 0.95 * 255 + 0.05 * 372.5
    const Located r = locate(g, rq, 45, 50);
    EXPECT_EQ(r.value, 260.875f);
    EXPECT_EQ(r.diff, 117.5f);
    EXPECT_EQ(r.flag, 0);
  }
  {
    SCOPED_TRACE(
        "wrapped, longitude 55: both fields from the last column, offsets 0.045 and 0.955");
    const Located r = locate(g, rq, 45, 55);
    EXPECT_EQ(r.value, 0x1.04499ap+8f);  // 260.287506
    EXPECT_EQ(r.diff, 117.5f);
    EXPECT_EQ(r.flag, 0);
  }
}

// On a wrapped TOMS ozone cell the QC bytes come from the edge column as well:
// marking the last column bad at the pixel's two rows leaves the first field
// with no good corner, so it falls back on the default 360.
TEST(ExtractDataPts, TomsEdgeColumnSuppliesQcBytes) {
  Grid g = regional_grid();
  g.qc1[g.at(1, 40)] = METOZ_QC_BAD;
  g.qc1[g.at(2, 40)] = METOZ_QC_BAD;
  Request rq;
  rq.parm = METOZ_OZONE;
  rq.toms = 0;
  rq.dt1[0] = -0.1;
  rq.dt1[1] = 0.001;
  rq.dt2[0] = 0.9;
  rq.dt2[1] = 0.001;
  // 0.955 * 360 + 0.045 * 372.5
  const Located r = locate(g, rq, 45, 55);
  EXPECT_EQ(r.value, 360.5625f);
  EXPECT_EQ(r.diff, 12.5f);
  EXPECT_EQ(r.flag, 1);
}

TEST(ExtractDataPts, NoPixelsWritesNothing) {
  const Grid g = regional_grid();
  const float lat = 45, lon = 20.5f;
  for (int16_t npix : {int16_t(0), int16_t(-1)}) {
    SCOPED_TRACE(npix);
    float cell_lat[4] = {-1, -1, -1, -1}, cell_lon[4] = {-1, -1, -1, -1};
    float value = -555, diff = -555;
    int16_t flag = -9;
    extract_data_pts(0, METOZ_PRESS, npix, &lat, &lon, g.lat.data(), 0.25, 0, 0.75, 0, g.lon.data(),
                     g.dims, g.qc1.data(), g.qc2.data(), g.f1.data(), g.f2.data(), -1, cell_lat,
                     cell_lon, &flag, &value, &diff);
    const float untouched[4] = {-1, -1, -1, -1};
    expect_corners(cell_lat, untouched, "latitude");
    expect_corners(cell_lon, untouched, "longitude");
    EXPECT_EQ(value, -555.0f);
    EXPECT_EQ(diff, -555.0f);
    EXPECT_EQ(flag, -9);
  }
}

// ---- The edges: far longitudes, impossible positions, NaN nodes ---------------

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Daily ozone maps on the 1 x 1.25 degree grid: columns -179.375 to 179.375
// (global), rows 1.5, 0.5, -0.5; values that change with row and column.
Grid ozone_map_grid() {
  Grid g;
  g.lat = {1.5f, 0.5f, -0.5f};
  for (int i = 0; i < 288; ++i) g.lon.push_back(-179.375f + 1.25f * static_cast<float>(i));
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 288; ++i) {
      g.o1.push_back(static_cast<int16_t>(200 + 7 * j + i));
      g.o2.push_back(static_cast<int16_t>(500 - 3 * j - i));
      g.f1.push_back(900.0f + 10.0f * static_cast<float>(j) + 0.5f * static_cast<float>(i));
      g.f2.push_back(1000.0f - 5.0f * static_cast<float>(j) - 0.25f * static_cast<float>(i));
    }
  }
  g.qc1.assign(g.o1.size(), 0);
  g.qc2.assign(g.o1.size(), 0);
  g.dims[0] = 3;
  g.dims[1] = 288;
  return g;
}

enum class EdgeGrid { kGlobal, kDegree360, kOzoneMaps, kRegional };

Grid make(EdgeGrid k) {
  switch (k) {
    case EdgeGrid::kGlobal:
      return global_grid();
    case EdgeGrid::kDegree360:
      return degree_grid(360);
    case EdgeGrid::kOzoneMaps:
      return ozone_map_grid();
    case EdgeGrid::kRegional:
      return regional_grid();
  }
  return Grid{};
}

// The paths a pixel is answered on.
enum class EdgePath { kClimatology, kNearRealTime, kDailyMaps };

Request edge_request(EdgePath path, int16_t parm) {
  Request rq;
  rq.parm = parm;
  switch (path) {
    case EdgePath::kClimatology:
      rq.clim = 1;
      break;
    case EdgePath::kNearRealTime:
      rq.dt1[0] = 0.25;
      rq.dt2[0] = 0.75;
      break;
    case EdgePath::kDailyMaps:
      // Offsets -0.1 + lon / 360 and 0.9 + lon / 360 days.
      rq.toms = 0;
      rq.dt1[0] = -0.1;
      rq.dt1[1] = 1.0 / 360;
      rq.dt2[0] = 0.9;
      rq.dt2[1] = 1.0 / 360;
      break;
  }
  return rq;
}

std::string path_name(EdgePath p) {
  return p == EdgePath::kClimatology    ? "climatology"
         : p == EdgePath::kNearRealTime ? "near-real-time"
                                        : "daily maps";
}

uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

void expect_same_answer(const Located &got, const Located &want) {
  EXPECT_EQ(bits(got.value), bits(want.value)) << got.value << " against " << want.value;
  EXPECT_EQ(bits(got.diff), bits(want.diff)) << got.diff << " against " << want.diff;
  EXPECT_EQ(got.flag, want.flag);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(bits(got.cell_lat[k]), bits(want.cell_lat[k])) << "latitude of corner " << k + 1;
    EXPECT_EQ(bits(got.cell_lon[k]), bits(want.cell_lon[k])) << "longitude of corner " << k + 1;
  }
}

enum Paths : unsigned { kAll = 7, kNotDailyMaps = 3, kDailyMapsOnly = 4 };

struct FarCase {
  const char *name;
  EdgeGrid grid;
  float lon;
  float equivalent;  // a whole number of turns away, placed by the search
  unsigned paths = kAll;
};

// The wrap cell of the quarter-degree grid runs from -180.25 to 180, that of
// the degree grid from -1 to 360; the daily maps join at the dateline, so
// their wrap cell counts only from -180 to 180.
// clang-format off
const FarCase kFarCases[] = {
    {"360_as_0", EdgeGrid::kGlobal, 360.0f, 0.0f},
    {"200_as_minus_160", EdgeGrid::kGlobal, 200.0f, -160.0f},
    {"539.5_as_179.5", EdgeGrid::kGlobal, 539.5f, 179.5f},
    {"minus_725_as_minus_5", EdgeGrid::kGlobal, -725.0f, -5.0f},
    {"minus_180.3_beyond_the_wrap_cell", EdgeGrid::kGlobal, -180.3f, -180.3f + 360.0f},
    {"just_west_of_the_wrap_cell", EdgeGrid::kGlobal, std::nextafter(-180.25f, -kInf), std::nextafter(-180.25f, -kInf) + 360.0f},
    {"just_east_of_the_wrap_cell", EdgeGrid::kGlobal, std::nextafter(180.0f, kInf), std::nextafter(180.0f, kInf) - 360.0f},
    {"539.9_into_the_wrap_cell", EdgeGrid::kGlobal, 539.9f, 539.9f - 360.0f},
    {"minus_540.1_into_the_wrap_cell", EdgeGrid::kGlobal, -540.1f, -540.1f + 360.0f, kNotDailyMaps},
    {"maps_minus_540.1_east_of_the_dateline", EdgeGrid::kGlobal, -540.1f, -540.1f + 720.0f, kDailyMapsOnly},
    // Spaced by a quarter degree, as finely as the grid's columns.
    {"four_million_as_40", EdgeGrid::kGlobal, 4.0e6f, 40.0f},
    {"degree_grid_minus_90_as_270", EdgeGrid::kDegree360, -90.0f, 270.0f},
    {"degree_grid_720.5_as_0.5", EdgeGrid::kDegree360, 720.5f, 0.5f},
    {"degree_grid_just_west_of_the_wrap_cell", EdgeGrid::kDegree360, -1.25f, 358.75f},
    {"degree_grid_just_east_of_the_wrap_cell", EdgeGrid::kDegree360, 360.25f, 0.25f},
    {"maps_360_as_0", EdgeGrid::kOzoneMaps, 360.0f, 0.0f},
    {"maps_200_as_minus_160", EdgeGrid::kOzoneMaps, 200.0f, -160.0f},
    {"maps_539.5_as_179.5", EdgeGrid::kOzoneMaps, 539.5f, 179.5f},
    {"maps_minus_725_as_minus_5", EdgeGrid::kOzoneMaps, -725.0f, -5.0f},
    // Beyond the dateline but inside the wrap cell: moved for daily maps only.
    {"maps_180.5_as_minus_179.5", EdgeGrid::kOzoneMaps, 180.5f, -179.5f, kDailyMapsOnly},
    {"maps_minus_180.3_as_179.7", EdgeGrid::kOzoneMaps, -180.3f, -180.3f + 360.0f, kDailyMapsOnly},
    {"maps_just_east_of_the_dateline", EdgeGrid::kOzoneMaps, std::nextafter(180.0f, kInf), std::nextafter(180.0f, kInf) - 360.0f, kDailyMapsOnly},
    {"maps_grid_560_as_200_as_minus_160", EdgeGrid::kOzoneMaps, 560.0f, -160.0f},
    {"regional_370_as_10", EdgeGrid::kRegional, 370.0f, 10.0f},
    {"regional_410_as_50", EdgeGrid::kRegional, 410.0f, 50.0f},
    {"regional_minus_330_as_30", EdgeGrid::kRegional, -330.0f, 30.0f},
    {"regional_1090.5_as_10.5", EdgeGrid::kRegional, 1090.5f, 10.5f},
};
// clang-format on

// A longitude that the search would not place is answered as its equivalent
// a whole number of turns away: value, difference, flag and the cell record
// bit for bit, on every path (the daily maps take their offsets at the
// equivalent), for every parameter kind.
TEST(ExtractDataPtsEdges, FarLongitudesAnswerAsTheirEquivalents) {
  for (const auto &c : kFarCases) {
    SCOPED_TRACE(c.name);
    // The table's equivalents are exact.
    const double turns = (static_cast<double>(c.lon) - c.equivalent) / 360.0;
    ASSERT_EQ(turns, std::round(turns));
    ASSERT_NE(c.lon, c.equivalent);
    const Grid g = make(c.grid);
    for (EdgePath path : {EdgePath::kClimatology, EdgePath::kNearRealTime, EdgePath::kDailyMaps}) {
      if (!((c.paths >> static_cast<int>(path)) & 1u)) continue;
      for (int16_t parm : {int16_t(METOZ_PRESS), int16_t(METOZ_OZONE)}) {
        SCOPED_TRACE(path_name(path) + ", parameter " + std::to_string(parm));
        if (parm == METOZ_OZONE && g.o1.empty()) continue;
        const Request rq = edge_request(path, parm);
        for (float lat : {0.3f, 0.5f, 45.0f, 1.0f}) {
          SCOPED_TRACE(lat);
          expect_same_answer(locate(g, rq, lat, c.lon), locate(g, rq, lat, c.equivalent));
        }
      }
    }
  }
}

struct KeptCase {
  const char *name;
  EdgeGrid grid;
  EdgePath path;
  int16_t parm;
  float lat, lon;
  float cell_lon[4];
  float value;
};

// Longitudes that the search places keep their answers, the wrap cell and
// the edges of a regional grid included; a regional longitude with no
// equivalent inside the grid keeps its extrapolation (or, with daily maps,
// the edge column).
// clang-format off
const KeptCase kKeptCases[] = {
    // The quarter-degree grid's column 1439 holds 997.9375 at latitude 0.3,
    // column 0 908 (space only).
    {"west_end_of_the_wrap_cell",
     EdgeGrid::kGlobal,
     EdgePath::kClimatology,
     METOZ_PRESS,
     0.3f,
     -180.25f,
     {-180, -180, -180.25f, -180.25f},
     997.9375f},
    {"east_end_of_the_wrap_cell", EdgeGrid::kGlobal, EdgePath::kClimatology, METOZ_PRESS, 0.3f, 180.0f, {180, 180, 179.75f, 179.75f}, 908.0f},
    // The degree grid: column 359 holds 989.75 + 0.5 and column 0 900.5 at
    // latitude 0.5; its wrap cell runs from -1 to 360.
    {"degree_grid_west_end_of_the_wrap_cell", EdgeGrid::kDegree360, EdgePath::kClimatology, METOZ_PRESS, 0.5f, -1.0f, {0, 0, -1, -1}, 990.25f},
    {"degree_grid_east_end_of_the_wrap_cell", EdgeGrid::kDegree360, EdgePath::kClimatology, METOZ_PRESS, 0.5f, 360.0f, {0, 0, 359, 359}, 900.5f},
    // Regional: 5 and -355 have no equivalent inside 10..50, and extrapolate
    // from columns 10 and 11 as before (915 + 0.875 (lon - 10) at latitude 45);
    // the fold of the cell geometry takes -355 the short way round, as 5.
    {"regional_west_keeps_its_extrapolation", EdgeGrid::kRegional, EdgePath::kClimatology, METOZ_PRESS, 45, 5, {11, 11, 10, 10}, 910.625f},
    {"regional_far_west_keeps_its_extrapolation", EdgeGrid::kRegional, EdgePath::kClimatology, METOZ_PRESS, 45, -355, {11, 11, 10, 10}, 910.625f},
};
// clang-format on

TEST(ExtractDataPtsEdges, PlacedLongitudesKeepTheirAnswers) {
  for (const auto &c : kKeptCases) {
    SCOPED_TRACE(c.name);
    const Grid g = make(c.grid);
    const Request rq = edge_request(c.path, c.parm);
    const Located r = locate(g, rq, c.lat, c.lon);
    expect_corners(r.cell_lon, c.cell_lon, "longitude");
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.flag, 0);
  }
  // With daily maps on the regional grid, 55 and 415 (no equivalent inside)
  // keep the wrapped cell and the last column, as in TomsOffsetsFollowLongitude.
  const Grid g = regional_grid();
  const Request rq = edge_request(EdgePath::kDailyMaps, METOZ_OZONE);
  const float wrapped[4] = {10, 10, 50, 50};
  for (float lon : {55.0f, 415.0f}) {
    SCOPED_TRACE(lon);
    const Located r = locate(g, rq, 45, lon);
    expect_corners(r.cell_lon, wrapped, "longitude");
    EXPECT_EQ(r.flag, 0);
  }
}

// Every finite longitude on a global grid whose single-precision spacing is
// no coarser than the grid's columns gets the value of a field that is
// periodic in longitude: the interpolation between the two columns on either
// side of it a whole number of turns away.  A coarser one (the fill values of
// geolocation arrays among them) cannot name a cell: it is an impossible
// position, with the default value, difference 0 and flag 1.  On grids from
// -180, from 0, from just east of 0, from 200, of two columns, over
// longitudes from -2000 to 2000, the edges of the grid and its wrap cell a
// few turns away, and the powers of two where the spacing passes the step.
TEST(ExtractDataPtsEdges, FiniteLongitudesOnAGlobalGridAnswerAsTheirEquivalentsOrAsImpossible) {
  const struct {
    float first, step;
    int n;
  } grids[] = {{-180.0f, 0.25f, 1440}, {-180.0f, 2.0f, 180},    {0.0f, 1.0f, 360},
               {0.5f, 1.0f, 360},      {-179.375f, 1.25f, 288}, {200.0f, 1.0f, 360},
               {-180.0f, 180.0f, 2},   {-0.75f, 0.5f, 720}};
  for (const auto &gd : grids) {
    SCOPED_TRACE(testing::Message() << "grid from " << gd.first << " by " << gd.step);
    Grid g;
    g.lat = {1.0f, 0.0f};
    for (int i = 0; i < gd.n; ++i) g.lon.push_back(gd.first + gd.step * static_cast<float>(i));
    ASSERT_EQ((g.lon[0] + 360.0f) - (g.lon[1] - g.lon[0]), g.lon.back()) << "global";
    const double pi = std::acos(-1.0);
    std::vector<double> column(gd.n);
    for (int i = 0; i < gd.n; ++i) {
      column[i] = 1000.0 + 40.0 * std::cos(2 * pi * i / gd.n) + 10.0 * std::sin(6 * pi * i / gd.n);
    }
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < gd.n; ++i) g.f1.push_back(static_cast<float>(column[i]));
    g.f2 = g.f1;
    g.qc1.assign(g.f1.size(), 0);
    g.qc2 = g.qc1;
    g.dims[0] = 2;
    g.dims[1] = gd.n;

    std::vector<float> lons;
    for (int k = 0; k < 4000; ++k) lons.push_back(-2000.0f + 1.0003f * static_cast<float>(k));
    const float last = g.lon.back();
    for (int m = -3; m <= 3; ++m) {
      for (float edge : {g.lon[0], last, last - 360.0f, g.lon[0] + 360.0f, 0.0f, 180.0f, -180.0f}) {
        const float v = edge + 360.0f * static_cast<float>(m);
        lons.insert(lons.end(), {v, std::nextafter(v, kInf), std::nextafter(v, -kInf)});
      }
    }
    for (float v : {1e7f, -1e7f, 1e30f, -1e30f, 3.4e38f, -3.4e38f, 9.96921e36f, -9.96921e36f})
      lons.push_back(v);
    for (int e = 18; e <= 32; ++e) {
      const float p = std::ldexp(1.0f, e);
      for (float v : {p, -p}) lons.insert(lons.end(), {v, std::nextafter(v, -kInf)});
    }
    const Request rq = edge_request(EdgePath::kClimatology, METOZ_PRESS);
    size_t impossible = 0;
    for (float lon : lons) {
      const float mag = std::fabs(lon);
      if (std::nextafter(mag, kInf) - mag > gd.step) {
        const Located r = locate(g, rq, 0.5f, lon);
        ASSERT_EQ(r.flag, 1) << "longitude " << lon;
        ASSERT_EQ(r.value, 1013.0f) << "longitude " << lon;
        ASSERT_EQ(r.diff, 0.0f) << "longitude " << lon;
        ++impossible;
        continue;
      }
      // The column position of the equivalent, from the first column.
      double x = std::fmod(std::fmod(static_cast<double>(lon), 360.0) - gd.first, 360.0);
      if (x < 0) x += 360.0;
      const double at = x / gd.step;
      const int k = std::min(static_cast<int>(std::floor(at)), gd.n - 1);
      const double t = at - k;
      const double want = (1 - t) * column[k] + t * column[(k + 1) % gd.n];
      const Located r = locate(g, rq, 0.5f, lon);
      ASSERT_NEAR(r.value, want, 2e-3) << "longitude " << lon;
      ASSERT_EQ(r.flag, 0) << "longitude " << lon;
    }
    // The fill values at least, and 1e7 on the quarter-degree grid.
    EXPECT_GE(impossible, gd.step < 1.0f ? 8u : 6u);
  }
}

// Daily maps join at the dateline: a longitude outside the columns takes the
// edge column on its side of the dateline once brought within -180..180.
TEST(ExtractDataPtsEdges, DailyMapsTakeTheEdgeColumnOnTheSideOfTheDateline) {
  const Grid g = ozone_map_grid();
  Request rq = edge_request(EdgePath::kDailyMaps, METOZ_OZONE);
  rq.dt1[1] = rq.dt2[1] = 0;  // offsets that do not depend on longitude
  const Located first = locate(g, rq, 0.5f, -179.375f), last = locate(g, rq, 0.5f, 179.375f);
  for (float lon : {-180.0f, -179.5f, -179.9f, 180.5f, 180.625f, -539.5f, -900.0f, 900.5f}) {
    SCOPED_TRACE(lon);
    const Located r = locate(g, rq, 0.5f, lon);
    EXPECT_EQ(r.value, first.value);
    EXPECT_EQ(r.diff, first.diff);
  }
  for (float lon : {180.0f, 179.5f, -180.5f, -180.625f, -540.1f, 539.5f, 900.0f, 179.9f + 720.0f}) {
    SCOPED_TRACE(lon);
    const Located r = locate(g, rq, 0.5f, lon);
    EXPECT_EQ(r.value, last.value);
    EXPECT_EQ(r.diff, last.diff);
  }
}

// Impossible positions among good ones, more than a batch of them, on every
// path: each impossible pixel gets the default value, difference 0 and flag
// 1; every other pixel its answer alone, bit for bit.  Latitudes of ±90 are
// possible, beyond the grid's rows: today's rule (the edge row).
TEST(ExtractDataPtsEdges, ImpossiblePositionsAmongGoodOnes) {
  const std::vector<std::pair<float, float>> odd = {
      {kNaN, 10}, {10, kNaN},   {kInf, 10},   {-kInf, 10},
      {10, kInf}, {10, -kInf},  {90.001f, 0}, {-90.001f, 0},
      {91, 400},  {-1e30f, 0},  {kNaN, kNaN}, {std::nextafter(90.0f, kInf), 5},
      {200, 200}, {-kNaN, -180}};
  for (EdgeGrid kind : {EdgeGrid::kGlobal, EdgeGrid::kOzoneMaps, EdgeGrid::kRegional}) {
    const Grid g = make(kind);
    for (EdgePath path : {EdgePath::kClimatology, EdgePath::kNearRealTime, EdgePath::kDailyMaps}) {
      for (int16_t parm :
           {int16_t(METOZ_Z_WIND), int16_t(METOZ_PRESS), int16_t(METOZ_OZONE), int16_t(9)}) {
        if (parm == METOZ_OZONE && g.o1.empty()) continue;
        SCOPED_TRACE(path_name(path) + ", parameter " + std::to_string(parm));
        const Request rq = edge_request(path, parm);
        std::vector<float> lat, lon;
        std::vector<bool> impossible;
        for (int p = 0; p < 150; ++p) {
          if (p % 7 == 3 || p % 11 == 0) {
            const auto &o = odd[(p / 3) % odd.size()];
            lat.push_back(o.first);
            lon.push_back(o.second);
            impossible.push_back(true);
          } else {
            lat.push_back(p % 13 == 0 ? (p % 2 ? 90.0f : -90.0f)
                                      : g.lat.back() + 0.37f * static_cast<float>(p % 9));
            lon.push_back(g.lon[0] + 0.61f * static_cast<float>(p % 60) +
                          (p % 5 == 0 ? 360.0f : 0.0f));
            impossible.push_back(false);
          }
        }
        const size_t n = lat.size();
        std::vector<float> value(n, -555), diff(n, -555);
        std::vector<int16_t> flag(n, -9);
        float cell_lat[4], cell_lon[4];
        const bool oz = parm == METOZ_OZONE;
        const void *p1 = oz ? static_cast<const void *>(g.o1.data()) : g.f1.data();
        const void *p2 = oz ? static_cast<const void *>(g.o2.data()) : g.f2.data();
        extract_data_pts(rq.clim, parm, static_cast<int16_t>(n), lat.data(), lon.data(),
                         g.lat.data(), rq.dt1[0], rq.dt1[1], rq.dt2[0], rq.dt2[1], g.lon.data(),
                         g.dims, g.qc1.data(), g.qc2.data(), p1, p2, rq.toms, cell_lat, cell_lon,
                         flag.data(), value.data(), diff.data());
        const float dflt = parm == METOZ_Z_WIND  ? 6.0f
                           : parm == METOZ_PRESS ? 1013.0f
                           : oz                  ? 360.0f
                                                 : 0.0f;
        for (size_t p = 0; p < n; ++p) {
          SCOPED_TRACE(testing::Message()
                       << "pixel " << p << " at (" << lat[p] << ", " << lon[p] << ")");
          if (impossible[p]) {
            EXPECT_EQ(bits(value[p]), bits(dflt));
            EXPECT_EQ(bits(diff[p]), bits(0.0f));
            EXPECT_EQ(flag[p], 1);
          } else {
            const Located alone = locate(g, rq, lat[p], lon[p]);
            EXPECT_EQ(bits(value[p]), bits(alone.value));
            EXPECT_EQ(bits(diff[p]), bits(alone.diff));
            EXPECT_EQ(flag[p], alone.flag);
          }
        }
        // The cell record is the last pixel's, as if alone.
        const Located last = locate(g, rq, lat.back(), lon.back());
        expect_corners(cell_lat, last.cell_lat, "latitude");
        expect_corners(cell_lon, last.cell_lon, "longitude");
      }
    }
  }
}

// A pixel alone at an impossible position: what a cell with no usable corner
// gives, on the climatology and near-real-time paths.
TEST(ExtractDataPtsEdges, ImpossiblePositionAloneGetsTheDefault) {
  const Grid g = regional_grid();
  for (EdgePath path : {EdgePath::kClimatology, EdgePath::kNearRealTime}) {
    SCOPED_TRACE(path_name(path));
    for (const auto &[lat, lon] : std::vector<std::pair<float, float>>{
             {kNaN, 20}, {45, kNaN}, {95, 20}, {-95, 20}, {45, kInf}, {kInf, 20}}) {
      SCOPED_TRACE(testing::Message() << "(" << lat << ", " << lon << ")");
      const Located r = locate(g, edge_request(path, METOZ_PRESS), lat, lon);
      EXPECT_EQ(r.value, 1013.0f);
      EXPECT_EQ(r.diff, 0.0f);
      EXPECT_EQ(r.flag, 1);
    }
  }
}

// A NaN grid node is mended exactly like an out-of-range node at the same
// place: for each choice of the cell's corners, in the first field, the
// second or both, eight pixels of the cell (two rounds of four) give the same
// bits either way and no NaN, on the climatology, near-real-time and daily
// maps paths.
TEST(ExtractDataPtsEdges, NaNNodeGivesTheResultsOfAnOutOfRangeNode) {
  // The cell of rows 1, 2 and columns 10, 11 (latitudes 50..40, longitudes 20..21).
  const int nodes[4][2] = {{1, 11}, {2, 11}, {2, 10}, {1, 10}};
  std::vector<float> lat, lon;
  for (int p = 0; p < 8; ++p) {
    lat.push_back(40.5f + 1.1f * static_cast<float>(p));
    lon.push_back(20.05f + 0.12f * static_cast<float>(p));
  }
  const size_t n = lat.size();
  for (EdgePath path : {EdgePath::kClimatology, EdgePath::kNearRealTime, EdgePath::kDailyMaps}) {
    const Request rq = edge_request(path, METOZ_PRESS);
    for (unsigned corners = 1; corners < 16; ++corners) {
      for (int fields = 1; fields <= 3; ++fields) {
        SCOPED_TRACE(testing::Message()
                     << path_name(path) << ", corners " << corners << ", fields " << fields);
        const auto run_with = [&](float node_value) {
          Grid g = regional_grid();
          for (int k = 0; k < 4; ++k) {
            if (!((corners >> k) & 1u)) continue;
            if (fields & 1) g.f1[g.at(nodes[k][0], nodes[k][1])] = node_value;
            if (fields & 2) g.f2[g.at(nodes[k][0], nodes[k][1])] = node_value;
          }
          std::vector<float> value(n), diff(n);
          std::vector<int16_t> flag(n);
          float cell_lat[4], cell_lon[4];
          extract_data_pts(rq.clim, rq.parm, static_cast<int16_t>(n), lat.data(), lon.data(),
                           g.lat.data(), rq.dt1[0], rq.dt1[1], rq.dt2[0], rq.dt2[1], g.lon.data(),
                           g.dims, g.qc1.data(), g.qc2.data(), g.f1.data(), g.f2.data(), rq.toms,
                           cell_lat, cell_lon, flag.data(), value.data(), diff.data());
          return std::make_tuple(value, diff, flag);
        };
        const auto [v_nan, d_nan, f_nan] = run_with(kNaN);
        for (float outside : {-5000.0f, 5000.0f}) {
          const auto [v, d, f] = run_with(outside);
          for (size_t p = 0; p < n; ++p) {
            EXPECT_EQ(bits(v_nan[p]), bits(v[p])) << "pixel " << p << ", node " << outside;
            EXPECT_EQ(bits(d_nan[p]), bits(d[p])) << "pixel " << p << ", node " << outside;
            EXPECT_EQ(f_nan[p], f[p]) << "pixel " << p << ", node " << outside;
          }
        }
        for (size_t p = 0; p < n; ++p) {
          EXPECT_FALSE(std::isnan(v_nan[p]) || std::isnan(d_nan[p])) << "pixel " << p;
        }
      }
    }
  }
}

}  // namespace

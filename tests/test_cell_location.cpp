// The pixel loop: finding each pixel's grid cell, gathering its corners and
// time offsets, and storing the interpolated results.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "metoz.h"

namespace {

struct Grid {
  std::vector<float> lat, lon;
  std::vector<float> f1, f2;        // float fields (every parameter but ozone)
  std::vector<int16_t> o1, o2;      // ozone fields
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
  for (int j = 0; j < 7; ++j) g.lat.push_back(60.0f - 10.0f * j);
  for (int i = 0; i <= 40; ++i) g.lon.push_back(10.0f + i);
  for (int j = 0; j < 7; ++j) {
    for (int i = 0; i <= 40; ++i) {
      g.f1.push_back(900.0f + 10.0f * j + 0.5f * i + 0.25f * i * j);
      g.f2.push_back(1000.0f - 5.0f * j + 0.25f * i);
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
  for (int j = 0; j < 3; ++j) g.lat.push_back(0.5f - 0.25f * j);
  for (int i = 0; i < 1440; ++i) g.lon.push_back(-180.0f + 0.25f * i);
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 1440; ++i) {
      g.f1.push_back(900.0f + 10.0f * j + 0.0625f * i);
      g.f2.push_back(1000.0f - 10.0f * j - 0.0625f * i);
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
    for (int i = 0; i < ncol; ++i) g.f1.push_back(900.0f + 0.25f * i + j);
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
Located locate(const Grid& g, const Request& rq, float lat, float lon) {
  Located r;
  const bool oz = rq.parm == METOZ_OZONE;
  const void* p1 = oz ? static_cast<const void*>(g.o1.data()) : static_cast<const void*>(g.f1.data());
  const void* p2 = rq.clim == 1 ? nullptr
                   : oz         ? static_cast<const void*>(g.o2.data())
                                : static_cast<const void*>(g.f2.data());
  extract_data_pts(rq.clim, rq.parm, 1, &lat, &lon, g.lat.data(), rq.dt1[0], rq.dt1[1], rq.dt2[0], rq.dt2[1],
                   g.lon.data(), g.dims, g.qc1.data(), g.qc2.data(), p1, p2, rq.toms, r.cell_lat, r.cell_lon,
                   &r.flag, &r.value, &r.diff);
  return r;
}

void expect_corners(const float (&got)[4], const float (&want)[4], const char* what) {
  for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k], want[k]) << what << " of corner " << k + 1;
}

// ---- Rows ---------------------------------------------------------------

struct RowCase {
  const char* name;
  std::vector<float> rows;
  float lat;
  float cell_lat[4];
  float value;  // space only, at longitude 20.5
};

const std::vector<float> kRows = {60, 50, 40, 30, 20, 10, 0};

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
    {"negative_north_of_southern_grid_uses_last_row", {-10, -20, -30, -40, -50, -60}, -5, {-60, -60, -60, -60},
     968.375f},
    {"zero_north_of_southern_grid_uses_last_row", {-10, -20, -30, -40, -50, -60}, 0, {-60, -60, -60, -60},
     968.375f},
    {"positive_south_of_northern_grid_uses_first_row", {60, 50, 40, 30, 20, 10}, 5, {60, 60, 60, 60}, 905.25f},
};

TEST(ExtractDataPts, RowSearch) {
  for (const auto& c : kRowCases) {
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
  for (int j = 0; j < 721; ++j) g.lat.push_back(90.0f - 0.25f * j);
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
  const char* name;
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
  for (const auto& c : kColumnCases) {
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
  for (int i = 0; i < 1441; ++i) g.lon.push_back(-180.0f + 0.25f * i);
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
    case GridKind::kRegional: return regional_grid();
    case GridKind::kGlobal: return global_grid();
    case GridKind::kDegree360: return degree_grid(360);
    case GridKind::kDegree359: return degree_grid(359);
  }
  return Grid{};
}

struct WrapCase {
  const char* name;
  GridKind grid;
  int16_t clim;
  int16_t parm;
  int32_t toms;
  float lat, lon;
  float cell_lon[4];
  float value;  // space only
};

const WrapCase kWrapCases[] = {
    // Global grid: columns 1439 and 0, shifted to the pixel's side.
    {"global_east_edge", GridKind::kGlobal, 0, METOZ_PRESS, -1, 0.3f, 179.9f, {180, 180, 179.75f, 179.75f},
     0x1.d7fd14p+9f},
    {"global_west_edge", GridKind::kGlobal, 0, METOZ_PRESS, -1, 0.3f, -180.1f, {-180, -180, -180.25f, -180.25f},
     0x1.d7fd14p+9f},
    {"global_at_180_takes_column_0", GridKind::kGlobal, 0, METOZ_PRESS, -1, 0.3f, 180, {180, 180, 179.75f, 179.75f},
     908.0f},
    {"global_on_last_column_is_inside", GridKind::kGlobal, 0, METOZ_PRESS, -1, 0.3f, 179.75f,
     {179.75f, 179.75f, 179.5f, 179.5f}, 997.9375f},
    {"global_on_first_column_is_inside", GridKind::kGlobal, 0, METOZ_PRESS, -1, 0.3f, -180,
     {-179.75f, -179.75f, -180, -180}, 908.0f},
    {"global_climatology_wraps_too", GridKind::kGlobal, 1, METOZ_PRESS, -1, 0.3f, 179.9f,
     {180, 180, 179.75f, 179.75f}, 0x1.d7fd14p+9f},
    // A corner longitude of exactly 0 is not shifted.
    {"zero_column_left_alone", GridKind::kDegree360, 0, METOZ_PRESS, -1, 0.5f, 359.5f, {0, 0, 359, 359}, 945.375f},
    {"one_column_short_of_global_extrapolates", GridKind::kDegree359, 0, METOZ_PRESS, -1, 0.5f, 359.5f,
     {357, 357, 358, 358}, 990.375f},
    // TOMS files wrap even a regional grid; ozone then takes every corner
    // from one edge column: the first for a negative longitude, else the last.
    {"toms_ozone_east_takes_last_column", GridKind::kRegional, 0, METOZ_OZONE, 0, 45, 55, {10, 10, 50, 50}, 255.0f},
    {"toms_ozone_west_positive_takes_last_column", GridKind::kRegional, 0, METOZ_OZONE, 0, 45, 5, {10, 10, 50, 50},
     255.0f},
    {"toms_ozone_negative_takes_first_column", GridKind::kRegional, 0, METOZ_OZONE, 0, 45, -5,
     {-350, -350, -310, -310}, 215.0f},
    // Without ozone the wrapped cell interpolates between its two columns.
    {"toms_flag_wraps_other_parameters", GridKind::kRegional, 0, METOZ_PRESS, 0, 45, 55, {10, 10, 50, 50},
     954.375f},
};

TEST(ExtractDataPts, WrappedCells) {
  for (const auto& c : kWrapCases) {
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
  extract_data_pts(0, METOZ_PRESS, 3, lat, lon, g.lat.data(), 0.25, 0, 0.75, 0, g.lon.data(), g.dims,
                   g.qc1.data(), g.qc2.data(), g.f1.data(), g.f2.data(), -1, cell_lat, cell_lon, flag, value, diff);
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
    const char* name;
    int row, col;
    float value;
  } cases[] = {
      // Pixel (45, 20.5): rows 1 and 2, columns 10 and 11.
      {"corner_1_north_east", 1, 11, 925.6875f},
      {"corner_3_south_west", 2, 10, 922.75f},
  };
  for (const auto& c : cases) {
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
    SCOPED_TRACE("wrapped, longitude 55: both fields from the last column, offsets 0.045 and 0.955");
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
    extract_data_pts(0, METOZ_PRESS, npix, &lat, &lon, g.lat.data(), 0.25, 0, 0.75, 0, g.lon.data(), g.dims,
                     g.qc1.data(), g.qc2.data(), g.f1.data(), g.f2.data(), -1, cell_lat, cell_lon, &flag, &value,
                     &diff);
    const float untouched[4] = {-1, -1, -1, -1};
    expect_corners(cell_lat, untouched, "latitude");
    expect_corners(cell_lon, untouched, "longitude");
    EXPECT_EQ(value, -555.0f);
    EXPECT_EQ(diff, -555.0f);
    EXPECT_EQ(flag, -9);
  }
}

}  // namespace

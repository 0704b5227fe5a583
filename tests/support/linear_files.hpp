// Files of fields linear in latitude and longitude, for the tests of faults,
// of what a request keeps resident and of threads.
// Every value is dyadic and inside its parameter's valid range, so that
// bilinear interpolation gives the fields back exactly at dyadic pixels.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "files.hpp"
#include "legacy_request.hpp"
#include "nc_writer.hpp"

namespace linear {

constexpr int kZWind = 0, kMWind = 1, kPress = 2, kPWater = 3, kOzone = 4, kRelHum = 5;
constexpr int16_t kYear = 2024;
constexpr int16_t kMarch15 = 75;  // day of year
using support::kHour;

// Global grids: 10 degrees (19 x 36) and 5 degrees (37 x 72), row 0 at 90N,
// column 0 at 180W.
struct Grid {
  int32_t nlat, nlon;
  fixture::Geometry geom;
  double lat(int row) const { return geom.sw_lat + (nlat - 1 - row) * double(geom.lat_step); }
  double lon(int col) const { return geom.sw_lon + col * double(geom.lon_step); }
};
inline const Grid kTen{19, 36, {10.0f, 10.0f, -90.0f, -180.0f}};
inline const Grid kFive{37, 72, {5.0f, 5.0f, -90.0f, -180.0f}};

// shift moves every value (another month, another analysis, another file).
inline double value(int parm, double lat, double lon, double shift) {
  switch (parm) {
    case kZWind:
      return 0.125 * lat + 0.0625 * lon + shift;
    case kMWind:
      return -0.0625 * lat + 0.0625 * lon - 0.5 * shift;
    case kPress:
      return 1000.0 + 0.25 * lat + 0.125 * lon + 2 * shift;
    case kPWater:
      return 100.0 + 0.25 * lat + 0.125 * lon + 3 * shift;
    case kOzone:
      return 300.0 + lat + 0.5 * lon + 8 * shift;
    default:
      return 50.0 + 0.125 * lat + 0.0625 * lon + shift;
  }
}

// The difference of two analyses one shift apart.
inline double step(int parm) { return std::fabs(value(parm, 0, 0, 1) - value(parm, 0, 0, 0)); }

// A climatology whose month m holds the fields of shift m + offset.
inline fixture::ClimOptions clim(const Grid &g, double offset = 0.0) {
  fixture::ClimOptions o;
  o.nlat = g.nlat;
  o.nlon = g.nlon;
  o.geom = g.geom;
  o.value = [g, offset](int parm, int month, int r, int c) {
    return value(parm, g.lat(r), g.lon(c), month + offset);
  };
  return o;
}

// Analysis t (0, 1, 2) at 00:00, 06:00 and 12:00 of 15 March 2024, with the
// fields of shift t + offset and "Data Source" AURAOMI (an instrument with a
// correction group).
inline fixture::NrtOptions nrt(const Grid &g, int t, double offset = 0.0) {
  fixture::NrtOptions o;
  o.nlat = g.nlat;
  o.nlon = g.nlon;
  o.geom = g.geom;
  o.start_year = o.end_year = kYear;
  o.start_day = o.end_day = kMarch15;
  o.start_msec = o.end_msec = t * 6 * kHour;
  o.value = [g, t, offset](int parm, int r, int c) {
    return value(parm, g.lat(r), g.lon(c), t + offset);
  };
  o.data_source = "AURAOMI";
  return o;
}

// Dyadic pixels, at which the fields come back exactly.
inline constexpr int kNpix = 4;
inline constexpr float kLat[kNpix] = {12.5f, -47.5f, 0.5f, 81.25f};
inline constexpr float kLon[kNpix] = {33.25f, -101.75f, 0.25f, 160.5f};

// A get_ancillary call of parm at those pixels on day (of 2024) at msec, its
// outputs preset to -7.5, -8.5 and 77.
inline support::Call pixel_call(const char *f1, const char *f2, const char *f3, const char *cor,
                                int parm, int16_t day, int32_t msec) {
  support::Call c;
  c.lat = kLat;
  c.lon = kLon;
  c.npix = kNpix;
  c.year = kYear;
  c.day = day;
  c.msec = msec;
  c.f1 = f1;
  c.f2 = f2;
  c.f3 = f3;
  c.cor = cor;
  c.parm = parm;
  c.sentinels = {-7.5f, -8.5f, 77};
  return c;
}

// A correction file whose AURAOMI group adds offset to every ozone value
// from January 2023 to December 2025 (an integer offset adds itself: the
// sum is truncated after 0.5 is added).
inline void write_correction(const std::string &path, float offset) {
  fixture::CorrLayout layout;
  layout.groups.push_back(
      fixture::corr_group("AURAOMI", 2023, 1, 2025, 12, [offset](int, int) { return offset; }));
  fixture::write_correction(path, layout);
}

}  // namespace linear

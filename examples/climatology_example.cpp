// Writes a small monthly climatology file and prints the values that the
// library interpolates from it at a few points.
//
//   climatology_example [FILE]     (default: a file in a fresh temporary folder)
#include <cstdio>
#include <string>

#include "files.hpp"
#include "metoz.h"
#include "temp_dir.hpp"

int main(int argc, char **argv) {
  fixture::TempDir tmp;
  const std::string path = argc > 1 ? argv[1] : tmp.path("climatology.hdf");

  // A global 1-degree grid from 90N to 90S and 180W to 179E; each field is a
  // smooth function of latitude and longitude, different every month.
  fixture::ClimOptions opts;
  opts.nlat = 181;
  opts.nlon = 360;
  opts.geom = {1.0f, 1.0f, -90.0f, -180.0f};
  const std::vector<float> lats = fixture::grid_lats(opts.geom, opts.nlat);
  const std::vector<float> lons = fixture::grid_lons(opts.geom, opts.nlon);
  opts.value = [&](int parm, int month, int row, int col) -> double {
    const double lat = lats[row], lon = lons[col];
    switch (parm) {
      case METOZ_Z_WIND:
        return 0.1 * lat + 0.01 * lon + month;
      case METOZ_M_WIND:
        return -0.1 * lat + 0.02 * lon;
      case METOZ_PRESS:
        return 1013.0 - 0.5 * (lat < 0 ? -lat : lat);
      case METOZ_P_WATER:
        return 40.0 + 0.2 * lat + month;
      case METOZ_OZONE:
        return 300.0 + lat + 0.1 * lon;
      default:
        return 70.0 + 0.1 * lat;
    }
  };
  fixture::write_climatology(path, opts);

  const float lat[] = {45.5f, -12.25f, 0.0f, 89.9f, -33.3f};
  const float lon[] = {7.25f, 130.5f, -179.5f, 179.9f, -70.6f};
  const int16_t npix = 5;
  const char *names[] = {"z_wind", "m_wind", "press", "p_water", "ozone", "rel_hum"};

  std::printf("file: %s (15 March 2024)\n", path.c_str());
  std::printf("%-8s %9s %9s %12s %6s\n", "param", "lat", "lon", "value", "flag");
  for (int16_t parm = 0; parm < 6; ++parm) {
    float value[npix], diff[npix];
    int16_t flag[npix];
    if (get_ancillary(lat, lon, npix, 2024, 75, 75, 43200000, path.c_str(), nullptr, nullptr, "",
                      parm, value, diff, flag) != 0) {
      std::fprintf(stderr, "request for %s failed: %s\n", names[parm], ERR_MSG);
      return 1;
    }
    for (int p = 0; p < npix; ++p) {
      std::printf("%-8s %9.3f %9.3f %12.4f %6d\n", names[parm], lat[p], lon[p], value[p], flag[p]);
    }
  }
  return 0;
}

#include "sources/cf/parameters.hpp"

#include "metoz.h"

namespace metoz::formats {

namespace {

const std::array<ParameterKeys, 6> &table() {
  static const std::array<ParameterKeys, 6> keys = {{
      {"z_wind", "m/s", {"eastward_wind"}, 10.0, 0, 2, 2, kSurfaceHeightAboveGround, "10u"},
      {"m_wind", "m/s", {"northward_wind"}, 10.0, 0, 2, 3, kSurfaceHeightAboveGround, "10v"},
      {"press", "hPa", {"air_pressure_at_mean_sea_level"}, 0.0, 0, 3, 1, kSurfaceMeanSea, "prmsl"},
      {"p_water",
       "kg/m2",
       {"atmosphere_mass_content_of_water_vapor"},
       0.0,
       0,
       1,
       3,
       kSurfaceEntireAtmosphere,
       "pwat"},
      {"ozone",
       "DU",
       {"atmosphere_mass_content_of_ozone", "atmosphere_mole_content_of_ozone",
        "equivalent_thickness_at_stp_of_atmosphere_ozone_content"},
       0.0,
       0,
       14,
       0,
       kSurfaceEntireAtmosphere,
       "tozne"},
      {"rel_hum", "%", {"relative_humidity"}, 2.0, 0, 1, 1, kSurfaceHeightAboveGround, "2r"},
  }};
  return keys;
}

}  // namespace

const ParameterKeys *parameter_keys(int param) {
  if (param < METOZ_Z_WIND || param > METOZ_REL_HUM) return nullptr;
  return &table()[static_cast<std::size_t>(param)];
}

}  // namespace metoz::formats

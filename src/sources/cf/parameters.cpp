/*
 * Holds fixed lookup data for six parameters and hands it out by integer code. One table gives the
 * library's own name and unit, the CF standard names and the GRIB2 keys; six arrays list the
 * variable names that producers use. Both lookups depend on position, so table rows and the arrays
 * passed on in producer_names must stay in the order of the parameter codes. Callers receive views
 * into static data, which they neither own nor free.
 */
#include "sources/cf/parameters.hpp"

#include "common/parameter.hpp"
#include "metoz.h"

namespace metoz::formats {

namespace {

const std::array<ParameterKeys, 6> &table() {
  // Built once, on the first call, since the rows hold vectors; it then lives until the program
  // ends, so pointers to its rows stay valid.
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

constexpr std::string_view kEra5 = "ERA5", kArco = "ERA5 (ARCO)",
                           kGeos = "MERRA-2, GEOS-FP, GEOS-IT", kGfs = "GFS";

constexpr std::array kZWind = {
    ProducerName{"u10", kEra5, "m s**-1"},
    ProducerName{"10m_u_component_of_wind", kArco, "m s-1"},
    ProducerName{"U10M", kGeos, "m s-1"},
    ProducerName{"UGRD_10maboveground", kGfs, "m/s"},
};
constexpr std::array kMWind = {
    ProducerName{"v10", kEra5, "m s**-1"},
    ProducerName{"10m_v_component_of_wind", kArco, "m s-1"},
    ProducerName{"V10M", kGeos, "m s-1"},
    ProducerName{"VGRD_10maboveground", kGfs, "m/s"},
};
constexpr std::array kPress = {
    ProducerName{"msl", kEra5, "Pa"},
    ProducerName{"mean_sea_level_pressure", kArco, "Pa"},
    ProducerName{"SLP", kGeos, "Pa"},
    ProducerName{"PRMSL_meansealevel", kGfs, "Pa"},
};
constexpr std::array kPWater = {
    ProducerName{"tcwv", kEra5, "kg m**-2"},
    ProducerName{"total_column_water_vapour", kArco, "kg m-2"},
    ProducerName{"TQV", kGeos, "kg m-2"},
    ProducerName{"PWAT_entireatmosphere_consideredasasinglelayer_", kGfs, "kg/m^2"},
};
constexpr std::array kOzone = {
    ProducerName{"tco3", kEra5, "kg m**-2"},
    ProducerName{"total_column_ozone", kArco, "kg m-2"},
    ProducerName{"TO3", kGeos, "Dobsons"},
    ProducerName{"TOZNE_entireatmosphere_consideredasasinglelayer_", kGfs, "DU"},
};
// ERA5 takes three entries here because one producer may use several names for the same parameter.
constexpr std::array kRelHum = {
    ProducerName{"r2", kEra5, "%"},
    ProducerName{"2r", kEra5, "%"},
    ProducerName{"r", kEra5, "%"},
    ProducerName{"RH_2maboveground", kGfs, "%"},
};

}  // namespace

std::span<const ProducerName> producer_names(int param) {
  return table_of<ProducerName>(param, kZWind, kMWind, kPress, kPWater, kOzone, kRelHum);
}

const ParameterKeys *parameter_keys(int param) {
  // The range is tested before the cast: a code of -1 would otherwise become a huge index.
  if (param < METOZ_Z_WIND || param > METOZ_REL_HUM) return nullptr;
  return &table()[static_cast<std::size_t>(param)];
}

}  // namespace metoz::formats

#include "sources/cf/grib_params.hpp"

#include <array>

#include "common/parameter.hpp"
#include "metoz.h"

namespace metoz::formats {

namespace {

// The American centre's GRIB2 names first, then the European centre's (its
// GRIB1 table 128 and its GRIB2 encodings of the same parameters); the winds
// and humidity are one concept for both centres.
constexpr std::array<GribConcept, 1> kZWind = {{{"10u", 165, false}}};
constexpr std::array<GribConcept, 1> kMWind = {{{"10v", 166, false}}};
constexpr std::array<GribConcept, 2> kPress = {{{"prmsl", 260074, false}, {"msl", 151, false}}};
constexpr std::array<GribConcept, 2> kPWater = {{{"pwat", 3054, true}, {"tcwv", 137, false}}};
constexpr std::array<GribConcept, 2> kOzone = {{{"tozne", 260130, true}, {"tco3", 206, false}}};
constexpr std::array<GribConcept, 1> kRelHum = {{{"2r", 260242, false}}};

}  // namespace

std::span<const GribConcept> grib_concepts(int param) {
  return table_of<GribConcept>(param, kZWind, kMWind, kPress, kPWater, kOzone, kRelHum);
}

std::string_view grib_concept_names(int param) {
  switch (param) {
    case METOZ_Z_WIND:
      return "10u";
    case METOZ_M_WIND:
      return "10v";
    case METOZ_PRESS:
      return "prmsl or msl";
    case METOZ_P_WATER:
      return "pwat or tcwv";
    case METOZ_OZONE:
      return "tozne or tco3";
    case METOZ_REL_HUM:
      return "2r";
    default:
      return {};
  }
}

}  // namespace metoz::formats

#include "sources/cf/units.hpp"

#include <array>

#include "metoz.h"

namespace metoz::formats {

namespace {

struct UnitRow {
  int param;
  std::string_view unit;
  UnitConversion conversion;
};

// Mass, moles and equivalent thickness of one Dobson unit of ozone.
constexpr double kDobsonKgPerM2 = 2.1415e-5;
constexpr double kDobsonMolPerM2 = 4.4615e-4;
constexpr double kDobsonMetres = 1e-5;

constexpr UnitConversion kSame{};

constexpr std::array kUnits = {
    UnitRow{METOZ_Z_WIND, "m s**-1", kSame},
    UnitRow{METOZ_Z_WIND, "m s-1", kSame},
    UnitRow{METOZ_Z_WIND, "m/s", kSame},
    UnitRow{METOZ_M_WIND, "m s**-1", kSame},
    UnitRow{METOZ_M_WIND, "m s-1", kSame},
    UnitRow{METOZ_M_WIND, "m/s", kSame},
    UnitRow{METOZ_PRESS, "Pa", {1.0, 100.0}},
    UnitRow{METOZ_PRESS, "hPa", kSame},
    UnitRow{METOZ_P_WATER, "kg m**-2", kSame},
    UnitRow{METOZ_P_WATER, "kg m-2", kSame},
    UnitRow{METOZ_P_WATER, "kg/m2", kSame},
    UnitRow{METOZ_OZONE, "DU", kSame},
    UnitRow{METOZ_OZONE, "Dobsons", kSame},
    UnitRow{METOZ_OZONE, "kg m**-2", {1.0, kDobsonKgPerM2}},
    UnitRow{METOZ_OZONE, "kg m-2", {1.0, kDobsonKgPerM2}},
    UnitRow{METOZ_OZONE, "kg/m2", {1.0, kDobsonKgPerM2}},
    UnitRow{METOZ_OZONE, "mol m**-2", {1.0, kDobsonMolPerM2}},
    UnitRow{METOZ_OZONE, "mol m-2", {1.0, kDobsonMolPerM2}},
    UnitRow{METOZ_OZONE, "mol/m2", {1.0, kDobsonMolPerM2}},
    UnitRow{METOZ_OZONE, "m", {1.0, kDobsonMetres}},
    UnitRow{METOZ_REL_HUM, "%", kSame},
    UnitRow{METOZ_REL_HUM, "1", {100.0, 1.0}},  // a fraction
};

std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

}  // namespace

std::optional<UnitConversion> unit_conversion(int param, std::string_view unit) {
  const std::string_view u = trimmed(unit);
  for (const UnitRow &row : kUnits) {
    if (row.param == param && row.unit == u) return row.conversion;
  }
  return std::nullopt;
}

}  // namespace metoz::formats

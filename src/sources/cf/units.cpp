// Units are parsed and converted by UDUNITS-2, which is not thread-safe:
// every call into it is made under library_lock(), and only at catalog
// time (a conversion becomes a factor once per variable, never per pixel).
#include "sources/cf/units.hpp"

#include <udunits2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

#include "common/library_lock.hpp"
#include "metoz.h"

namespace metoz::formats {

namespace {

// Mass, moles and equivalent thickness at STP of one Dobson unit of ozone.
constexpr double kDobsonKgPerM2 = 2.1415e-5;
constexpr double kDobsonMolPerM2 = 4.4615e-4;
constexpr double kDobsonMetres = 1e-5;
// Kilograms per square metre of one metre of liquid water.
constexpr double kWaterKgPerM3 = 1000.0;

// The spellings of the Dobson unit, compared without case.
constexpr std::array<std::string_view, 5> kDobson = {"du", "dobson", "dobsons", "dobson unit",
                                                     "dobson units"};

std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct UnitFree {
  void operator()(ut_unit *u) const { ut_free(u); }
};
using Unit = std::unique_ptr<ut_unit, UnitFree>;

// The unit system, read once from UDUNITS-2's XML database (silently: its
// notes on the database's redefinitions go nowhere); nullptr when the
// database cannot be read, and then no unit converts.
ut_system *unit_system() {
  static ut_system *const system = [] {
    ut_set_error_message_handler(ut_ignore);
    return ut_read_xml(nullptr);
  }();
  return system;
}

Unit parse(std::string_view text) {
  ut_system *system = unit_system();
  if (system == nullptr) return nullptr;
  return Unit(ut_parse(system, std::string(text).c_str(), UT_ASCII));
}

// The factor that takes a value in `from` into `to`, when UDUNITS-2 can
// convert one into the other by a factor alone.
std::optional<double> factor(const ut_unit *from, std::string_view to) {
  const Unit target = parse(to);
  if (from == nullptr || !target || ut_are_convertible(from, target.get()) == 0) return {};
  cv_converter *converter = ut_get_converter(const_cast<ut_unit *>(from), target.get());
  if (converter == nullptr) return {};
  const double offset = cv_convert_double(converter, 0.0);
  const double slope = cv_convert_double(converter, 1.0) - offset;
  cv_free(converter);
  if (offset != 0.0 || !std::isfinite(slope) || slope == 0.0) return {};
  return slope;
}

// A factor as multiply / divide, a reduction by a whole number kept as a
// division by it (Pa to hPa divides by 100, exactly as a hand-written
// conversion would).
UnitConversion as_conversion(double slope, double divide = 1.0) {
  if (divide == 1.0 && slope < 1.0) {
    const double inverse = std::round(1.0 / slope);
    if (inverse >= 1.0 && std::fabs(inverse * slope - 1.0) < 1e-12) return {1.0, inverse};
  }
  return {slope, divide};
}

// A dimensionless unit made of dimensional ones ("kg kg-1", "m m-1") is a
// ratio of other quantities, not a fraction of saturation.
bool ratio_of_quantities(std::string_view text) {
  const Unit one = parse("1");
  std::size_t at = 0;
  while (at < text.size()) {
    if (!std::isalpha(static_cast<unsigned char>(text[at]))) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
    const Unit word = parse(text.substr(at, end - at));
    if (!word || !one || ut_are_convertible(word.get(), one.get()) == 0) return true;
    at = end;
  }
  return false;
}

}  // namespace

std::optional<UnitConversion> unit_conversion(int param, std::string_view unit) {
  const std::string_view u = trimmed(unit);
  if (u.empty()) return std::nullopt;  // "" would parse as a pure number
  if (param == METOZ_OZONE && std::find(kDobson.begin(), kDobson.end(), lower(u)) != kDobson.end())
    return UnitConversion{};

  std::lock_guard lock(library_lock());
  const Unit from = parse(u);
  if (!from) return std::nullopt;
  switch (param) {
    case METOZ_Z_WIND:
    case METOZ_M_WIND:
      if (const auto f = factor(from.get(), "m s-1")) return as_conversion(*f);
      break;
    case METOZ_PRESS:
      if (const auto f = factor(from.get(), "hPa")) return as_conversion(*f);
      break;
    case METOZ_P_WATER:
      if (const auto f = factor(from.get(), "kg m-2")) return as_conversion(*f);
      // Millimetres (or any length) of precipitable water.
      if (const auto f = factor(from.get(), "m")) return as_conversion(*f * kWaterKgPerM3);
      break;
    case METOZ_OZONE:
      if (const auto f = factor(from.get(), "kg m-2")) return UnitConversion{*f, kDobsonKgPerM2};
      if (const auto f = factor(from.get(), "mol m-2")) return UnitConversion{*f, kDobsonMolPerM2};
      if (const auto f = factor(from.get(), "m")) return UnitConversion{*f, kDobsonMetres};
      break;
    case METOZ_REL_HUM:
      if (ratio_of_quantities(u)) break;
      if (const auto f = factor(from.get(), "percent")) return as_conversion(*f);
      break;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace metoz::formats

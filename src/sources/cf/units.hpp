// The conversion of a file's unit text into the library's unit of a
// parameter.
#pragma once

#include <optional>
#include <string_view>

namespace metoz::formats {

// value in the library's unit = value in the file's unit * multiply / divide.
struct UnitConversion {
  double multiply = 1.0, divide = 1.0;
};

// The conversion for parameter `param` (0..5) from `unit` (blanks around it
// ignored), or nothing when the unit cannot be converted into the
// parameter's: a unit is never guessed.  Any unit UDUNITS-2 converts into
// m s-1, hPa, kg m-2 or percent by a factor is taken ("m s**-1", "Pa",
// "mbar", "millibars", "kPa", "kg m^-2", "%", "percent", "1" as a fraction);
// a dimensionless ratio of other quantities ("kg kg-1") is no relative
// humidity.  Ozone in Dobson units ("DU", "Dobsons", "Dobson units",
// "dobson", any case), or by mass, moles or equivalent thickness at STP
// (anything convertible to kg m-2, mol m-2 or m); water vapour also as a
// depth of liquid water ("mm": 1 mm is 1 kg m-2).  Takes library_lock().
std::optional<UnitConversion> unit_conversion(int param, std::string_view unit);

}  // namespace metoz::formats

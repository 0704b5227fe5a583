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

// The conversion for parameter `param` (0..5) from `unit` as the common
// producers write it ("m s**-1", "m s-1", "m/s", "Pa", "kg m**-2", "DU",
// "Dobsons", "%", "1", ...; blanks around it ignored), or nothing when the
// unit is not one the library knows for that parameter: a unit is never
// guessed.
std::optional<UnitConversion> unit_conversion(int param, std::string_view unit);

}  // namespace metoz::formats

// Latitude and longitude axes: equally spaced or refused, and put in the
// library's order.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace metoz::formats {

// Whether the coordinates are equally spaced and strictly monotonic, to a
// hundredth of a thousandth of a step or the precision of single floats.
// Otherwise sets `why` to what is wrong ("not equally spaced", ...).
bool equally_spaced(std::span<const double> x, std::string *why);

// The coordinates as floats, decreasing when `decreasing`, increasing
// otherwise (reversed when the file has them the other way).
std::vector<float> ordered_axis(std::span<const double> x, bool decreasing);

}  // namespace metoz::formats

// Latitude and longitude axes: longitudes equally spaced, latitudes equally
// spaced or the rows of a Gaussian grid, or refused; and put in the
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

// Whether the latitudes are rows the library reads: at least two, finite,
// within -90 to 90 and strictly monotonic, equally spaced or not (the rows
// of a Gaussian grid are searched as rows of a non-uniform axis).
// Otherwise sets `why` to what is wrong.
bool latitude_rows(std::span<const double> lat, std::string *why);

// The coordinates as floats, decreasing when `decreasing`, increasing
// otherwise (reversed when the file has them the other way).
std::vector<float> ordered_axis(std::span<const double> x, bool decreasing);

}  // namespace metoz::formats

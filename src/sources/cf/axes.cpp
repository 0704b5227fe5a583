/*
 * Tests coordinate axes in double precision and then turns them into floats in a requested
 * direction. The two tests return at the first fault with its reason in why, which stays untouched
 * on success. ordered_axis tests nothing itself, so it relies on an axis that has already passed.
 */
#include "sources/cf/axes.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace metoz::formats {

bool equally_spaced(std::span<const double> x, std::string *why) {
  const std::size_t n = x.size();
  if (n < 2) {
    *why = "has " + std::to_string(n) + " point" + (n == 1 ? "" : "s") + ", fewer than two";
    return false;
  }
  double largest = 0.0;
  for (double v : x) {
    if (!std::isfinite(v)) {
      *why = "holds a value that is not a finite number";
      return false;
    }
    largest = std::max(largest, std::fabs(v));
  }
  // The signed mean step: 10, 20, 35 gives 12.5, so point 1 is expected at 22.5 and the axis is
  // refused.
  const double step = (x[n - 1] - x[0]) / static_cast<double>(n - 1);
  if (step == 0.0) {
    *why = "does not change from its first point to its last";
    return false;
  }
  // Gaussian latitudes stray from equal spacing by far more than this; the
  // coordinates of regular grids stored as floats by far less.
  const double tolerance = std::max(1e-5 * std::fabs(step), 4.0 * FLT_EPSILON * largest);
  // For 0 to 359 by 1 the float term of the tolerance, about 1.7e-4, outweighs the step term of
  // 1e-5.
  for (std::size_t i = 1; i < n; ++i) {
    const double expected = x[0] + step * static_cast<double>(i);
    if (std::fabs(x[i] - expected) > tolerance || (x[i] - x[i - 1]) * step <= 0.0) {
      *why = "is not equally spaced (point " + std::to_string(i) + " is " + std::to_string(x[i]) +
             " where equal steps give " + std::to_string(expected) +
             "): a Gaussian or irregular grid";
      return false;
    }
  }
  return true;
}

bool latitude_rows(std::span<const double> lat, std::string *why) {
  const std::size_t n = lat.size();
  if (n < 2) {
    *why = "has " + std::to_string(n) + " point" + (n == 1 ? "" : "s") + ", fewer than two";
    return false;
  }
  // Equal end values make this zero, which fails the product test below at point 1.
  const double direction = lat[n - 1] - lat[0];
  for (std::size_t i = 0; i < n; ++i) {
    // Negated so that NaN, which fails every ordered comparison, is refused too.
    if (!(std::fabs(lat[i]) <= 90.0)) {
      *why = "holds a value that is not a latitude (point " + std::to_string(i) + ")";
      return false;
    }
    // Compared as the floats the rows are kept in, so that no two rows
    // become one.
    if (i > 0 &&
        !((static_cast<float>(lat[i]) - static_cast<float>(lat[i - 1])) * direction > 0.0)) {
      *why = "is not strictly monotonic (point " + std::to_string(i) + " is " +
             std::to_string(lat[i]) + " after " + std::to_string(lat[i - 1]) + ")";
      return false;
    }
  }
  return true;
}

std::vector<float> ordered_axis(std::span<const double> x, bool decreasing) {
  std::vector<float> out(x.size());
  std::transform(x.begin(), x.end(), out.begin(), [](double v) { return static_cast<float>(v); });
  // An axis of fewer than two points counts as increasing; reversing it changes nothing.
  const bool is_decreasing = x.size() >= 2 && x.back() < x.front();
  if (is_decreasing != decreasing) std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace metoz::formats

/*
 * Truncates a double to 32 bits, testing for NaN and both limits first because the bare cast is
 * undefined beyond them.
 */
#include "common/conversions.hpp"

#include <cmath>
#include <limits>

namespace metoz {

int32_t trunc_to_i32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace metoz

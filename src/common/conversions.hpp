// Conversions that are never undefined: NaN and values beyond the target's
// range give a defined result instead.
#pragma once

#include <cstdint>

namespace metoz {

// Truncates toward zero into a 32-bit int; NaN gives 0 and values beyond the
// range saturate.
int32_t trunc_to_i32(double value);

// The low 16 bits of the truncated value, as the 16-bit fields store it.
inline int16_t trunc_to_i16_bits(double value) { return static_cast<int16_t>(trunc_to_i32(value)); }

}  // namespace metoz

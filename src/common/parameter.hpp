// A parameter of the library as a type.  The exported routines take its code
// (METOZ_Z_WIND .. METOZ_REL_HUM, include/metoz.h); src/abi turns the code
// into this type, and the layers below pass the type.
#pragma once

#include <cstdint>
#include <span>

#include "metoz.h"

namespace metoz {

// A code outside the six is carried as it is: its limits are the default
// ones (parameter_limits), and no file holds it.
enum class Parameter : int16_t {
  z_wind = METOZ_Z_WIND,
  m_wind = METOZ_M_WIND,
  press = METOZ_PRESS,
  p_water = METOZ_P_WATER,
  ozone = METOZ_OZONE,
  rel_hum = METOZ_REL_HUM,
};

inline constexpr Parameter parameter_of(int code) {
  return static_cast<Parameter>(static_cast<int16_t>(code));
}
inline constexpr int16_t code_of(Parameter p) { return static_cast<int16_t>(p); }

// The table of the parameter of code `param` among one table per parameter
// given in code order (z_wind first); empty for any other code.
template <typename T, typename... Tables>
std::span<const T> table_of(int param, const Tables &...tables) {
  static_assert(sizeof...(Tables) == METOZ_REL_HUM + 1, "one table per parameter");
  const std::span<const T> all[] = {std::span<const T>(tables)...};
  if (param < METOZ_Z_WIND || param > METOZ_REL_HUM) return {};
  return all[param];
}

}  // namespace metoz

/*
 * Maps parameter names or digits to codes 0..5 and back, a code being an index into kNames.
 */
#include "params.hpp"

#include "errors.hpp"

namespace tool {

namespace {
const char *const kNames[6] = {"z_wind", "m_wind", "press", "p_water", "ozone", "rel_hum"};
}

const char *const kParameterList = "z_wind, m_wind, press, p_water, ozone, rel_hum";

int16_t parameter_code(const std::string &name) {
  // The match is exact: "2" gives 2, "02" or "Press" is refused.
  for (int16_t k = 0; k < 6; ++k)
    if (name == kNames[k] || name == std::to_string(k)) return k;
  throw UsageError("unknown parameter '" + name + "' (one of " + kParameterList + ")");
}

const char *parameter_name(int16_t code) { return code >= 0 && code < 6 ? kNames[code] : "?"; }

}  // namespace tool

// The parameters by the names the library gives them.
#pragma once

#include <cstdint>
#include <string>

namespace tool {

// Parameter code 0..5 of a name as the library names them (z_wind, m_wind,
// press, p_water, ozone, rel_hum) or of its digit; throws UsageError.
int16_t parameter_code(const std::string &name);
// The name of a code 0..5, "?" for any other.
const char *parameter_name(int16_t code);
extern const char *const kParameterList;  // "z_wind, m_wind, press, p_water, ozone, rel_hum"

}  // namespace tool

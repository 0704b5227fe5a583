// The unit of the instants that requests name.
#pragma once

#include <cstdint>

namespace support {

inline constexpr int32_t kHour = 3600 * 1000;  // milliseconds

}  // namespace support

// The sizes every layer agrees on: the grid unit of the pool, the name
// buffers, the QC byte of a bad value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "metoz.h"

namespace metoz {

// Parameter codes 0..5 (z_wind, m_wind, press, p_water, ozone, rel_hum).
inline constexpr int kParameterCount = 6;

// One grid unit: 721 latitudes by 1441 longitudes, a quarter-degree globe
// with both poles and both ends of the longitudes.
inline constexpr int32_t kMaxLat = 721;
inline constexpr int32_t kMaxLon = 1441;
inline constexpr std::size_t kGridUnit = 1038961;
static_assert(kGridUnit == static_cast<std::size_t>(kMaxLat) * kMaxLon);

// QC byte that marks a bad grid value.
inline constexpr unsigned char kQcBad = METOZ_QC_BAD;

// The file name buffers hold 255 bytes with the NUL.
inline constexpr std::size_t kNameSize = 255;
inline constexpr std::size_t kMaxNameLength = kNameSize - 1;

}  // namespace metoz

// An instant given as year, day of year and milliseconds, as a Julian day.
#pragma once

#include <cstdint>

namespace metoz {

// The day of month and the hours and minutes are taken as 16-bit values, as
// the time attributes and the request arguments carry them.
double instant_jd(int16_t year, int16_t day, int32_t msec);

}  // namespace metoz

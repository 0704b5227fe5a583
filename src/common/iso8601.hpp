// Instants as ISO 8601 UTC text to the millisecond, the one form in which
// every message and description of the library writes an instant:
// "2024-03-15T03:00:00.000Z".
#pragma once

#include <cstdint>
#include <string>

namespace metoz {

// The instant msec (0 .. a day) after the start of day (1..31) of month
// (1..12) of year, in the civil calendar.
std::string iso8601(int64_t year, int month, int day, int64_t msec);

// A Julian day counted in civil days, as the context's instants are;
// "(no valid instant)" when it is not finite or beyond any calendar.
std::string iso8601(double julian_day);

}  // namespace metoz

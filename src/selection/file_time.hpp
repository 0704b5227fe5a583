// An instant given as year, day of year and milliseconds, as a Julian day.
#pragma once

#include <cstdint>

namespace metoz {

// The day of month and the hours and minutes are taken as 16-bit values, as
// the time attributes and the request arguments carry them.
double instant_jd(int16_t year, int16_t day, int32_t msec);

// The period of an open near-real-time file as Julian days, from its six time
// attributes (an attribute of another number type is warned about and
// converted).  False, with the ERR_MSG text of the failing read, when an
// attribute is missing or unreadable.
bool read_file_period(int32_t sdfid, const char *file_name, double *start_jd, double *end_jd);

}  // namespace metoz

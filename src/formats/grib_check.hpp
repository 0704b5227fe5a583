// The framing of the messages of a GRIB2 file checked before ecCodes reads
// it: ecCodes copies and allocates by the total length that a message's
// first section states, so that a damaged length makes it copy past its
// buffer or ask for gigabytes.
#pragma once

#include <string>

namespace metoz::formats {

// "" when every message of `path` (found, like ecCodes finds them, at the
// next "GRIB" after the end of the one before) is of edition 2 and states a
// total length that holds its first section and its end ("7777"), ends
// within the file, and ends with "7777".  Otherwise what is wrong.
std::string grib_framing_problem(const std::string &path);

}  // namespace metoz::formats

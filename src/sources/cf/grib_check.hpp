// The framing of the messages of a GRIB file (editions 1 and 2) checked
// before ecCodes reads it: ecCodes copies and allocates by the total length
// that a message's first section states, and in edition 1 reads each section
// by the length it states, so that a damaged length makes it copy past its
// buffer or ask for gigabytes.
#pragma once

#include <string>

namespace metoz::formats {

// "" when every message of `path` (found, like ecCodes finds them, at the
// next "GRIB" after the end of the one before) is of edition 1 or 2 and
// states a total length that holds its first section and its end ("7777"),
// ends within the file, and ends with "7777"; and, in edition 1, its
// sections' lengths fit one after the other before the end, and its bitmap
// and values hold at least as many bits as its regular grid has points.
// Otherwise what is wrong.
std::string grib_framing_problem(const std::string &path);

}  // namespace metoz::formats

// get_ancillary called the way the tests call it: the outputs preset to
// sentinels, so that an element the library leaves alone shows, and standard
// output captured, so that the printed failure lines can be compared.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "metoz.h"
#include "time_units.hpp"

namespace support {

struct Pixel {
  float lat, lon;
};

// What the outputs hold before the call.
struct Sentinels {
  float value = -777.0f, diff = -777.0f;
  int16_t flag = 77;
};

// One call.  A null f2, f3 or cor is passed as a null pointer.
struct Call {
  const float *lat = nullptr, *lon = nullptr;
  std::optional<int32_t> npix;  // as passed; default: the number of pixels given as pairs
  int32_t year = 0, day = 0;
  std::optional<int32_t> eday;  // default: day
  int32_t msec = 0;
  const char *f1 = nullptr, *f2 = nullptr, *f3 = nullptr, *cor = nullptr;
  int32_t parm = 0;
  Sentinels sentinels;
  std::size_t room = 0;     // elements of each output; default npix (none when negative)
  bool full_words = false;  // through get_ancillary_ rather than get_ancillary
  bool capture = true;      // false where threads share standard output
  // Run just before and just after the library call (after the capture
  // starts, before it ends): hooks that must see the library alone.
  void (*before)() = nullptr;
  void (*after)() = nullptr;
};

struct Outcome {
  int32_t rc = 99;
  std::string printed;  // standard output during the call (when captured)
  std::vector<float> value, diff;
  std::vector<int16_t> flag;
};

// A call of parm on the files (f2, f3 "" for a climatology; cor "" for
// none) on day of year at msec; the names must outlive the call.
inline Call files_call(int32_t year, int32_t day, int32_t msec, const std::string &f1,
                       const std::string &f2, const std::string &f3, const std::string &cor,
                       int32_t parm) {
  Call c;
  c.year = year;
  c.day = day;
  c.msec = msec;
  c.f1 = f1.c_str();
  c.f2 = f2.c_str();
  c.f3 = f3.c_str();
  c.cor = cor.c_str();
  c.parm = parm;
  return c;
}

// rc and every value, difference and flag the same to the bit.
inline bool same_bits(const Outcome &a, const Outcome &b) {
  return a.rc == b.rc && a.value.size() == b.value.size() &&
         std::memcmp(a.value.data(), b.value.data(), a.value.size() * sizeof(float)) == 0 &&
         std::memcmp(a.diff.data(), b.diff.data(), a.diff.size() * sizeof(float)) == 0 &&
         a.flag == b.flag;
}

inline Outcome call(const Call &c) {
  Outcome o;
  const int32_t npix = c.npix.value_or(0);
  const std::size_t room = c.room != 0 ? c.room : static_cast<std::size_t>(npix > 0 ? npix : 0);
  o.value.assign(room, c.sentinels.value);
  o.diff.assign(room, c.sentinels.diff);
  o.flag.assign(room, c.sentinels.flag);
  const int32_t eday = c.eday.value_or(c.day);
  if (c.capture) testing::internal::CaptureStdout();
  if (c.before != nullptr) c.before();
  if (c.full_words) {
    o.rc = get_ancillary_(c.lat, c.lon, npix, c.year, c.day, eday, c.msec, c.f1, c.f2, c.f3, c.cor,
                          c.parm, o.value.data(), o.diff.data(), o.flag.data());
  } else {
    o.rc = get_ancillary(c.lat, c.lon, static_cast<int16_t>(npix), static_cast<int16_t>(c.year),
                         static_cast<int16_t>(c.day), static_cast<int16_t>(eday), c.msec, c.f1,
                         c.f2, c.f3, c.cor, static_cast<int16_t>(c.parm), o.value.data(),
                         o.diff.data(), o.flag.data());
  }
  if (c.after != nullptr) c.after();
  if (c.capture) {
    std::fflush(stdout);
    o.printed = testing::internal::GetCapturedStdout();
  }
  return o;
}

// The same on pixels given as pairs (the coordinates hold one more element,
// so that they are never null).
inline Outcome call(Call c, const std::vector<Pixel> &pixels) {
  std::vector<float> lat(pixels.size() + 1, 0.0f), lon(pixels.size() + 1, 0.0f);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    lat[i] = pixels[i].lat;
    lon[i] = pixels[i].lon;
  }
  c.lat = lat.data();
  c.lon = lon.data();
  if (!c.npix) c.npix = static_cast<int32_t>(pixels.size());
  return call(c);
}

// The line that get_ancillary prints for a failure of a routine it calls.
inline std::string failure_line(const std::string &err_msg) {
  return "\n****ERROR: get_ancillary: " + err_msg + "\n";
}

}  // namespace support

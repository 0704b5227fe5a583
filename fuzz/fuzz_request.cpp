// Fuzz target: the arguments of a request against the valid files of the
// reference world (and against missing, empty, foreign, over-long names, a
// folder, a named pipe and a device).
//
// The input is read from the front, one field after another (zeros once it
// runs out):
//   [names: mode, 3 picks] [cor pick] [npix: 2 bytes] [entry: bit 1 the word-sized
//   entry, bit 2 npix as given (else npix % 512)]
//   [year mode + 2] [day mode + 2] [eday mode + 2] [msec mode + 4] [parm mode + 2]
//   then per pixel: [mode] and its bytes, repeated cyclically over npix.
//
// Checks: the result is 0 or -1; a failed request leaves diff_out alone; a
// successful one flags every pixel 0 or 1; the same request at once again
// gives the same answer; the output arrays, sized exactly to npix, are never
// written or read past their ends; and the canary answers as at the start.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "metoz.h"
#include "world.hpp"

namespace {

struct Input {
  const uint8_t *data;
  size_t size;
  size_t at = 0;
  template <typename T>
  T take() {
    T v{};
    unsigned char bytes[sizeof(T)] = {};
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = at < size ? data[at++] : 0;
    std::memcpy(&v, bytes, sizeof(T));
    return v;
  }
};

// The high bit of a pick only says that it is taken (pick_names).
const char *pick_name(uint8_t k) {
  const metoz_fuzz::World &w = metoz_fuzz::world();
  switch ((k & 0x7F) % 18) {
    case 0:
      return nullptr;
    case 1:
      return "";
    case 2:
      return w.clim.c_str();
    case 3:
      return w.nrt[0].c_str();
    case 4:
      return w.nrt[1].c_str();
    case 5:
      return w.nrt[2].c_str();
    case 6:
      return w.omi[0].c_str();
    case 7:
      return w.omi[1].c_str();
    case 8:
      return w.omi[2].c_str();
    case 9:
      return w.missing.c_str();
    case 10:
      return w.directory.c_str();
    case 11:
      return w.empty.c_str();
    case 12:
      return w.text.c_str();
    case 13:
      return w.name_254.c_str();
    case 14:
      return w.name_255.c_str();
    case 15:
      return w.cor.c_str();
    case 16:
      return w.fifo.c_str();
    default:
      return w.device.c_str();
  }
}

const char *pick_cor(uint8_t k) {
  const metoz_fuzz::World &w = metoz_fuzz::world();
  switch (k % 8) {
    case 0:
      return "";
    case 1:
      return w.cor.c_str();
    case 2:
      return w.missing.c_str();
    case 3:
      return w.text.c_str();
    case 4:
      return w.clim.c_str();
    case 5:
      return w.directory.c_str();
    case 6:
      return w.name_255.c_str();
    default:
      return w.cor.c_str();
  }
}

// Three names: a climatology, the analyses or the ozone maps with up to two
// of them replaced, or three picks.
void pick_names(Input &in, const char *names[3]) {
  const metoz_fuzz::World &w = metoz_fuzz::world();
  const auto mode = in.take<uint8_t>();
  const uint8_t picks[3] = {in.take<uint8_t>(), in.take<uint8_t>(), in.take<uint8_t>()};
  switch (mode % 4) {
    case 0:
      names[0] = (picks[0] & 0x80) ? pick_name(picks[0]) : w.clim.c_str();
      names[1] = (picks[1] & 1) ? "" : nullptr;
      names[2] = (picks[2] & 0x80) ? pick_name(picks[2]) : nullptr;
      return;
    case 1:
    case 2: {
      const std::string *set = mode % 4 == 1 ? w.nrt : w.omi;
      for (int i = 0; i < 3; ++i) names[i] = set[i].c_str();
      for (int i = 0; i < 3; ++i) {
        if (picks[i] & 0x80) names[i] = pick_name(picks[i]);
      }
      return;
    }
    default:
      for (int i = 0; i < 3; ++i) names[i] = pick_name(picks[i]);
  }
}

int16_t pick_i16(Input &in, const int16_t *usual, int nusual) {
  const auto mode = in.take<uint8_t>();
  const auto raw = in.take<int16_t>();
  if (mode % 4 == 3) return raw;
  return usual[static_cast<uint16_t>(raw) % nusual];
}

int32_t pick_msec(Input &in) {
  static const int32_t usual[] = {0,        3 * 3600000, 6 * 3600000, 43199999,
                                  43200000, 86399999,    86400000,    -1};
  const auto mode = in.take<uint8_t>();
  const auto raw = in.take<int32_t>();
  if (mode % 4 == 3) return raw;
  return usual[static_cast<uint32_t>(raw) % std::size(usual)];
}

const float kSpecial[] = {std::numeric_limits<float>::quiet_NaN(),
                          -std::numeric_limits<float>::quiet_NaN(),
                          INFINITY,
                          -INFINITY,
                          FLT_MAX,
                          -FLT_MAX,
                          FLT_MIN,
                          FLT_TRUE_MIN,
                          0.0f,
                          -0.0f,
                          90.0f,
                          -90.0f,
                          90.0001f,
                          -90.0001f,
                          180.0f,
                          -180.0f,
                          360.0f,
                          -360.0f,
                          540.0f,
                          720.0f,
                          1e10f,
                          -1e10f,
                          179.9999f,
                          -179.9999f,
                          170.0f,
                          175.0f,
                          185.0f,
                          -185.0f,
                          2147483648.0f,
                          -2147483904.0f};

float pixel_value(Input &in, uint8_t mode, bool is_lat) {
  switch (mode % 4) {
    case 0:
      return in.take<float>();
    case 1:
      return kSpecial[in.take<uint8_t>() % std::size(kSpecial)];
    case 2: {
      // A grid line of the 10-degree or 5-degree grids, or one ulp beside it.
      const auto k = in.take<uint8_t>();
      float v = is_lat ? 90.0f - 10.0f * static_cast<float>(k % 19)
                       : -180.0f + 5.0f * static_cast<float>(k % 73);
      if (k & 0x80) v = std::nextafter(v, (k & 0x40) ? INFINITY : -INFINITY);
      return v;
    }
    default:
      return static_cast<float>(in.take<int16_t>()) / 64.0f;
  }
}

struct Outputs {
  int16_t npix;
  std::unique_ptr<float[]> lat, lon, value, diff;
  std::unique_ptr<int16_t[]> flag;
  explicit Outputs(int16_t n) : npix(n) {
    const size_t k = n > 0 ? static_cast<size_t>(n) : 0;
    if (k == 0) return;  // no arrays at all: nothing may touch them
    lat.reset(new float[k]);
    lon.reset(new float[k]);
    value.reset(new float[k]);
    diff.reset(new float[k]);
    flag.reset(new int16_t[k]);
    for (size_t i = 0; i < k; ++i) {
      lat[i] = lon[i] = 0.0f;
      value[i] = -7777.0f;
      diff[i] = -8888.0f;
      flag[i] = 99;
    }
  }
  size_t count() const { return npix > 0 ? static_cast<size_t>(npix) : 0; }
};

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "\nrequest: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  metoz_fuzz::silence_stdout();
  metoz_fuzz::require_canary();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input in{data, size};
  const char *names[3] = {nullptr, nullptr, nullptr};
  pick_names(in, names);
  const char *cor = pick_cor(in.take<uint8_t>());
  auto npix = in.take<int16_t>();
  const auto entry = in.take<uint8_t>();
  // Most inputs keep to scan lines of a few hundred pixels (a long one costs
  // the fuzzer time that short ones use better); option bit 2 keeps any count.
  if ((entry & 2) == 0) npix = static_cast<int16_t>(npix % 512);
  static const int16_t years[] = {2024, 2024, 2023, 2025, 1900, -1};
  static const int16_t days[] = {75, 75, 74, 76, 1, 366, 0, -1};
  static const int16_t parms[] = {0, 1, 2, 3, 4, 5, 4, 6, -1};
  const int16_t year = pick_i16(in, years, 6);
  const int16_t day = pick_i16(in, days, 8);
  const int16_t eday = pick_i16(in, days, 8);
  const int32_t msec = pick_msec(in);
  const int16_t parm = pick_i16(in, parms, 9);

  Outputs a(npix), b(npix);
  const size_t pixels_at = in.at;
  for (size_t p = 0; p < a.count(); ++p) {
    if (in.at >= in.size) in.at = pixels_at;  // repeat the described pixels
    const auto mode = in.take<uint8_t>();
    a.lat[p] = pixel_value(in, mode, true);
    a.lon[p] = pixel_value(in, mode >> 2, false);
  }
  for (size_t p = 0; p < a.count(); ++p) {
    b.lat[p] = a.lat[p];
    b.lon[p] = a.lon[p];
  }

  auto run = [&](Outputs &o) {
    if ((entry & 1) == 0) {
      return get_ancillary(o.lat.get(), o.lon.get(), npix, year, day, eday, msec, names[0],
                           names[1], names[2], cor, parm, o.value.get(), o.diff.get(),
                           o.flag.get());
    }
    // The word-sized entry: only the low 16 bits count.
    const int32_t high = static_cast<int32_t>(static_cast<uint32_t>(entry) << 16);
    auto word = [high](int16_t v) { return high | static_cast<int32_t>(static_cast<uint16_t>(v)); };
    return get_ancillary_(o.lat.get(), o.lon.get(), word(npix), word(year), word(day), word(eday),
                          msec, names[0], names[1], names[2], cor, word(parm), o.value.get(),
                          o.diff.get(), o.flag.get());
  };

  const int32_t rc = run(a);
  if (rc != 0 && rc != -1) fail("result neither 0 nor -1");
  for (size_t p = 0; p < a.count(); ++p) {
    if (rc != 0 && a.diff[p] != -8888.0f) fail("a failed request wrote diff_out");
    if (rc == 0 && a.flag[p] != 0 && a.flag[p] != 1) fail("a pixel flag is neither 0 nor 1");
  }
  const int32_t again = run(b);
  if (again != rc) fail("the same request at once again gave another result");
  if (rc == 0) {
    const size_t n = a.count();
    if (n > 0 && (std::memcmp(a.value.get(), b.value.get(), n * sizeof(float)) != 0 ||
                  std::memcmp(a.diff.get(), b.diff.get(), n * sizeof(float)) != 0 ||
                  std::memcmp(a.flag.get(), b.flag.get(), n * sizeof(int16_t)) != 0))
      fail("the same request at once again gave other values");
  }

  metoz_fuzz::require_canary();
  return 0;
}

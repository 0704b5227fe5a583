// Fuzz target: the bytes of a netCDF-4 ozone correction file (seeds from the
// fixture writer), read by corr_oz and by ozone requests that name it.
//
// Input layout: the file's bytes, then four steering bytes at the end
//   [instrument] [year] [day] [options]
// instrument % 4 (3 is no instrument), year 2000 + year % 32, day 1 + day * 366 / 256,
// and the option bits: 0..2 the field's shape (rows 0, 1, 18, 19, 36, 180,
// 721, 5 with 1441 columns), 8 the file also corrects a request for the
// daily ozone maps.
//
// corr_oz must leave the field untouched when it fails, and must never change
// a QC-bad point when it succeeds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "common/heap_check.hpp"
#include "metoz.h"
#include "world.hpp"

namespace {

struct Shape {
  int32_t nlat, nlon;
};
const Shape kShapes[8] = {{0, 36},  {1, 36},    {18, 36},    {19, 72},
                          {36, 72}, {180, 360}, {721, 1441}, {5, 1441}};

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "\ncorr_oz: %s\n", what);
  std::abort();
}

void correct_field(const std::string &name, int instrument, int16_t year, int16_t day,
                   const Shape &shape) {
  const std::size_t n = static_cast<std::size_t>(shape.nlat) * static_cast<std::size_t>(shape.nlon);
  // Exactly the field's size, so that a read or write past it is caught.
  std::vector<int16_t> field(n);
  std::vector<unsigned char> qc(n);
  for (std::size_t i = 0; i < n; ++i) {
    field[i] = static_cast<int16_t>(200 + static_cast<int>(i % 251));
    qc[i] = i % 13 == 0 ? METOZ_QC_BAD : static_cast<unsigned char>(i % 7);
  }
  const std::vector<int16_t> before = field;
  const int32_t dims[2] = {shape.nlat, shape.nlon};
  const int32_t rc = corr_oz(name.c_str(), field.data(), qc.data(), dims, year, day, instrument);
  if (rc != 0 && rc != -1) fail("result neither 0 nor -1");
  if (rc != 0 && field != before) fail("a failed correction changed the field");
  for (std::size_t i = 0; i < n; ++i) {
    if (qc[i] == METOZ_QC_BAD && field[i] != before[i]) fail("a QC-bad point was changed");
  }
}

// The daily ozone maps under names of their own, so that they are read (and
// corrected) again.
void correct_request(const std::string &cor) {
  const metoz_fuzz::World &w = metoz_fuzz::world();
  std::string names[3];
  for (int t = 0; t < 3; ++t) {
    names[t] = metoz_fuzz::fresh_name("map", "_OMI.hdf");
    if (::link(w.omi[t].c_str(), names[t].c_str()) != 0) std::abort();
  }
  constexpr int16_t kNpix = 4;
  const float lat[kNpix] = {0.0f, 45.5f, -89.0f, 10.0f};
  const float lon[kNpix] = {0.0f, 170.0f, -179.0f, 181.0f};
  float value[kNpix], diff[kNpix];
  int16_t flag[kNpix];
  get_ancillary(lat, lon, kNpix, metoz_fuzz::kYear, metoz_fuzz::kDay, metoz_fuzz::kDay,
                metoz_fuzz::kOmiMsec, names[0].c_str(), names[1].c_str(), names[2].c_str(),
                cor.c_str(), METOZ_OZONE, value, diff, flag);
  for (const std::string &n : names) ::unlink(n.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  metoz_fuzz::silence_stdout();
  metoz_fuzz::require_canary();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint8_t steer[4] = {2, 24, 52, 2};
  const size_t nsteer = size < 4 ? size : 4;
  std::memcpy(steer + (4 - nsteer), data + size - nsteer, nsteer);
  size -= nsteer;
  const int instrument = steer[0] % 4;
  const auto year = static_cast<int16_t>(2000 + steer[1] % 32);
  const auto day = static_cast<int16_t>(1 + steer[2] * 366 / 256);
  const Shape &shape = kShapes[steer[3] & 7];

  metoz::global_heap_problem(std::span<const uint8_t>(data, size));
  const std::string name = metoz_fuzz::fresh_name("cor", ".nc");
  if (!metoz_fuzz::write_bytes(name, data, size)) std::abort();
  correct_field(name, instrument, year, day, shape);
  if ((steer[3] & 8) != 0) {
    correct_request(name);
    metoz_fuzz::require_canary();
  }
  ::unlink(name.c_str());
  return 0;
}

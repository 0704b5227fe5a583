// Fuzz target: the bytes of an HDF4 ancillary file (seeds: climatology and
// near-real-time files from the fixture writers), read through every entry
// point that takes a file.
//
// Input layout: the file's bytes, then four steering bytes at the end
//   [parm] [month] [where] [options]
// parm % 6 is the parameter, month % 12 + 1 the climatology month; where % 3
// is the position of the file among the three near-real-time names and
// where / 3 % 4 the entry points: 0 anc_get_time, read_climatology,
// get_NRT_data and get_refs; 1 read_NRT; 2 get_ancillary with the file as the
// climatology; 3 get_ancillary with the file among near-real-time files.
// Option bits: 1 "OMI" in the name (longitude-dependent ozone maps), 2 with
// the correction file, 4 the file is the second name of the read_NRT calls.
//
// Each input gets a file name of its own, so neither the file-time cache nor
// the residency record can answer from an earlier input.  Afterwards the
// canary requests must answer exactly as at the start: a bad file must not
// disturb the grids already resident, and must not keep files or data sets
// open (the next files could no longer be opened).
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mfhdf.h"

#include "legacy/pool.hpp"
#include "metoz.h"
#include "world.hpp"

namespace {

using metoz::kGridUnit;
using metoz::kMaxLat;
using metoz::kMaxLon;

// Buffers of exactly the pool's capacities: a read beyond them is caught by
// AddressSanitizer at their ends.
struct Buffers {
  int32_t dims[2] = {0, 0};
  float *lat = new float[kMaxLat];
  float *lon = new float[kMaxLon];
  float *field1 = new float[kGridUnit];
  float *field2 = new float[kGridUnit];
  int16_t *ozone1 = new int16_t[kGridUnit];
  int16_t *ozone2 = new int16_t[kGridUnit];
  unsigned char *qc1 = new unsigned char[kGridUnit];
  unsigned char *qc2 = new unsigned char[kGridUnit];
  void *data1(int parm) { return parm == METOZ_OZONE ? static_cast<void *>(ozone1) : field1; }
  void *data2(int parm) { return parm == METOZ_OZONE ? static_cast<void *>(ozone2) : field2; }
};

Buffers &buffers() {
  static Buffers *b = new Buffers;  // kept for the process, like the library's pool
  return *b;
}

const char *const kMonths[12] = {"January",   "February", "March",    "April",
                                 "May",       "June",     "July",     "August",
                                 "September", "October",  "November", "December"};

// The day of year of the 15th of month (1..12) in 2024.
int16_t mid_month_day(int month) {
  static const int16_t starts[12] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
  return static_cast<int16_t>(starts[month - 1] + 15);
}

constexpr int16_t kNpix = 6;
const float kLat[kNpix] = {0.0f, 45.5f, -89.5f, 90.0f, -12.25f, 30.0f};
const float kLon[kNpix] = {0.0f, -179.9f, 130.5f, 180.0f, 359.0f, -10.0f};

struct Answer {
  int32_t rc;
  float value[kNpix];
  float diff[kNpix];
  int16_t flag[kNpix];
};

Answer request(const char *f1, const char *f2, const char *f3, const char *cor, int16_t parm,
               int16_t day, int32_t msec) {
  Answer a{};
  a.rc = get_ancillary(kLat, kLon, kNpix, metoz_fuzz::kYear, day, day, msec, f1, f2, f3, cor, parm,
                       a.value, a.diff, a.flag);
  return a;
}

// A request repeated at once reads nothing the second time and must give
// the same answer.
void require_same(const Answer &first, const Answer &second, const char *what) {
  if (first.rc == 0 && second.rc == 0 &&
      (std::memcmp(first.value, second.value, sizeof first.value) != 0 ||
       std::memcmp(first.diff, second.diff, sizeof first.diff) != 0 ||
       std::memcmp(first.flag, second.flag, sizeof first.flag) != 0)) {
    std::fprintf(stderr, "\n%s: a repeated request answered differently\n", what);
    std::abort();
  }
  for (int p = 0; p < kNpix && first.rc == 0; ++p) {
    if (first.flag[p] != 0 && first.flag[p] != 1) {
      std::fprintf(stderr, "\n%s: pixel %d has flag %d\n", what, p, first.flag[p]);
      std::abort();
    }
  }
}

void read_directly(const std::string &name, int parm, int month, const char *cor) {
  Buffers &b = buffers();
  double start = 0, end = 0;
  anc_get_time(name.c_str(), &start, &end);

  read_climatology(name.c_str(), static_cast<int16_t>(parm), static_cast<int16_t>(month), b.dims,
                   b.lat, b.lon, b.data1(parm));

  int32_t sdfid = -1, fid = -1;
  if (openHDF(name.c_str(), &sdfid, &fid) == 0) {
    get_NRT_data(fid, sdfid, cor, static_cast<int16_t>(parm), b.dims, b.lat, b.lon, b.data1(parm),
                 b.qc1);
    const int32_t vgroup = Vfind(fid, kMonths[month - 1]);
    if (vgroup > 0) {
      int32_t vdata = -1, sds1 = -1, sds2 = -1;
      int32_t sizes[H4_MAX_VAR_DIMS] = {};
      const std::string mean = std::string(parm == 4 ? "ozone" : "press") + "_mean";
      if (get_refs(fid, sdfid, vgroup, mean.c_str(), "z_wind_mean", &vdata, &sds1, &sds2, sizes) ==
          0) {
        if (sds1 >= 0) SDendaccess(sds1);
        if (sds2 >= 0 && sds2 != sds1) SDendaccess(sds2);
      }
    }
    closeHDF(sdfid, fid);
  }
}

void read_pairs(const std::string &name, int parm, const char *cor, bool second) {
  Buffers &b = buffers();
  // Both orders with a valid file, and the file with itself.
  const std::string &other = metoz_fuzz::world().nrt[1];
  const char *f1 = second ? other.c_str() : name.c_str();
  const char *f2 = second ? name.c_str() : other.c_str();
  for (int16_t status = 1; status <= 3; ++status) {
    read_NRT(f1, f2, cor, static_cast<int16_t>(parm), status, b.dims, b.lat, b.lon, b.data1(parm),
             b.data2(parm), b.qc1, b.qc2);
  }
  read_NRT(name.c_str(), name.c_str(), cor, static_cast<int16_t>(parm), 3, b.dims, b.lat, b.lon,
           b.data1(parm), b.data2(parm), b.qc1, b.qc2);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  metoz_fuzz::silence_stdout();
  metoz_fuzz::require_canary();  // records the answers
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint8_t steer[4] = {0, 0, 0, 0};
  const size_t nsteer = size < 4 ? size : 4;
  std::memcpy(steer + (4 - nsteer), data + size - nsteer, nsteer);
  size -= nsteer;
  const int parm = steer[0] % 6;
  const int month = steer[1] % 12 + 1;
  const int where = steer[2] % 3;
  const int mode = steer[2] / 3 % 4;
  const bool omi = (steer[3] & 1) != 0;
  const metoz_fuzz::World &w = metoz_fuzz::world();
  const char *cor = (steer[3] & 2) != 0 ? w.cor.c_str() : "";
  const bool second = (steer[3] & 4) != 0;

  const std::string name = metoz_fuzz::fresh_name("in", omi ? "_OMI.hdf" : ".hdf");
  if (!metoz_fuzz::write_bytes(name, data, size)) std::abort();

  const int16_t p = static_cast<int16_t>(parm);
  if (mode == 0) read_directly(name, parm, month, cor);
  if (mode == 1) read_pairs(name, parm, cor, second);
  if (mode == 2) {
    const int16_t day = mid_month_day(month);
    const Answer c1 = request(name.c_str(), nullptr, nullptr, "", p, day, 0);
    const Answer c2 = request(name.c_str(), nullptr, nullptr, "", p, day, 0);
    require_same(c1, c2, "climatology");
  }
  if (mode == 3) {
    // The file among three near-real-time names; the ozone maps when "OMI".
    const std::string *set = (omi || parm == METOZ_OZONE) ? w.omi : w.nrt;
    const char *names[3] = {set[0].c_str(), set[1].c_str(), set[2].c_str()};
    names[where] = name.c_str();
    const int32_t msec = set == w.omi ? metoz_fuzz::kOmiMsec : metoz_fuzz::kNrtMsec;
    const Answer n1 = request(names[0], names[1], names[2], cor, p, metoz_fuzz::kDay, msec);
    const Answer n2 = request(names[0], names[1], names[2], cor, p, metoz_fuzz::kDay, msec);
    require_same(n1, n2, "near-real-time");
  }

  ::unlink(name.c_str());
  metoz_fuzz::require_canary();
  return 0;
}

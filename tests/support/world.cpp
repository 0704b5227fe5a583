/*
 * Builds a scratch folder of valid and awkward input files on first use, then puts a fixed list of
 * requests to get_ancillary and compares the answers bit for bit. The folder and its paths live in
 * one static object, which the requests, world() and fresh_name() reach through store(). The first
 * check_canary() that succeeds becomes the reference for the rest of the process, so it has to run
 * before the inputs whose after-effects are being looked for.
 */
#include "world.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "files.hpp"
#include "metoz.h"
#include "nc_writer.hpp"
#include "temp_dir.hpp"

namespace metoz_fuzz {
namespace {

constexpr int32_t kNlat = 19;  // 90N to 90S every 10 degrees
constexpr int32_t kNlon = 36;  // 180W to 170E every 10 degrees: a global grid
const fixture::Geometry kGrid{10.0f, 10.0f, -90.0f, -180.0f};
const fixture::Geometry kFineLon{10.0f, 5.0f, -90.0f, -180.0f};  // 72 longitudes

// Smooth fields inside every parameter's valid range; t is the analysis
// (0..2) of a near-real-time file or the month of a climatology.
double field_value(int parm, int t, int r, int c) {
  // Successive t differ by a constant per parameter, 7 for ozone. The finest map reaches r = 18, c
  // = 71, t = 2, which gives 250 + 90 + 142 + 14 = 496.
  switch (parm) {
    case METOZ_Z_WIND:
      return -20.0 + r + 0.5 * c + 0.75 * t;
    case METOZ_M_WIND:
      return 10.0 - 0.5 * r + 0.25 * c - 0.5 * t;
    case METOZ_PRESS:
      return 950.0 + 3.0 * r + c + 2.0 * t;
    case METOZ_P_WATER:
      return 10.0 + 2.0 * r + c + 3.0 * t;
    case METOZ_OZONE:
      return 250.0 + 5.0 * r + 2.0 * c + 7.0 * t;
    default:
      return 20.0 + 2.0 * r + c + t;
  }
}

// A scattering of QC-bad points, so that the fill and mend rules take part.
uint8_t qc_value(int parm, int r, int c) {
  // The corners of a two-by-two cell differ by 0, 3, 7 and 10 modulo 17, so at most one of them is
  // bad and three good ones remain. Changing the factors can break this, and check_canary()
  // refuses flagged pixels.
  return (r * 7 + c * 3 + parm) % 17 == 0 ? METOZ_QC_BAD : 0;
}

std::string padded_name(const std::string &dir, std::size_t length) {
  const std::string head = dir + "/n";
  const std::string tail = ".hdf";
  // The name returned here already has length characters or more; going on would let the unsigned
  // subtraction below wrap around.
  if (head.size() + tail.size() >= length) return head + tail;  // scratch path too long already
  return head + std::string(length - head.size() - tail.size(), 'a') + tail;
}

// Lives as a static in store(), so its destructor runs at normal exit. The constructor must not
// call world() or fresh_name(): both would re-enter store() while its static is still being
// initialised.
struct Store {
  fixture::TempDir tmp;
  World w;

  Store() {
    w.dir = tmp.dir;
    w.clim = tmp.path("clim.hdf");
    fixture::ClimOptions c;
    c.nlat = kNlat;
    c.nlon = kNlon;
    c.geom = kGrid;
    c.value = [](int parm, int month, int r, int col) { return field_value(parm, month, r, col); };
    fixture::write_climatology(w.clim, c);

    for (int t = 0; t < 3; ++t) {
      w.nrt[t] = tmp.path("nrt_" + std::to_string(t) + ".hdf");
      fixture::NrtOptions o;
      o.nlat = kNlat;
      o.nlon = kNlon;
      o.geom = kGrid;
      o.start_year = o.end_year = kYear;
      o.start_day = o.end_day = kDay;
      // 0, 21600000 and 43200000 ms; kNrtMsec, 10800000, lies midway between the first two.
      o.start_msec = o.end_msec = t * 6 * 3600 * 1000;
      o.value = [t](int parm, int r, int col) { return field_value(parm, t, r, col); };
      o.qc = qc_value;
      o.data_source = "GRIDDED";
      fixture::write_nrt(w.nrt[t], o);
    }

    for (int t = 0; t < 3; ++t) {
      w.omi[t] = tmp.path("ozone_" + std::to_string(74 + t) + "_OMI.hdf");
      fixture::NrtOptions o;
      o.nlat = kNlat;
      // Only the third map has 5-degree columns, so the ozone request mixes two grid widths.
      o.nlon = t == 2 ? 72 : kNlon;
      o.geom = t == 2 ? kFineLon : kGrid;
      o.start_year = o.end_year = kYear;
      o.start_day = o.end_day = static_cast<int16_t>(kDay - 1 + t);
      o.start_msec = 0;
      o.end_msec = 86399999;
      o.parms = {METOZ_OZONE};
      o.value = [t](int parm, int r, int col) { return field_value(parm, t, r, col); };
      o.qc = qc_value;
      o.data_source = "AURAOMI";
      fixture::write_nrt(w.omi[t], o);
    }

    w.cor = tmp.path("correction.nc");
    fixture::CorrLayout layout;
    // The group bears the data source name of the ozone maps, and its months include the canary's
    // date. Values run from -0.5 to 1.5.
    layout.groups.push_back(fixture::corr_group("AURAOMI", 2023, 1, 2024, 12, [](int b, int col) {
      return 0.25f * static_cast<float>(b % 7) - 0.5f + 0.125f * static_cast<float>(col % 5);
    }));
    // Values run from 1.0 to 2.0.
    layout.groups.push_back(fixture::extrap_group(13, [](int b, int col) {
      return 1.5f - 0.125f * static_cast<float>(b % 5) + 0.25f * static_cast<float>(col % 3);
    }));
    fixture::write_correction(w.cor, layout);

    w.text = tmp.path("notes.txt");
    std::ofstream(w.text) << "not an ancillary file\n";
    w.empty = tmp.path("empty.hdf");
    std::ofstream(w.empty).flush();
    w.missing = tmp.path("missing.hdf");
    w.directory = tmp.path("folder.hdf");
    ::mkdir(w.directory.c_str(), 0755);
    w.fifo = tmp.path("pipe.hdf");
    ::mkfifo(w.fifo.c_str(), 0644);
    w.device = "/dev/null";

    w.name_254 = padded_name(w.dir, 254);
    // Needs nrt[0] on disk, so this comes after the loop that writes it. Nothing is created under
    // name_255.
    const std::vector<uint8_t> first = read_bytes(w.nrt[0]);
    write_bytes(w.name_254, first.data(), first.size());
    w.name_255 = padded_name(w.dir, 255);
  }
};

Store &store() {
  static Store s;
  return s;
}

// The canary's pixels: ordinary points, grid lines, both poles, both sides of
// the date line.
constexpr int16_t kNpix = 9;
const float kLat[kNpix] = {0.0f, 45.5f, -12.25f, 89.9f, -90.0f, 90.0f, -33.3f, 10.0f, 60.0f};
// On the 10-degree grids the last column is 170E, so 179.9 and 175 fall in the cell that wraps
// round to 180W, while 170 lies on that column.
const float kLon[kNpix] = {0.0f, 7.25f, 130.5f, 179.9f, -180.0f, 175.0f, -70.6f, -175.0f, 170.0f};

struct Request {
  const char *label;
  int16_t parm;
  // Selects the files, the time of day and whether the correction file is passed.
  int kind;  // 0 climatology, 1 near-real-time analyses, 2 daily ozone maps
};
const Request kRequests[] = {
    {"climatology z_wind", METOZ_Z_WIND, 0},      {"climatology press", METOZ_PRESS, 0},
    {"climatology rel_hum", METOZ_REL_HUM, 0},    {"near-real-time m_wind", METOZ_M_WIND, 1},
    {"near-real-time p_water", METOZ_P_WATER, 1}, {"ozone maps, corrected", METOZ_OZONE, 2},
};
constexpr std::size_t kCount = std::size(kRequests);

struct Answer {
  int32_t rc = 0;
  float value[kNpix] = {};
  float diff[kNpix] = {};
  int16_t flag[kNpix] = {};
  // Bitwise, so a NaN equals the same NaN and 0 differs from -0. The arrays are compared one by
  // one because the struct may end in padding bytes with no set value.
  bool operator==(const Answer &o) const {
    return rc == o.rc && std::memcmp(value, o.value, sizeof value) == 0 &&
           std::memcmp(diff, o.diff, sizeof diff) == 0 &&
           std::memcmp(flag, o.flag, sizeof flag) == 0;
  }
};

Answer ask(const Request &q, const char *f1, const char *f2, const char *f3) {
  const World &w = store().w;
  Answer a;
  const char *cor = q.kind == 2 ? w.cor.c_str() : "";
  const int32_t msec = q.kind == 2 ? kOmiMsec : kNrtMsec;
  a.rc = get_ancillary(kLat, kLon, kNpix, kYear, kDay, kDay, msec, f1, f2, f3, cor, q.parm, a.value,
                       a.diff, a.flag);
  return a;
}

Answer ask(const Request &q) {
  const World &w = store().w;
  switch (q.kind) {
    case 0:
      return ask(q, w.clim.c_str(), nullptr, nullptr);
    case 1:
      return ask(q, w.nrt[0].c_str(), w.nrt[1].c_str(), w.nrt[2].c_str());
    default:
      return ask(q, w.omi[0].c_str(), w.omi[1].c_str(), w.omi[2].c_str());
  }
}

std::string describe(const char *label, const Answer &want, const Answer &got) {
  char line[256];
  std::string s = std::string("canary request \"") + label + "\" changed its answer:";
  std::snprintf(line, sizeof line, " rc %d -> %d;", want.rc, got.rc);
  s += line;
  for (int p = 0; p < kNpix; ++p) {
    if (want.value[p] == got.value[p] && want.flag[p] == got.flag[p] &&
        std::memcmp(&want.diff[p], &got.diff[p], sizeof(float)) == 0)
      continue;
    // Nine significant digits tell any two different floats apart.
    std::snprintf(line, sizeof line, " pixel %d: %.9g/%.9g/%d -> %.9g/%.9g/%d;", p, want.value[p],
                  want.diff[p], want.flag[p], got.value[p], got.diff[p], got.flag[p]);
    s += line;
  }
  return s + " (ERR_MSG: " + ERR_MSG + ")";
}

}  // namespace

const World &world() { return store().w; }

std::string check_canary() {
  static std::unique_ptr<Answer[]> reference;
  // Stays null until a whole round succeeds, so a failed first round is tried again by the next
  // call.
  if (!reference) {
    auto first = std::make_unique<Answer[]>(kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
      first[i] = ask(kRequests[i]);
      if (first[i].rc != 0)
        return std::string("canary request \"") + kRequests[i].label + "\" failed: " + ERR_MSG;
      for (int p = 0; p < kNpix; ++p) {
        if (first[i].flag[p] != 0)
          return std::string("canary request \"") + kRequests[i].label + "\" flags a pixel";
      }
    }
    reference = std::move(first);
    return {};
  }
  for (std::size_t i = 0; i < kCount; ++i) {
    const Answer got = ask(kRequests[i]);
    // Stops at the first request that differs; later ones are not run.
    if (!(got == reference[i])) return describe(kRequests[i].label, reference[i], got);
  }
  return {};
}

void require_canary() {
  const std::string what = check_canary();
  if (what.empty()) return;
  // Goes to stderr because silence_stdout() may have sent standard output to /dev/null.
  std::fprintf(stderr, "\n%s\n", what.c_str());
  // Abort skips static destructors, so the scratch files are left behind.
  std::abort();
}

std::string fresh_name(const char *stem, const char *suffix) {
  // One counter serves all stems: "bad" then "x" give bad1 and x2. The file itself is not created.
  static unsigned long counter = 0;
  return world().dir + "/" + stem + std::to_string(++counter) + suffix;
}

bool write_bytes(const std::string &path, const uint8_t *data, std::size_t size) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  // With size 0 the write is skipped, so data may be null and an empty file results.
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  // The close comes first in the expression so that it happens even after a failed write; it also
  // reports errors from flushing buffered bytes.
  return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> read_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void silence_stdout() {
  if (std::getenv("METOZ_FUZZ_VERBOSE") != nullptr) return;
  // Text already buffered must reach the old output before the descriptor is replaced.
  std::fflush(stdout);
  const int fd = ::open("/dev/null", O_WRONLY);
  if (fd < 0) return;
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
}

}  // namespace metoz_fuzz

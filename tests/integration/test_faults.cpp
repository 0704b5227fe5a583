// Faults that long processing jobs meet in the files and arguments they hand
// over.  Each row of the fault table breaks one thing and checks the result and
// the text of the failure; then valid requests right after it must get the
// right values, both for parameters that were resident before the fault and
// for the one that failed.  The regression tests below the table are named
// after the faults that fuzzing found.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <hdf.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "descriptors.hpp"
#include "files.hpp"
#include "legacy_request.hpp"
#include "linear_files.hpp"
#include "metoz.h"
#include "nc_writer.hpp"
#include "temp_dir.hpp"
#include "text_files.hpp"

// Every open of a file by HDF4's scientific-data interface passes through here
// (the library's calls resolve to the executable's definition first), so that
// a test can tell whether a file reached HDF4 at all, under which name, and
// can act just before HDF4 opens it (before_sdstart), or make the open fail
// as a failed allocation inside it would (sdstart_out_of_memory).
namespace {
int sdstart_calls = 0;
std::string sdstart_name;  // the name of the latest call
std::function<void()> before_sdstart;
bool sdstart_out_of_memory = false;
}  // namespace
extern "C" int32_t SDstart(const char *name, int32_t access) {
  using Real = int32_t (*)(const char *, int32_t);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "SDstart"));
  ++sdstart_calls;
  sdstart_name = name;
  if (before_sdstart) before_sdstart();
  if (sdstart_out_of_memory) {
    // What HDF4 leaves when its allocation fails: DFE_NOSPACE on its error
    // stack and ENOMEM from the allocator.
    HEpush(DFE_NOSPACE, "SDstart", __FILE__, __LINE__);
    errno = ENOMEM;
    return FAIL;
  }
  return real(name, access);
}

// And every open of a file by netCDF.
namespace {
int nc_open_calls = 0;
}
extern "C" int nc_open(const char *path, int mode, int *ncid) {
  using Real = int (*)(const char *, int, int *);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "nc_open"));
  ++nc_open_calls;
  return real(path, mode, ncid);
}

// HDF4 and netCDF leave memory behind when they fail to open some damaged
// files (see docs/reliability.md); only leaks of our own code are reported.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libdfalt.so\nleak:libmfhdfalt.so\nleak:libnetcdf.so\nleak:libhdf5\n";
}

namespace {

using namespace fixture;
using Bytes = std::vector<uint8_t>;

using linear::kMarch15;
using linear::kMWind;
using linear::kOzone;
using linear::kPress;
using linear::kPWater;
using linear::kRelHum;
using linear::kYear;
using linear::kZWind;
constexpr int16_t kJanuary15 = 15;
constexpr int32_t kThreeOclock = 3 * 3600 * 1000;

// Global grids: 10 degrees (19 x 36) and 5 degrees (37 x 72), row 0 at 90N,
// column 0 at 180W.
using linear::Grid;
using linear::kFive;
using linear::kTen;

// Fields linear in latitude and longitude with dyadic coefficients, inside
// every parameter's valid range: bilinear interpolation gives them back
// exactly at the dyadic pixels below.  shift moves every value (another
// month, another analysis, another file).
double linear(int parm, double lat, double lon, double shift) {
  return linear::value(parm, lat, lon, shift);
}

using linear::kLat;
using linear::kLon;
using linear::kNpix;

Bytes slurp(const std::string &path) {
  const std::string bytes = support::slurp(path);
  return {bytes.begin(), bytes.end()};
}

void put(const std::string &path, const Bytes &b) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

using support::failure_line;
using support::Outcome;

Outcome request(const char *f1, const char *f2, const char *f3, const char *cor, int parm,
                int16_t day, int32_t msec) {
  return support::call(linear::pixel_call(f1, f2, f3, cor, parm, day, msec));
}

// ---- Byte surgery on HDF4 files: the table of contents and its elements ----

uint32_t be(const Bytes &b, std::size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | b[at + i];
  return v;
}
void set_be(Bytes &b, std::size_t at, int n, uint32_t v) {
  for (int i = n - 1; i >= 0; --i, v >>= 8) b[at + i] = static_cast<uint8_t>(v & 0xFF);
}

struct Element {
  std::size_t entry;  // position of its table entry
  uint32_t tag, ref;
  std::size_t offset, length;
};

std::vector<Element> elements(const Bytes &b) {
  std::vector<Element> out;
  for (std::size_t block = 4; block != 0;) {
    const std::size_t count = be(b, block, 2);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = block + 6 + 12 * i;
      out.push_back({at, be(b, at, 2), be(b, at + 2, 2), be(b, at + 4, 4), be(b, at + 8, 4)});
    }
    block = be(b, block + 2, 4);
  }
  return out;
}

// The first element of a tag for which pick holds.
Element find(const Bytes &b, uint32_t tag, const std::function<bool(const Element &)> &pick = {}) {
  for (const Element &e : elements(b)) {
    if (e.tag == tag && (!pick || pick(e))) return e;
  }
  ADD_FAILURE() << "no element of tag " << tag;
  return {};
}

constexpr uint32_t kVgroup = 1965, kVdataHeader = 1962, kNumberType = 106, kDimRecord = 701,
                   kDataSetGroup = 720, kVersion = 30, kVdataRecords = 1963;

std::string vgroup_class(const Bytes &b, const Element &e) {
  std::size_t at = e.offset + 2 + 4 * be(b, e.offset, 2);
  at += 2 + be(b, at, 2);
  return {reinterpret_cast<const char *>(&b[at + 2]), be(b, at, 2)};
}

// The class text of a Vdata header (after the interlace, record count,
// record size, field count, four words per field, the field names and the
// name) and the position just past it.
std::pair<std::string, std::size_t> vdata_class(const Bytes &b, const Element &e) {
  const std::size_t fields = be(b, e.offset + 8, 2);
  std::size_t at = e.offset + 10 + 8 * fields;
  for (std::size_t f = 0; f < fields + 1; ++f) at += 2 + be(b, at, 2);
  const std::size_t length = be(b, at, 2);
  return {std::string(reinterpret_cast<const char *>(&b[at + 2]), length), at + 2 + length};
}

// ---- The files of every test ----------------------------------------------

class Faults : public testing::Test {
 protected:
  TempDir tmp;
  std::string clim = tmp.path("clim.hdf");
  std::string nrt[3] = {tmp.path("nrt_00.hdf"), tmp.path("nrt_06.hdf"), tmp.path("nrt_12.hdf")};

  void SetUp() override {
    write_climatology(clim, linear::clim(kTen, 0.0));
    for (int t = 0; t < 3; ++t) write_nrt(nrt[t], linear::nrt(kTen, t));
  }

  Outcome clim_request(const std::string &file, int parm, int16_t day = kMarch15) {
    return request(file.c_str(), nullptr, nullptr, "", parm, day, 0);
  }
  Outcome nrt_request(const std::string &f1, const std::string &f2, const std::string &f3, int parm,
                      const std::string &cor = "") {
    return request(f1.c_str(), f2.c_str(), f3.c_str(), cor.c_str(), parm, kMarch15, kThreeOclock);
  }
  Outcome nrt_request(int parm) { return nrt_request(nrt[0], nrt[1], nrt[2], parm); }

  // The values of a climatology month, or of the 03:00 blend of the first two
  // analyses (halfway: shift 0.5, difference one shift).
  static void expect_values(const Outcome &o, int parm, double shift, double diff,
                            const char *what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(o.rc, 0) << o.printed;
    for (int p = 0; p < kNpix; ++p) {
      EXPECT_NEAR(o.value[p], linear(parm, kLat[p], kLon[p], shift), 1e-3) << "pixel " << p;
      EXPECT_NEAR(o.diff[p], diff, 1e-3) << "pixel " << p;
      EXPECT_EQ(o.flag[p], 0) << "pixel " << p;
    }
  }
  static void expect_clim(const Outcome &o, int parm, int month = 3, double offset = 0.0) {
    expect_values(o, parm, month + offset, 0.0, "climatology");
  }
  static void expect_nrt(const Outcome &o, int parm) {
    const double step = std::fabs(linear(parm, 0, 0, 1) - linear(parm, 0, 0, 0));
    expect_values(o, parm, 0.5, step, "near-real-time");
  }
  // A failure leaves diff_out alone and zeroes value_out only after a read.
  static void expect_failed(const Outcome &o) {
    EXPECT_EQ(o.rc, -1);
    for (int p = 0; p < kNpix; ++p) EXPECT_EQ(o.diff[p], -8.5f);
  }
};

// ---- The fault table ----------------------------------------------------

struct FaultRow {
  const char *name;
  bool needs_non_root;  // a permission that root does not obey
  int parm;             // the parameter of the failing request
  bool nrt;             // its path
  // Breaks something, makes the failing request(s) and checks them.
  std::function<void(Faults &)> provoke;
};

class FaultTable : public Faults, public testing::WithParamInterface<FaultRow> {
 public:
  // The protected helpers, for the rows.
  using Faults::clim;
  using Faults::clim_request;
  using Faults::expect_clim;
  using Faults::expect_failed;
  using Faults::nrt;
  using Faults::nrt_request;
  using Faults::tmp;
};

FaultTable &table(Faults &f) { return static_cast<FaultTable &>(f); }

// Rows print as their names in the test listing.
void PrintTo(const FaultRow &row, std::ostream *os) { *os << row.name; }

std::string copy_of(Faults &f, const std::string &from, const std::string &name) {
  const std::string to = table(f).tmp.path(name);
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  return to;
}

// Runs a request that must not wait: a request still running after 20 s ends
// the test process (SIGALRM) instead of hanging it.
Outcome within_seconds(const std::function<Outcome()> &request) {
  ::alarm(20);
  Outcome o = request();
  ::alarm(0);
  return o;
}

// A file that is no regular file must be refused before HDF4 sees it, with
// the text of a file that cannot be opened.
void expect_refused_before_hdf4(Faults &f, const std::string &path, int parm, bool nrt) {
  auto &t = table(f);
  const int before = sdstart_calls;
  const Outcome o = within_seconds([&] {
    return nrt ? t.nrt_request(t.nrt[0], path, t.nrt[2], parm) : t.clim_request(path, parm);
  });
  t.expect_failed(o);
  EXPECT_EQ(o.printed, failure_line("openHDF: Cannot open file -- SDstart failed on " + path));
  EXPECT_EQ(sdstart_calls, before) << "the file reached HDF4";
}

// A damaged classic netCDF file of 33 bytes: a dimension list marked absent
// that counts 196608 entries.  HDF4's scientific-data interface, which reads
// classic netCDF files itself, wrote past a heap block of none (valgrind).
const Bytes kDamagedClassicNetcdf = {0x43, 0x44, 0x46, 0x01, 0, 0, 0,    0, 0, 0, 0,
                                     0,    0,    0x03, 0,    0, 0, 0,    0, 0, 0, 0x0c,
                                     0,    0,    0,    0,    0, 0, 0x0d, 0, 0, 0, 0};

Bytes cut(const Bytes &b, double fraction) {
  return Bytes(b.begin(),
               b.begin() + static_cast<std::ptrdiff_t>(static_cast<double>(b.size()) * fraction));
}

const FaultRow kRows[] = {
    {"missing_file", false, kPress, false,
     [](Faults &f) {
       auto &t = table(f);
       const std::string path = t.tmp.path("absent.hdf");
       const Outcome o = t.clim_request(path, kPress);
       t.expect_failed(o);
       EXPECT_EQ(o.printed, failure_line("openHDF: Cannot open file -- SDstart failed on " + path));
       EXPECT_EQ(std::string(ERR_MSG), "openHDF: Cannot open file -- SDstart failed on " + path);
     }},
    {"unreadable_file", true, kPress, false,
     [](Faults &f) {
       auto &t = table(f);
       const std::string path = copy_of(f, t.clim, "locked.hdf");
       ASSERT_EQ(::chmod(path.c_str(), 0), 0);
       const Outcome o = t.clim_request(path, kPress);
       ::chmod(path.c_str(), 0644);
       t.expect_failed(o);
       EXPECT_EQ(o.printed, failure_line("openHDF: Cannot open file -- SDstart failed on " + path));
     }},
    {"directory_as_file_name", false, kPWater, false,
     [](Faults &f) {
       auto &t = table(f);
       const std::string path = t.tmp.path("folder.hdf");
       std::filesystem::create_directory(path);
       const Outcome o = t.clim_request(path, kPWater);
       t.expect_failed(o);
       EXPECT_EQ(o.printed, failure_line("openHDF: Cannot open file -- SDstart failed on " + path));
     }},
    {"fifo_as_climatology", false, kPress, false,
     [](Faults &f) {
       const std::string path = table(f).tmp.path("fifo.hdf");
       ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
       expect_refused_before_hdf4(f, path, kPress, false);
     }},
    {"fifo_among_analyses", false, kPWater, true,
     [](Faults &f) {
       const std::string path = table(f).tmp.path("fifo_06.hdf");
       ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
       expect_refused_before_hdf4(f, path, kPWater, true);
     }},
    {"device_as_climatology", false, kRelHum, false,
     [](Faults &f) { expect_refused_before_hdf4(f, "/dev/null", kRelHum, false); }},
    {"socket_as_analysis", false, kPress, true,
     [](Faults &f) {
       const std::string path = table(f).tmp.path("socket.hdf");
       sockaddr_un address{};
       address.sun_family = AF_UNIX;
       ASSERT_LT(path.size(), sizeof address.sun_path);
       std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
       const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
       ASSERT_GE(sock, 0);
       ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
       ASSERT_EQ(::listen(sock, 1), 0);
       expect_refused_before_hdf4(f, path, kPress, true);
       ::close(sock);
     }},
    {"damaged_classic_netcdf_as_climatology", false, kPress, false,
     [](Faults &f) {
       auto &t = table(f);
       const std::string path = t.tmp.path("classic.hdf");
       put(path, kDamagedClassicNetcdf);
       for (int attempt = 0; attempt < 2; ++attempt) {
         const int before = sdstart_calls;
         const Outcome o = t.clim_request(path, kPress);
         t.expect_failed(o);
         EXPECT_EQ(o.printed, failure_line("openHDF: Cannot open file -- Hopen failed on " + path));
         EXPECT_EQ(sdstart_calls, before) << "the netCDF file reached HDF4";
       }
     }},
    {"empty_file", false, kRelHum, false,
     [](Faults &f) {
       auto &t = table(f);
       const std::string path = t.tmp.path("empty.hdf");
       put(path, {});
       const Outcome o = t.clim_request(path, kRelHum);
       t.expect_failed(o);
       EXPECT_EQ(o.printed, failure_line("openHDF: Cannot open file -- SDstart failed on " + path));
     }},
    {"truncated_file", false, kPress, false,
     [](Faults &f) {
       auto &t = table(f);
       const std::string path = t.tmp.path("truncated.hdf");
       put(path, cut(slurp(t.clim), 0.6));
       const Outcome o = t.clim_request(path, kPress);
       t.expect_failed(o);
       const std::string start = "\n****ERROR: get_ancillary: openHDF: Cannot open file -- " +
                                 path + " is truncated or damaged: ";
       EXPECT_EQ(o.printed.compare(0, start.size(), start), 0) << o.printed;
       EXPECT_EQ(o.printed.back(), '\n');
     }},
    {"truncated_analysis", false, kPress, true,
     [](Faults &f) {
       auto &t = table(f);
       const std::string path = t.tmp.path("nrt_06_truncated.hdf");
       put(path, cut(slurp(t.nrt[1]), 0.9));
       const Outcome o = t.nrt_request(t.nrt[0], path, t.nrt[2], kPress);
       t.expect_failed(o);
       EXPECT_NE(
           o.printed.find("openHDF: Cannot open file -- " + path + " is truncated or damaged"),
           std::string::npos)
           << o.printed;
     }},
    {"file_replaced_by_another_grid_between_requests", false, kPWater, false,
     [](Faults &f) {
       auto &t = table(f);
       const std::string path = copy_of(f, t.clim, "replaced.hdf");
       t.expect_clim(t.clim_request(path, kPress), kPress);
       // The same name now holds a 5-degree file with other values.
       write_climatology(path, linear::clim(kFive, 10.0));
       // A parameter not yet read comes from the new file; with it comes
       // another grid, so the parameter read before is read again.
       t.expect_clim(t.clim_request(path, kPWater), kPWater, 3, 10.0);
       t.expect_clim(t.clim_request(path, kPress), kPress, 3, 10.0);
     }},
    {"file_replaced_by_truncated_copy_between_requests", false, kPWater, false,
     [](Faults &f) {
       auto &t = table(f);
       const std::string path = copy_of(f, t.clim, "replaced.hdf");
       t.expect_clim(t.clim_request(path, kPress), kPress);
       put(path, cut(slurp(t.clim), 0.5));
       t.expect_clim(t.clim_request(path, kPress), kPress);  // resident: nothing is read
       const Outcome o = t.clim_request(path, kPWater);
       t.expect_failed(o);
       EXPECT_NE(o.printed.find(path + " is truncated or damaged"), std::string::npos) << o.printed;
     }},
    {"correction_file_not_netcdf", false, kOzone, true,
     [](Faults &f) {
       auto &t = table(f);
       const std::string cor = t.tmp.path("correction.nc");
       std::ofstream(cor) << "not a netCDF file\n";
       const Outcome o = t.nrt_request(t.nrt[0], t.nrt[1], t.nrt[2], kOzone, cor);
       t.expect_failed(o);
       EXPECT_NE(o.printed.find("E: Unable to open ozone correction file: " + cor + "\n"),
                 std::string::npos)
           << o.printed;
       EXPECT_EQ(o.printed.rfind("HDFroutines, ", 0), 0u) << o.printed;
     }},
    {"correction_file_missing", false, kOzone, true,
     [](Faults &f) {
       auto &t = table(f);
       const std::string cor = t.tmp.path("absent.nc");
       const Outcome o = t.nrt_request(t.nrt[0], t.nrt[1], t.nrt[2], kOzone, cor);
       t.expect_failed(o);
       EXPECT_NE(o.printed.find("E: Unable to open ozone correction file: " + cor + "\n"),
                 std::string::npos)
           << o.printed;
     }},
    {"failing_read_followed_by_the_same_request", false, kPress, false,
     [](Faults &f) {
       auto &t = table(f);
       const std::string path = t.tmp.path("without_press.hdf");
       Hdf4Layout layout = climatology_layout(linear::clim(kTen, 0.0));
       remove_dataset(layout, "press_mean");
       write_hdf4(path, layout);
       const std::string text = "get_clim_data: requested dataset press_mean not found";
       for (int attempt = 0; attempt < 2; ++attempt) {
         SCOPED_TRACE(attempt);
         const Outcome o = t.clim_request(path, kPress);
         t.expect_failed(o);
         EXPECT_EQ(o.printed, failure_line(text));
         for (float v : o.value) EXPECT_EQ(v, 0.0f);  // a failed read zeroes the values
       }
     }},
    {"analysis_file_as_climatology", false, kPress, false,
     [](Faults &f) {
       auto &t = table(f);
       const Outcome o = t.clim_request(t.nrt[0], kPress);
       t.expect_failed(o);
       EXPECT_EQ(o.printed, failure_line("get_clim_data: Vfind failed to find vgroup March"));
     }},
    {"climatology_among_analyses", false, kPress, true,
     [](Faults &f) {
       auto &t = table(f);
       const Outcome o = t.nrt_request(t.nrt[0], t.clim, t.nrt[2], kPress);
       t.expect_failed(o);
       EXPECT_EQ(o.printed, failure_line("rdancattr: SDfindattr failed for Start Year"));
     }},
    {"grid_beyond_the_pool", false, kPress, false,
     [](Faults &f) {
       auto &t = table(f);
       const std::string path = t.tmp.path("huge.hdf");
       Hdf4Layout layout = climatology_layout(linear::clim(kTen, 0.0));
       for (Dataset &d : layout.datasets) {
         if (d.name == "press_mean") d = {d.name, d.nt, {722, 1441}, {}};  // never written
       }
       write_hdf4(path, layout);
       const Outcome o = t.clim_request(path, kPress);
       t.expect_failed(o);
       EXPECT_EQ(o.printed, failure_line("get_clim_data: dataset press_mean of 722 x 1441 values "
                                         "exceeds the grid buffer of 721 x 1441 values"));
     }},
    {"file_name_too_long", false, kPress, false,
     [](Faults &f) {
       auto &t = table(f);
       const std::string path = t.tmp.dir + "/" + std::string(255 - t.tmp.dir.size() - 1, 'n');
       ASSERT_EQ(path.size(), 255u);
       const Outcome o = t.clim_request(path, kPress);
       t.expect_failed(o);
       EXPECT_EQ(o.printed,
                 "****ERROR: get_ancillary: File name error: filename1 is longer than "
                 "254 characters");
     }},
};

TEST_P(FaultTable, FailsWithItsTextAndTheNextRequestsAreRight) {
  const FaultRow &row = GetParam();
  if (row.needs_non_root && ::geteuid() == 0) GTEST_SKIP() << "root reads the file anyway";
  // Resident before the fault: z_wind on the climatology path, m_wind on the
  // near-real-time path (the grids that the failing request could disturb).
  expect_clim(clim_request(clim, kZWind), kZWind);
  expect_nrt(nrt_request(kMWind), kMWind);

  row.provoke(*this);
  if (HasFatalFailure()) return;

  expect_clim(clim_request(clim, kZWind), kZWind);
  expect_nrt(nrt_request(kMWind), kMWind);
  if (row.nrt) {
    expect_nrt(nrt_request(row.parm), row.parm);
  } else {
    expect_clim(clim_request(clim, row.parm), row.parm);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultTable, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<FaultRow> &row) {
                           return std::string(row.param.name);
                         });

// ---- Grids that cannot be placed ---------------------------------------------

// Geometry attributes that give no grid with latitudes strictly decreasing
// from row 0 and longitudes strictly increasing are refused by the readers,
// naming the file and the attribute; nothing resident changes.  A negative
// "Latitude Step" (rows from south to north) is refused too.
struct Unplaceable {
  const char *name;
  Geometry geom;     // on a 19 x 36 grid
  const char *what;  // the text after the file name
};

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// clang-format off
const Unplaceable kUnplaceable[] = {
    {"latitude_step_zero", {0.0f, 10.0f, -90.0f, -180.0f}, "attribute \"Latitude Step\" is 0"},
    {"latitude_step_nan", {kNan, 10.0f, -90.0f, -180.0f}, "attribute \"Latitude Step\" is nan"},
    {"latitude_step_infinite", {kInf, 10.0f, -90.0f, -180.0f}, "attribute \"Latitude Step\" is inf"},
    {"latitude_step_negative", {-10.0f, 10.0f, 90.0f, -180.0f}, "attribute \"Latitude Step\" is -10 (only a positive step is supported)"},
    {"longitude_step_zero", {10.0f, 0.0f, -90.0f, -180.0f}, "attribute \"Longitude Step\" is 0"},
    {"longitude_step_nan", {10.0f, kNan, -90.0f, -180.0f}, "attribute \"Longitude Step\" is nan"},
    {"longitude_step_minus_infinity", {10.0f, -kInf, -90.0f, -180.0f}, "attribute \"Longitude Step\" is -inf"},
    {"longitude_step_negative", {10.0f, -10.0f, -90.0f, 170.0f}, "attribute \"Longitude Step\" is -10 (only a positive step is supported)"},
    {"south_west_latitude_nan", {10.0f, 10.0f, kNan, -180.0f}, "attribute \"SW Point Latitude\" is nan"},
    {"south_west_longitude_infinite", {10.0f, 10.0f, -90.0f, kInf}, "attribute \"SW Point Longitude\" is inf"},
    // 80 + 1e-6 is 80 in single precision: rows at one latitude.
    {"latitude_step_lost_beside_the_point",
     {1e-6f, 10.0f, 80.0f, -180.0f},
     "attribute \"Latitude Step\" of 1e-06 from \"SW Point Latitude\" of 80 gives latitudes that "
     "do not decrease strictly from row 0"},
    // The running sums pass the largest float.
    {"longitudes_beyond_the_floats",
     {10.0f, 3e37f, -90.0f, 3e38f},
     "attribute \"Longitude Step\" of 3e+37 from \"SW Point Longitude\" of 3e+38 gives "
     "longitudes that do not increase strictly"},
};
// clang-format on

class UnplaceableGrid : public Faults, public testing::WithParamInterface<Unplaceable> {};

void PrintTo(const Unplaceable &row, std::ostream *os) { *os << row.name; }

TEST_P(UnplaceableGrid, IsRefusedNamingFileAndAttributeAndNothingResidentChanges) {
  const Unplaceable &row = GetParam();
  expect_clim(clim_request(clim, kZWind), kZWind);
  expect_nrt(nrt_request(kMWind), kMWind);
  expect_nrt(nrt_request(kOzone), kOzone);

  ClimOptions c = linear::clim(kTen, 0.0);
  c.geom = row.geom;
  const std::string bad_clim = tmp.path("unplaceable_clim.hdf");
  write_climatology(bad_clim, c);
  NrtOptions n = linear::nrt(kTen, 1);
  n.geom = row.geom;
  const std::string bad_nrt = tmp.path("unplaceable_nrt_06.hdf");
  write_nrt(bad_nrt, n);
  const std::string text = std::string("rdlatlon: Cannot place the grid of ");

  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    Outcome o = clim_request(bad_clim, kPress);
    expect_failed(o);
    EXPECT_EQ(o.printed, failure_line(text + bad_clim + " -- " + row.what));
    o = nrt_request(nrt[0], bad_nrt, nrt[2], kPWater);
    expect_failed(o);
    EXPECT_EQ(o.printed, failure_line(text + bad_nrt + " -- " + row.what));
    o = nrt_request(nrt[0], bad_nrt, nrt[2], kOzone);  // ozone has a grid of its own
    expect_failed(o);
    EXPECT_EQ(o.printed, failure_line(text + bad_nrt + " -- " + row.what));
  }

  expect_clim(clim_request(clim, kZWind), kZWind);
  expect_nrt(nrt_request(kMWind), kMWind);
  expect_clim(clim_request(clim, kPress), kPress);
  expect_nrt(nrt_request(kPWater), kPWater);
  expect_nrt(nrt_request(kOzone), kOzone);
}

INSTANTIATE_TEST_SUITE_P(Rows, UnplaceableGrid, testing::ValuesIn(kUnplaceable),
                         [](const testing::TestParamInfo<Unplaceable> &row) {
                           return std::string(row.param.name);
                         });

// A near-real-time read of two files whose second failed after the first had
// been read on another grid left that grid in the coordinates that the
// path's resident parameters share: they were then interpolated on it.
TEST_F(Faults, FailedSecondAnalysisLeftTheGridOfTheFirstBehind) {
  std::string five[3];
  for (int t = 0; t < 3; ++t) {
    five[t] = tmp.path("nrt_5_" + std::to_string(t) + ".hdf");
    write_nrt(five[t], linear::nrt(kFive, t));
  }
  NrtOptions broken = linear::nrt(kFive, 1);
  broken.geom.lat_step = 0.0f;
  write_nrt(five[1], broken);
  for (const int parm : {kPress, kOzone}) {
    SCOPED_TRACE(parm);
    expect_nrt(nrt_request(kMWind), kMWind);
    expect_nrt(nrt_request(kOzone), kOzone);
    const Outcome o = nrt_request(five[0], five[1], five[2], parm);
    expect_failed(o);
    EXPECT_EQ(o.printed, failure_line("rdlatlon: Cannot place the grid of " + five[1] +
                                      " -- attribute \"Latitude Step\" is 0"));
    expect_nrt(nrt_request(kMWind), kMWind);
    expect_nrt(nrt_request(kOzone), kOzone);
  }
}

// ---- Regressions of faults found by fuzzing ---------------------------------

// A read that failed after taking the dims of its file (its grid geometry
// attributes were damaged) left them in the dims that every parameter of the
// path shares: the resident parameters were then interpolated on a grid of
// the wrong size.
TEST_F(Faults, FailedReadChangedTheGridOfResidentParameters) {
  const struct {
    const char *name;
    bool nrt;
  } paths[] = {{"climatology", false}, {"near_real_time", true}};
  for (const auto &path : paths) {
    SCOPED_TRACE(path.name);
    const std::string broken = tmp.path(std::string("no_latitude_step_") + path.name + ".hdf");
    Hdf4Layout layout =
        path.nrt ? nrt_layout(linear::nrt(kFive, 1)) : climatology_layout(linear::clim(kFive, 0.0));
    remove_attr(layout, "Latitude Step");
    write_hdf4(broken, layout);

    if (path.nrt) {
      expect_nrt(nrt_request(kMWind), kMWind);
      const Outcome o = nrt_request(nrt[0], broken, nrt[2], kPress);
      expect_failed(o);
      EXPECT_EQ(o.printed, failure_line("rdancattr: SDfindattr failed for Latitude Step"));
      expect_nrt(nrt_request(kMWind), kMWind);
    } else {
      expect_clim(clim_request(clim, kZWind), kZWind);
      const Outcome o = clim_request(broken, kPress);
      expect_failed(o);
      EXPECT_EQ(o.printed, failure_line("rdancattr: SDfindattr failed for Latitude Step"));
      expect_clim(clim_request(clim, kZWind), kZWind);
    }
  }
}

// A successful read of a file on another grid replaced the coordinates that
// every parameter of the path shares, while the fields of the other
// parameters stayed resident on the old grid and were interpolated on the new
// one.
TEST_F(Faults, ReadOfAnotherGridLeftResidentParametersOnTheOldGrid) {
  const std::string fine = tmp.path("clim_5.hdf");
  write_climatology(fine, linear::clim(kFive, 10.0));
  expect_clim(clim_request(clim, kZWind), kZWind);
  expect_clim(clim_request(fine, kPress), kPress, 3, 10.0);
  expect_clim(clim_request(clim, kZWind), kZWind);
  expect_clim(clim_request(fine, kPress), kPress, 3, 10.0);

  std::string fine_nrt[3];
  for (int t = 0; t < 3; ++t) {
    fine_nrt[t] = tmp.path("nrt_5_" + std::to_string(t) + ".hdf");
    write_nrt(fine_nrt[t], linear::nrt(kFive, t));
  }
  expect_nrt(nrt_request(kMWind), kMWind);
  expect_nrt(nrt_request(fine_nrt[0], fine_nrt[1], fine_nrt[2], kPress), kPress);
  expect_nrt(nrt_request(kMWind), kMWind);
}

// Damaged files that HDF4 mishandles, each named after what HDF4 did with it
// (under AddressSanitizer, or at the next open of another file).  The library
// refuses them from their table of contents, without handing them to HDF4,
// and the next requests are answered.
struct Damage {
  const char *name;
  bool nrt;  // the file damaged: an analysis, else the climatology
  std::function<void(Bytes &)> apply;
};

const Damage kDamages[] = {
    {"truncation_leaked_in_hdf4", false, [](Bytes &b) { b = cut(b, 0.5); }},
    {"table_of_contents_coming_back_to_its_first_block", false,
     [](Bytes &b) { set_be(b, 6, 4, 4); }},  // the first block's next block is itself
    {"vgroup_member_count_past_its_element_read_out_of_bounds", false,
     [](Bytes &b) { set_be(b, find(b, kVgroup).offset, 2, 0x7FFF); }},
    {"vgroup_name_length_past_its_element_read_out_of_bounds", false,
     [](Bytes &b) {
       const Element e = find(b, kVgroup);
       set_be(b, e.offset + 2 + 4 * be(b, e.offset, 2), 2, 263);
     }},
    {"vdata_field_count_negative_asked_for_a_huge_block", true,
     [](Bytes &b) { set_be(b, find(b, kVdataHeader).offset + 8, 2, 0xFFFF); }},
    {"vdata_field_order_zero_overflowed_the_attribute_reader", true,
     [](Bytes &b) {
       const Element e = find(b, kVdataHeader);
       const std::size_t fields = be(b, e.offset + 8, 2);
       set_be(b, e.offset + 10 + 6 * fields, 2, 0);  // the first field's order
     }},
    {"vdata_records_shorter_than_counted_overflowed_the_record_reader", true,
     [](Bytes &b) { set_be(b, find(b, kVdataHeader).offset + 2, 4, 1000); }},
    {"unknown_number_type_double_freed_at_the_next_open", false,
     [](Bytes &b) { b[find(b, kNumberType).offset + 1] = 0x63; }},
    // HDF4 copies the version element into 92 bytes on its stack.
    {"version_element_longer_than_92_bytes_overran_the_stack", false,
     [](Bytes &b) { set_be(b, find(b, kVersion).entry + 8, 4, 200); }},
    {"version_element_of_93_bytes_overran_the_stack_of_an_analysis", true,
     [](Bytes &b) { set_be(b, find(b, kVersion).entry + 8, 4, 93); }},
    {"number_type_longer_than_four_bytes_overran_the_stack", false,
     [](Bytes &b) { set_be(b, find(b, kNumberType).entry + 8, 4, 253); }},
    {"dimension_record_without_number_type_double_freed", false,
     [](Bytes &b) {
       const Element e = find(b, kDimRecord);
       const std::size_t rank = be(b, e.offset, 2);
       set_be(b, e.offset + 2 + 4 * rank + 4 * rank, 2, 362);  // the last scale's number type
     }},
    {"negative_dimension_size_double_freed", false,
     [](Bytes &b) { set_be(b, find(b, kDimRecord).offset + 2, 4, 0xF8FF0005u); }},
    {"data_set_group_naming_a_missing_dimension_record_double_freed", false,
     [](Bytes &b) {
       const Element e = find(b, kDataSetGroup);
       for (std::size_t at = e.offset; at < e.offset + e.length; at += 4) {
         if (be(b, at, 2) == kDimRecord) set_be(b, at + 2, 2, 0xFFF0);
       }
     }},
    {"data_set_group_marked_special_dereferenced_null", false,
     [](Bytes &b) { set_be(b, find(b, kDataSetGroup).entry, 2, kDataSetGroup | 0x4000); }},
    {"data_set_vgroup_listing_a_dimension_twice_looped_for_ever", true,
     [](Bytes &b) {
       const Element e =
           find(b, kVgroup, [&](const Element &v) { return vgroup_class(b, v) == "CDF0.0"; });
       const std::size_t n = be(b, e.offset, 2);
       set_be(b, e.offset + 2 + 2 * n + 2, 2,
              be(b, e.offset + 2 + 2 * n + 4, 2));  // member 2 = member 3
     }},
    // Found by fuzz_hdf_file in fork mode, where on a 5 x 6 analysis HDF4's
    // data-set reader freed a buffer twice; either damage alone was harmless.
    {"dimension_vdata_without_records_and_number_types_of_another_version", true,
     [](Bytes &b) {
       const Element dim = find(b, kVdataHeader, [&](const Element &v) {
         return vdata_class(b, v).first == "DimVal0.1" && be(b, v.offset + 2, 4) > 0;
       });
       set_be(b, find(b, kVdataRecords, [&](const Element &e) { return e.ref == dim.ref; }).entry,
              2,
              0);  // the records element is gone (a null tag)
       for (const Element &e : elements(b)) {
         if (e.tag == kNumberType) b[e.offset] = 0x5b;  // the version byte
       }
     }},
    {"data_set_vgroup_with_a_foreign_member_dereferenced_null", true,
     [](Bytes &b) {
       const Element e =
           find(b, kVgroup, [&](const Element &v) { return vgroup_class(b, v) == "CDF0.0"; });
       set_be(b, e.offset + 2, 2, 0x2CAD);  // the first member's tag
     }},
};

TEST_F(Faults, DamagedStructureNeverReachesHdf4) {
  expect_clim(clim_request(clim, kZWind), kZWind);
  expect_nrt(nrt_request(kMWind), kMWind);
  for (const Damage &d : kDamages) {
    SCOPED_TRACE(d.name);
    Bytes b = slurp(d.nrt ? nrt[1] : clim);
    d.apply(b);
    const std::string path = tmp.path(std::string(d.name) + ".hdf");
    put(path, b);
    for (int attempt = 0; attempt < 2; ++attempt) {
      const int before = sdstart_calls;
      const Outcome o =
          d.nrt ? nrt_request(nrt[0], path, nrt[2], kPress) : clim_request(path, kPress);
      expect_failed(o);
      EXPECT_NE(
          o.printed.find("openHDF: Cannot open file -- " + path + " is truncated or damaged: "),
          std::string::npos)
          << o.printed;
      EXPECT_EQ(sdstart_calls, before) << "the damaged file reached HDF4";
    }
    expect_clim(clim_request(clim, kZWind), kZWind);
    expect_nrt(nrt_request(kMWind), kMWind);
  }
  expect_clim(clim_request(clim, kPress), kPress);
  expect_nrt(nrt_request(kPress), kPress);
}

// HDF4 leaves memory behind at every failed open of some damaged files whose
// table of contents looks whole, and a job asks for the same file request
// after request.  A file that HDF4 could not open is not handed to it again
// until it changes.
TEST_F(Faults, UnchangedFileThatHdf4CouldNotOpenWasOpenedAgainAtEveryRequest) {
  const std::string path = tmp.path("empty_table.hdf");
  // The signature and one empty block of the table of contents.
  put(path, {0x0E, 0x03, 0x13, 0x01, 0, 0, 0, 0, 0, 0});
  const std::string text = "openHDF: Cannot open file -- SDstart failed on " + path;

  int before = sdstart_calls;
  Outcome o = clim_request(path, kPress);
  expect_failed(o);
  EXPECT_EQ(o.printed, failure_line(text));
  EXPECT_EQ(sdstart_calls, before + 1);

  for (int again = 0; again < 3; ++again) {
    before = sdstart_calls;
    o = clim_request(path, kPress);
    expect_failed(o);
    EXPECT_EQ(o.printed, failure_line(text));
    EXPECT_EQ(sdstart_calls, before) << "the unchanged file was handed to HDF4 again";
  }

  // Once the file is replaced by a valid one under the same name, it is read.
  std::filesystem::remove(path);
  write_climatology(path, linear::clim(kTen, 0.0));
  expect_clim(clim_request(path, kPress), kPress);
}

// The structure check, the stat of the memory of failed opens and SDstart
// each looked the name up again, so a file put in the place of the name
// between them (a rename while requests run) reached HDF4 unchecked: a damaged
// one aborted the process with a double free.  The file is now opened once;
// HDF4 opens the checked descriptor's own name (/proc/self/fd/N), so what it
// reads is the file that was checked.
TEST_F(Faults, FileSwappedUnderTheNameBetweenCheckAndOpenReachedHdf4Unchecked) {
  Bytes damaged = slurp(clim);
  damaged[find(damaged, kNumberType).offset + 1] = 0x63;  // an unknown number type
  const std::string other = tmp.path("other.hdf");
  write_climatology(other, linear::clim(kTen, 10.0));
  const struct {
    const char *name;
    Bytes bytes;
  } swaps[] = {{"another_valid_climatology", slurp(other)}, {"a_damaged_climatology", damaged}};
  for (const auto &swap : swaps) {
    SCOPED_TRACE(swap.name);
    const std::string path = tmp.path(std::string("swapped_") + swap.name + ".hdf");
    const std::string incoming = path + ".incoming";
    std::filesystem::copy_file(clim, path);
    put(incoming, swap.bytes);
    bool armed = true;
    before_sdstart = [&] {
      if (!armed) return;
      armed = false;
      std::filesystem::rename(incoming, path);  // after the check, before HDF4 opens
    };
    const Outcome o = clim_request(path, kPress);
    before_sdstart = nullptr;
    EXPECT_FALSE(armed) << "the swap did not happen";
    EXPECT_EQ(sdstart_name.rfind("/proc/self/fd/", 0), 0u) << sdstart_name;
    expect_clim(o, kPress);  // the values of the checked file
    // The name now leads to the file put in its place, which is checked in
    // its turn.
    const Outcome next = clim_request(path, kPWater);
    if (swap.bytes == damaged) {
      expect_failed(next);
      EXPECT_NE(
          next.printed.find("openHDF: Cannot open file -- " + path + " is truncated or damaged"),
          std::string::npos)
          << next.printed;
    } else {
      expect_clim(next, kPWater, 3, 10.0);
    }
  }
  expect_clim(clim_request(clim, kZWind), kZWind);
}

// HDF4 knows an open file by the name it was opened with, and some failed
// opens leave the file open inside HDF4 under that name (found by fuzzing: a
// data-set Vdata header with a damaged byte after its version).  HDF4 then
// handed that file out again for every later open of the same name: a valid
// file put in its place could never be read in the process, and with the
// checked descriptor's /proc/self/fd/N name every later file that got the
// same descriptor number failed.  Every open now gets a name HDF4 has never
// seen.
TEST_F(Faults, FileThatHdf4LeftOpenAfterAFailedOpenWasHandedOutForLaterOpens) {
  expect_clim(clim_request(clim, kZWind), kZWind);
  Bytes b = slurp(clim);
  const Element e =
      find(b, kVdataHeader, [&](const Element &v) { return vdata_class(b, v).first == "SDSVar"; });
  b[vdata_class(b, e).second + 8] = 0xf8;
  const std::string path = tmp.path("left_open.hdf");
  put(path, b);
  const std::size_t before = fixture::open_descriptors();
  const Outcome o = clim_request(path, kPress);
  expect_failed(o);
  EXPECT_EQ(o.printed, failure_line("openHDF: Cannot open file -- SDstart failed on " + path));
  EXPECT_EQ(fixture::open_descriptors(), before + 1) << "HDF4 no longer keeps the file open";
  // Other files, opened with the descriptor numbers of the failed one.
  expect_clim(clim_request(clim, kPress), kPress);
  expect_nrt(nrt_request(kMWind), kMWind);
  // A valid file in the place of the failed one.
  std::filesystem::remove(path);
  write_climatology(path, linear::clim(kTen, 10.0));
  expect_clim(clim_request(path, kPWater), kPWater, 3, 10.0);
}

// A failed allocation inside SDstart made a valid file refused ("SDstart
// failed") until it changed: the failure was remembered as the file's.  A
// failure of the machine is never remembered; once the machine recovers the
// same unchanged file is read.
TEST_F(Faults, AllocationFailureInsideSdstartWasRememberedAsTheFilesFailure) {
  const std::string path = tmp.path("valid.hdf");
  std::filesystem::copy_file(clim, path);
  const std::string text = "openHDF: Cannot open file -- SDstart failed on " + path;
  sdstart_out_of_memory = true;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int before = sdstart_calls;
    const Outcome o = clim_request(path, kPress);
    expect_failed(o);
    EXPECT_EQ(o.printed, failure_line(text));
    EXPECT_EQ(sdstart_calls, before + 1) << "the file was not handed to HDF4 again";
  }
  sdstart_out_of_memory = false;
  expect_clim(clim_request(path, kPress), kPress);
}

// The same with a machine that has no descriptor left for HDF4: the check
// takes the last one the limit allows, so HDF4's own open fails (EMFILE).
// Run in a child process, whose limit the test lowers and raises again.
TEST_F(Faults, DescriptorShortageIsNotRememberedAsTheFilesFailure) {
  const std::string path = tmp.path("valid.hdf");
  std::filesystem::copy_file(clim, path);
  expect_clim(clim_request(clim, kZWind), kZWind);  // the pool is obtained
  std::fflush(stdout);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
    const int lowest = ::open("/dev/null", O_RDONLY);  // the lowest free number
    ::close(lowest);
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest) + 1;
    float value[kNpix], diff[kNpix];
    int16_t flag[kNpix];
    if (::setrlimit(RLIMIT_NOFILE, &tight) != 0) ::_exit(10);
    const int32_t short_rc =
        get_ancillary(kLat, kLon, kNpix, kYear, kMarch15, kMarch15, 0, path.c_str(), nullptr,
                      nullptr, "", kPress, value, diff, flag);
    const bool text =
        std::string(ERR_MSG) == "openHDF: Cannot open file -- SDstart failed on " + path;
    if (::setrlimit(RLIMIT_NOFILE, &saved) != 0) ::_exit(11);
    if (short_rc != -1) ::_exit(12);
    if (!text) ::_exit(13);
    const int32_t rc = get_ancillary(kLat, kLon, kNpix, kYear, kMarch15, kMarch15, 0, path.c_str(),
                                     nullptr, nullptr, "", kPress, value, diff, flag);
    if (rc != 0) ::_exit(14);
    for (int p = 0; p < kNpix; ++p) {
      if (std::fabs(value[p] - linear(kPress, kLat[p], kLon[p], 3)) > 1e-3 || flag[p] != 0)
        ::_exit(15);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  // 12: the read did not fail for want of a descriptor; 13: another text;
  // 14, 15: the valid file was refused or read wrong once descriptors were back.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// netCDF keeps some 1.8 KB for every file that it opens until the process
// ends, and the correction file was opened at every ozone read, so a long
// job grew without bound.  The correction file is now read once while it
// stays as it is, and again when it changes.
TEST_F(Faults, CorrectionFileWasOpenedAgainAtEveryOzoneRead) {
  const std::string cor = tmp.path("correction.nc");
  auto write_offset = [&](float offset) {
    CorrLayout layout;
    layout.groups.push_back(
        corr_group("AURAOMI", 2023, 1, 2024, 12, [offset](int, int) { return offset; }));
    write_correction(cor, layout);
  };
  int reads = 0;
  // The analyses under names of their own, so that they are read and
  // corrected again; an ozone grid value v becomes v + offset, which is the
  // ozone field of a shift of offset / 8.
  auto read_ozone = [&](float offset) {
    std::string names[3];
    for (int t = 0; t < 3; ++t) {
      names[t] = tmp.path("ozone_" + std::to_string(reads) + "_" + std::to_string(t) + ".hdf");
      std::filesystem::create_hard_link(nrt[t], names[t]);
    }
    ++reads;
    expect_values(nrt_request(names[0], names[1], names[2], kOzone, cor), kOzone,
                  0.5 + offset / 8.0, 8.0, "corrected ozone");
  };
  write_offset(2.0f);
  const int before = nc_open_calls;
  for (int k = 0; k < 5; ++k) read_ozone(2.0f);
  EXPECT_EQ(nc_open_calls, before + 1);

  write_offset(3.0f);  // the same name, other offsets
  read_ozone(3.0f);
  read_ozone(3.0f);
  EXPECT_EQ(nc_open_calls, before + 2);
}

}  // namespace

// What a request keeps resident and what it reads again: the correction file
// as part of the ozone residency, the two paths' own coordinates, a
// resampling without storage, exceptions at the exported boundary, a
// correction read cut short by the machine, and the correction failure's own
// text in the request's error line.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "files.hpp"
#include "legacy/state.hpp"
#include "legacy_request.hpp"
#include "linear_files.hpp"
#include "metoz.h"
#include "nc_writer.hpp"
#include "sources/hdf4/resample.hpp"
#include "temp_dir.hpp"
#include "text_files.hpp"

// ---- Observation and failure hooks ----------------------------------------
//
// The library's calls of these routines resolve to the executable's
// definitions first, which count them, fail them while a test asks for it,
// and otherwise hand them on.

namespace {
int sdstart_calls = 0;
int nc_open_calls = 0;
int fail_grp_ncid_with = 0;  // a netCDF status, or 0
int fail_get_var_float_with = 0;
std::atomic<bool> new_fails{false};
bool new_fails_in_request = false;  // new_fails for the library call of request() only

template <typename F>
F real(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" int32_t SDstart(const char *name, int32_t access) {
  using Real = int32_t (*)(const char *, int32_t);
  static const Real next = real<Real>("SDstart");
  ++sdstart_calls;
  return next(name, access);
}

extern "C" int nc_open(const char *path, int mode, int *ncid) {
  using Real = int (*)(const char *, int, int *);
  static const Real next = real<Real>("nc_open");
  ++nc_open_calls;
  return next(path, mode, ncid);
}

extern "C" int nc_inq_grp_ncid(int ncid, const char *name, int *grp_ncid) {
  using Real = int (*)(int, const char *, int *);
  static const Real next = real<Real>("nc_inq_grp_ncid");
  if (fail_grp_ncid_with != 0) return fail_grp_ncid_with;
  return next(ncid, name, grp_ncid);
}

extern "C" int nc_get_var_float(int ncid, int varid, float *values) {
  using Real = int (*)(int, int, float *);
  static const Real next = real<Real>("nc_get_var_float");
  if (fail_get_var_float_with != 0) return fail_get_var_float_with;
  return next(ncid, varid, values);
}

// Every allocation of C++ code (ours and the standard library's) fails while
// new_fails is set.  The replacements take their memory from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t size) {
  if (new_fails.load()) throw std::bad_alloc();
  if (void *p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

// HDF4 and netCDF leave memory behind when they fail to open some files;
// only leaks of our own code are reported.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libdfalt.so\nleak:libmfhdfalt.so\nleak:libnetcdf.so\nleak:libhdf5\n";
}

namespace {

using namespace linear;
using fixture::TempDir;

constexpr int kNcEnomem = -61;    // NC_ENOMEM
constexpr int kNcEhdferr = -101;  // NC_EHDFERR

using support::failure_line;
using support::Outcome;
using support::same_bits;

Outcome request(const char *f1, const char *f2, const char *f3, const char *cor, int parm,
                int16_t day, int32_t msec) {
  support::Call c = pixel_call(f1, f2, f3, cor, parm, day, msec);
  c.before = [] { new_fails = new_fails_in_request; };
  c.after = [] { new_fails = false; };
  Outcome o = support::call(c);
  o.printed = support::without_line_numbers(o.printed);
  return o;
}

class RequestResidency : public testing::Test {
 protected:
  TempDir tmp;
  std::string clim = tmp.path("clim.hdf");
  std::string nrt[3] = {tmp.path("nrt_00.hdf"), tmp.path("nrt_06.hdf"), tmp.path("nrt_12.hdf")};
  std::string cor_plus2 = tmp.path("plus2.nc");
  std::string cor_plus4 = tmp.path("plus4.nc");

  void SetUp() override {
    // Nothing resident: each test starts from a fresh State.
    metoz::reset_default_state();
    fixture::write_climatology(clim, linear::clim(kTen));
    for (int t = 0; t < 3; ++t) fixture::write_nrt(nrt[t], linear::nrt(kTen, t));
    write_correction(cor_plus2, 2.0f);
    write_correction(cor_plus4, 4.0f);
  }

  Outcome clim_request(const std::string &file, int parm) {
    return request(file.c_str(), nullptr, nullptr, "", parm, kMarch15, 0);
  }
  Outcome nrt_request(const std::string *files, int parm, const char *cor = "") {
    return request(files[0].c_str(), files[1].c_str(), files[2].c_str(), cor, parm, kMarch15,
                   3 * kHour);
  }
  Outcome nrt_request(int parm, const char *cor = "") { return nrt_request(nrt, parm, cor); }

  static void expect_values(const Outcome &o, int parm, double shift, double diff,
                            const char *what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(o.rc, 0) << o.printed;
    for (int p = 0; p < kNpix; ++p) {
      EXPECT_NEAR(o.value[p], value(parm, kLat[p], kLon[p], shift), 1e-3) << "pixel " << p;
      EXPECT_NEAR(o.diff[p], diff, 1e-3) << "pixel " << p;
      EXPECT_EQ(o.flag[p], 0) << "pixel " << p;
    }
  }
  // March of the climatology.
  static void expect_clim(const Outcome &o, int parm, double offset = 0.0) {
    expect_values(o, parm, 3 + offset, 0.0, "climatology");
  }
  // The 03:00 blend of the first two analyses, their ozone corrected by
  // ozone_offset (shift ozone_offset / 8).
  static void expect_nrt(const Outcome &o, int parm, double ozone_offset = 0.0) {
    expect_values(o, parm, 0.5 + ozone_offset / 8.0, step(parm), "near-real-time");
  }
};

// ---- Item 6: the correction file is part of the ozone residency -------------

// The same ozone analyses requested with another correction file, with none
// and with one that does not exist were answered from the field corrected
// the first way, reported as success.
TEST_F(RequestResidency, AnotherCorrectionFileReadsTheOzoneFilesAgain) {
  const std::string missing = tmp.path("absent.nc");
  const std::string unable = "corr_oz: Unable to open ozone correction file: " + missing;
  struct Step {
    const char *name;
    const char *cor;  // null: a null cor_file
    int reads;        // files handed to HDF4
    bool fails;
    double ozone_offset;  // of the answer
  };
  const Step steps[] = {
      // The three periods, then the two analyses.
      {"first_with_plus2", cor_plus2.c_str(), 5, false, 2},
      {"same_correction_reads_nothing", cor_plus2.c_str(), 0, false, 2},
      {"changed_correction", cor_plus4.c_str(), 2, false, 4},
      {"changed_again_reads_nothing", cor_plus4.c_str(), 0, false, 4},
      {"correction_dropped", "", 2, false, 0},
      {"null_is_no_correction_too", nullptr, 0, false, 0},
      // The first analysis is read, then its correction fails.
      {"missing_correction_fails_as_a_first_read", missing.c_str(), 1, true, 0},
      {"and_again", missing.c_str(), 1, true, 0},
      {"back_to_plus2", cor_plus2.c_str(), 2, false, 2},
      {"plus2_resident", cor_plus2.c_str(), 0, false, 2},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.name);
    const int before = sdstart_calls;
    const Outcome o = nrt_request(kOzone, s.cor);
    EXPECT_EQ(sdstart_calls - before, s.reads);
    if (s.fails) {
      EXPECT_EQ(o.rc, -1);
      EXPECT_EQ(std::string(ERR_MSG), unable);
      EXPECT_NE(o.printed.find(
                    "HDFroutines, # E: Unable to open ozone correction file: " + missing + "\n"),
                std::string::npos)
          << o.printed;
      const std::string last = failure_line(unable);
      EXPECT_EQ(o.printed.substr(o.printed.size() - std::min(o.printed.size(), last.size())), last);
    } else {
      expect_nrt(o, kOzone, s.ozone_offset);
    }
  }
}

// The correction file is named, not identified: one replaced under the same
// name is not read again while the ozone fields stay resident.
TEST_F(RequestResidency, SameCorrectionNameReadsNothingEvenWhenTheFileIsGone) {
  expect_nrt(nrt_request(kOzone, cor_plus2.c_str()), kOzone, 2);
  std::filesystem::remove(cor_plus2);
  const int before = sdstart_calls;
  expect_nrt(nrt_request(kOzone, cor_plus2.c_str()), kOzone, 2);
  EXPECT_EQ(sdstart_calls, before);
}

// A null cor_file is taken as "" (it crashed inside the reader).
TEST_F(RequestResidency, NullCorrectionFileOnTheFirstOzoneRead) {
  expect_nrt(nrt_request(kOzone, nullptr), kOzone, 0);
  const int before = sdstart_calls;
  expect_nrt(nrt_request(kOzone, ""), kOzone, 0);
  EXPECT_EQ(sdstart_calls, before);
}

// The climatology path never corrects ozone: its residency does not depend
// on the correction file.
TEST_F(RequestResidency, ClimatologyOzoneIgnoresTheCorrectionFile) {
  expect_clim(request(clim.c_str(), nullptr, nullptr, cor_plus2.c_str(), kOzone, kMarch15, 0),
              kOzone);
  const int before = sdstart_calls;
  expect_clim(request(clim.c_str(), nullptr, nullptr, cor_plus4.c_str(), kOzone, kMarch15, 0),
              kOzone);
  expect_clim(request(clim.c_str(), nullptr, nullptr, nullptr, kOzone, kMarch15, 0), kOzone);
  EXPECT_EQ(sdstart_calls, before);
  // And near-real-time ozone after it is read with its own correction.
  expect_nrt(nrt_request(kOzone, cor_plus4.c_str()), kOzone, 4);
}

// ---- Item 7: a read on one path leaves the other path's fields resident ----

// A read that brought new coordinates to one path forgot the resident fields
// of both paths, so requests of the other path read their files again (and
// failed once the files were gone).
TEST_F(RequestResidency, ClimatologyReadKeepsNearRealTimeFieldsResident) {
  for (int parm : {kZWind, kPress, kPWater}) expect_nrt(nrt_request(parm), parm);
  expect_clim(clim_request(clim, kRelHum), kRelHum);
  expect_clim(clim_request(clim, kMWind), kMWind);
  for (const auto &f : nrt) std::filesystem::remove(f);
  const int before = sdstart_calls;
  for (int parm : {kZWind, kPress, kPWater}) {
    SCOPED_TRACE(parm);
    expect_nrt(nrt_request(parm), parm);
  }
  EXPECT_EQ(sdstart_calls, before);
}

TEST_F(RequestResidency, NearRealTimeReadOnAnotherGridKeepsClimatologyFieldsResident) {
  std::string fine[3];
  for (int t = 0; t < 3; ++t) {
    fine[t] = tmp.path("fine_" + std::to_string(t) + ".hdf");
    fixture::write_nrt(fine[t], linear::nrt(kFive, t));
  }
  for (int parm : {kZWind, kPress}) expect_clim(clim_request(clim, parm), parm);
  expect_nrt(nrt_request(nrt, kMWind), kMWind);
  // Another grid on the near-real-time path: m_wind (on the old one) is
  // read again, the climatology fields are not.
  expect_nrt(nrt_request(fine, kPWater), kPWater);
  std::filesystem::remove(clim);
  const int before = sdstart_calls;
  for (int parm : {kZWind, kPress}) {
    SCOPED_TRACE(parm);
    expect_clim(clim_request(clim, parm), parm);
  }
  EXPECT_EQ(sdstart_calls, before);
  expect_nrt(nrt_request(nrt, kMWind), kMWind);
  EXPECT_EQ(sdstart_calls, before + 2);
}

// A parameter whose first block holds a climatology field and whose second
// block an analysis keeps the analysis when the climatology grid changes.
TEST_F(RequestResidency, BlocksOfOneParameterFollowTheirOwnPaths) {
  const std::string coarse_clim = tmp.path("clim_5.hdf");
  fixture::write_climatology(coarse_clim, linear::clim(kFive, 10.0));
  expect_nrt(nrt_request(kZWind), kZWind);                       // blocks: nrt_00, nrt_06
  expect_clim(clim_request(clim, kZWind), kZWind);               // blocks: clim, nrt_06
  expect_clim(clim_request(coarse_clim, kPress), kPress, 10.0);  // another climatology grid
  // z_wind's climatology field was on the old grid: read again; its
  // analysis in the second block is still resident.
  int before = sdstart_calls;
  expect_clim(clim_request(clim, kZWind), kZWind);
  EXPECT_EQ(sdstart_calls, before + 1);
  before = sdstart_calls;
  expect_nrt(nrt_request(kZWind), kZWind);
  EXPECT_EQ(sdstart_calls, before + 1);  // only nrt_00
}

// ---- Item 8: resampling without temporary storage -------------------------

void *no_storage(std::size_t) { return nullptr; }

// Daily ozone maps (names with "OMI") of two longitude grids: the first is
// brought onto the second's.  Without storage for the copy, the first field
// stayed on its old longitude count behind dims of the new one, reported as
// success.
TEST_F(RequestResidency, ResamplingWithoutStorageFailsTheRead) {
  auto write_maps = [&](const std::string &prefix) {
    std::vector<std::string> names;
    for (int t = 0; t < 3; ++t) {
      fixture::NrtOptions o;
      o.nlat = 4;
      o.nlon = t == 0 ? 8 : 12;
      o.geom = {40.0f, t == 0 ? 45.0f : 30.0f, -60.0f, -180.0f};
      o.start_year = o.end_year = kYear;
      o.start_day = static_cast<int16_t>(100 + t);
      o.end_day = static_cast<int16_t>(101 + t);
      o.parms = {kOzone};
      o.data_source = "AURAOMI";
      o.value = [t](int, int r, int c) { return 100.0 * (t + 2) + (t == 0 ? 10 : 5) * c + 20 * r; };
      names.push_back(tmp.path(prefix + "_day" + std::to_string(100 + t) + "_OMI.hdf"));
      fixture::write_nrt(names.back(), o);
    }
    return names;
  };
  auto ozone = [&](const std::vector<std::string> &n) {
    return request(n[0].c_str(), n[1].c_str(), n[2].c_str(), "", kOzone, 100, 18 * kHour);
  };
  const std::vector<std::string> reference = write_maps("reference");
  const std::vector<std::string> maps = write_maps("maps");
  const Outcome want = ozone(reference);
  ASSERT_EQ(want.rc, 0) << want.printed;

  metoz::hdf::resample_storage = no_storage;
  const Outcome failed = ozone(maps);
  metoz::hdf::resample_storage = [](std::size_t bytes) { return std::malloc(bytes); };
  const std::string text =
      "resiz_anc: Cannot obtain 96 bytes of temporary storage to bring an ozone field of 8 "
      "longitudes onto 12 longitudes";
  EXPECT_EQ(failed.rc, -1);
  EXPECT_EQ(std::string(ERR_MSG), text);
  EXPECT_EQ(failed.printed,
            "getanc, # - I: Detect different longitude size in ancilary data\n"
            "   adapting file1\n     file1: " +
                maps[0] + "\n     file2: " + maps[1] + "\n" + failure_line(text));
  // The failed read is read again, and answered as the same maps under
  // other names are.
  const Outcome again = ozone(maps);
  EXPECT_TRUE(same_bits(again, want)) << again.printed;
}

TEST(ResizAncWithoutStorage, LeavesTheFieldAndGivesItsReason) {
  int16_t data[4] = {100, 200, 300, 400};
  unsigned char qc[4] = {0, 20, 0, 0};
  const float old_lon[2] = {0, 10}, new_lon[3] = {0, 5, 10};
  metoz::hdf::resample_storage = no_storage;
  resiz_anc(data, qc, 1, 4, 3, old_lon, new_lon);
  metoz::hdf::resample_storage = [](std::size_t bytes) { return std::malloc(bytes); };
  EXPECT_EQ(std::vector<int16_t>(data, data + 4), (std::vector<int16_t>{100, 200, 300, 400}));
  EXPECT_EQ(std::vector<unsigned char>(qc, qc + 4), (std::vector<unsigned char>{0, 20, 0, 0}));
  EXPECT_STREQ(ERR_MSG,
               "resiz_anc: Cannot obtain 12 bytes of temporary storage to bring an ozone "
               "field of 4 longitudes onto 3 longitudes");
}

// ---- Item 13: no C++ exception leaves an exported routine -------------------

// A failed allocation inside the structure check of a file ended the process
// through std::terminate.
TEST_F(RequestResidency, FailedAllocationFailsTheRequestWithItsText) {
  expect_clim(clim_request(clim, kZWind), kZWind);
  const std::string other = tmp.path("other.hdf");
  std::filesystem::copy_file(clim, other);
  new_fails_in_request = true;
  const Outcome o = clim_request(other, kPress);
  new_fails_in_request = false;
  EXPECT_EQ(o.rc, -1);
  EXPECT_EQ(o.printed.rfind("\n****ERROR: get_ancillary: ", 0), 0u) << o.printed;
  // The structure check of the open reports the allocation as its own.
  EXPECT_NE(
      o.printed.find("openHDF: Cannot open file -- out of memory while checking " + other + "\n"),
      std::string::npos)
      << o.printed;
  EXPECT_EQ(std::string(ERR_MSG),
            "openHDF: Cannot open file -- out of memory while checking " + other);
  for (float d : o.diff) EXPECT_EQ(d, -8.5f);
  // The read cut short is read again; the resident field stays.
  expect_clim(clim_request(other, kPress), kPress);
  const int before = sdstart_calls;
  expect_clim(clim_request(clim, kZWind), kZWind);
  EXPECT_EQ(sdstart_calls, before);

  // The same on the near-real-time path, where the file times come first:
  // the time cache keeps no entry for the file whose period was cut short.
  std::string renamed[3];
  for (int t = 0; t < 3; ++t) {
    renamed[t] = tmp.path("renamed_" + std::to_string(t) + ".hdf");
    std::filesystem::copy_file(nrt[t], renamed[t]);
  }
  new_fails_in_request = true;
  const Outcome n = nrt_request(renamed, kPress);
  new_fails_in_request = false;
  EXPECT_EQ(n.rc, -1);
  EXPECT_NE(n.printed.find("out of memory while checking " + renamed[0] + "\n"), std::string::npos)
      << n.printed;
  expect_nrt(nrt_request(renamed, kPress), kPress);
}

TEST_F(RequestResidency, FailedAllocationInsideTheCorrectionIsNotKept) {
  int16_t field[2] = {300, 300};
  const unsigned char qc[2] = {0, 0};
  const int32_t dims[2] = {1, 2};
  testing::internal::CaptureStdout();
  new_fails = true;
  const int32_t rc = corr_oz(cor_plus2.c_str(), field, qc, dims, 2024, 75, 2);
  new_fails = false;
  const int32_t after = corr_oz(cor_plus2.c_str(), field, qc, dims, 2024, 75, 2);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(std::string(ERR_MSG).rfind("corr_oz: ", 0), 0u) << ERR_MSG;
  EXPECT_EQ(after, 0);
  EXPECT_EQ(field[0], 302);
  EXPECT_EQ(field[1], 302);
}

// ---- Item 14: a correction read cut short is never kept ---------------------

// A failure of the machine while the correction file was copied (here netCDF
// failing to allocate while looking up a group) left a copy without the
// group, kept while the file stayed as it was: every later ozone read failed
// with "Unable to set group".
TEST_F(RequestResidency, CorrectionReadCutShortIsReadAgain) {
  struct Case {
    const char *name;
    int *hook;
    int status;
    const char *reason;
  };
  // clang-format off
  const Case cases[] = {
      {"group_lookup_out_of_memory", &fail_grp_ncid_with, kNcEnomem, "NetCDF: Memory allocation (malloc) failure"},
      {"array_read_failed_in_hdf5", &fail_get_var_float_with, kNcEhdferr, "NetCDF: HDF error"},
  };
  // clang-format on
  int names = 0;
  // Analyses under names of their own, so that they are read and corrected.
  auto fresh_request = [&]() {
    std::string n[3];
    for (int t = 0; t < 3; ++t) {
      n[t] = tmp.path("cut_" + std::to_string(names) + "_" + std::to_string(t) + ".hdf");
      std::filesystem::create_hard_link(nrt[t], n[t]);
    }
    ++names;
    return nrt_request(n, kOzone, cor_plus2.c_str());
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    write_correction(cor_plus2, 2.0f);  // a new file: not the copy kept
    int before = nc_open_calls;
    *k.hook = k.status;
    const Outcome o = fresh_request();
    *k.hook = 0;
    EXPECT_EQ(o.rc, -1);
    const std::string text =
        "Unable to read ozone correction file: " + cor_plus2 + " (" + k.reason + ")";
    EXPECT_EQ(std::string(ERR_MSG), "corr_oz: " + text);
    EXPECT_EQ(o.printed, "HDFroutines, # E: " + text + "\n" + failure_line("corr_oz: " + text));
    EXPECT_EQ(nc_open_calls, before + 1);

    // The next read opens the file again and keeps the whole copy.
    before = nc_open_calls;
    expect_nrt(fresh_request(), kOzone, 2);
    expect_nrt(fresh_request(), kOzone, 2);
    EXPECT_EQ(nc_open_calls, before + 1);
  }
}

// What the file itself says (a group that is not there) is still kept: the
// unchanged file is not opened again.
TEST_F(RequestResidency, CorrectionFileWithoutTheGroupIsKeptAsItIs) {
  const std::string other = tmp.path("n7toms_only.nc");
  fixture::CorrLayout layout;
  layout.groups.push_back(
      fixture::corr_group("N7TOMS", 2023, 1, 2025, 12, [](int, int) { return 1.0f; }));
  fixture::write_correction(other, layout);
  const int before = nc_open_calls;
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    const Outcome o = nrt_request(kOzone, other.c_str());
    EXPECT_EQ(o.rc, -1);
    EXPECT_EQ(std::string(ERR_MSG),
              "corr_oz: Unable to set group: AURAOMI for ozone correction file: " + other);
  }
  EXPECT_EQ(nc_open_calls, before + 1);
}

// ---- Item 16: the correction failure's own text -----------------------------

// A correction failure printed its line but left ERR_MSG alone, so the
// request's error line repeated the text of an unrelated earlier failure.
TEST_F(RequestResidency, CorrectionFailureLineNeverShowsAnEarlierFailure) {
  const std::string missing = tmp.path("absent.hdf");
  const Outcome earlier = clim_request(missing, kPress);
  ASSERT_EQ(earlier.rc, -1);
  const std::string other = tmp.path("n7toms_only.nc");
  fixture::CorrLayout layout;
  layout.groups.push_back(
      fixture::corr_group("N7TOMS", 2023, 1, 2025, 12, [](int, int) { return 1.0f; }));
  fixture::write_correction(other, layout);

  const Outcome o = nrt_request(kOzone, other.c_str());
  const std::string text = "Unable to set group: AURAOMI for ozone correction file: " + other;
  EXPECT_EQ(o.rc, -1);
  EXPECT_EQ(o.printed, "HDFroutines, # E: " + text + "\n" + failure_line("corr_oz: " + text));
  EXPECT_EQ(o.printed.find(missing), std::string::npos);
  EXPECT_EQ(std::string(ERR_MSG), "corr_oz: " + text);
}

}  // namespace

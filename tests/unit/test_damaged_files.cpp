// netCDF files cut short or damaged where netCDF-C and HDF5 trust them, and
// file contents the readers refuse rather than misread: each is refused with
// its message before a library reads it, and prints nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netcdf.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cf_writer.hpp"
#include "common/heap_check.hpp"
#include "metoz.h"
#include "metoz_context.h"
#include "nc_writer.hpp"
#include "sources/cf/classic_check.hpp"
#include "sources/cf/formats.hpp"
#include "temp_dir.hpp"
#include "text_files.hpp"
#include "time_units.hpp"

// netCDF-C keeps some of what it allocated for a file it failed to open
// (the damaged netCDF-4 file below): its leaks, not ours.
extern "C" const char *__lsan_default_suppressions() { return "leak:libnetcdf.so\nleak:libhdf5\n"; }

namespace {

using metoz::Error;
using metoz::formats::catalog;

void write_bytes(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

using support::slurp;

struct Refusal {
  metoz_status failure = METOZ_ERR_FILE;
  std::string message;
};

Refusal catalog_refusal(const std::string &path, int param, const std::string &variable = "") {
  try {
    catalog(path, param, variable);
  } catch (const Error &e) {
    return {e.status(), e.what()};
  }
  ADD_FAILURE() << path << " was not refused";
  return {};
}

constexpr int32_t kYear = 2024, kDay = 75;  // 15 March 2024, the first step at 00:00
using support::kHour;

struct ContextFree {
  void operator()(metoz_context *c) const { metoz_context_free(c); }
};
using Context = std::unique_ptr<metoz_context, ContextFree>;

Context one_thread_context(metoz_log_fn log = nullptr, void *user = nullptr,
                           const std::vector<metoz_variable> &variables = {}) {
  metoz_options o;
  metoz_options_init(&o);
  o.threads = 1;
  o.log = log;
  o.log_user = user;
  o.variables = variables.data();
  o.nvariables = variables.size();
  return Context(metoz_context_new(&o));
}

// Eastward wind of 5, 6, 7 and 8 m/s at the four 6-hourly steps, everywhere:
// an ERA5-like packed classic file (CDF-1) of 30-degree cells.
fixture::CfFile steady_wind(bool netcdf4 = false) {
  fixture::Era5Options o;
  o.name = "u10";
  o.standard_name = "eastward_wind";
  o.units = "m s**-1";
  o.step_deg = 30;
  o.scale = 1.0;
  o.offset = 0.0;
  o.netcdf4 = netcdf4;
  return fixture::era5_like(o, [](int t, int, int) { return 5.0 + t; });
}

// A classic file whose time is the record dimension, with two record
// variables of an odd number of 16-bit counts each (their records padded)
// and a fixed one: the layout of files written record by record.
void write_record_file(const std::string &path) {
  int nc = -1, time = -1, x = -1, vars[4] = {};
  ASSERT_EQ(nc_create(path.c_str(), NC_CLOBBER, &nc), NC_NOERR);
  ASSERT_EQ(nc_def_dim(nc, "time", NC_UNLIMITED, &time), NC_NOERR);
  ASSERT_EQ(nc_def_dim(nc, "x", 3, &x), NC_NOERR);
  const int dims[2] = {time, x};
  ASSERT_EQ(nc_def_var(nc, "x", NC_FLOAT, 1, &x, &vars[0]), NC_NOERR);
  ASSERT_EQ(nc_def_var(nc, "time", NC_DOUBLE, 1, &time, &vars[1]), NC_NOERR);
  ASSERT_EQ(nc_def_var(nc, "a", NC_SHORT, 2, dims, &vars[2]), NC_NOERR);
  ASSERT_EQ(nc_def_var(nc, "b", NC_SHORT, 2, dims, &vars[3]), NC_NOERR);
  ASSERT_EQ(nc_enddef(nc), NC_NOERR);
  const float xs[3] = {0, 1, 2};
  ASSERT_EQ(nc_put_var_float(nc, vars[0], xs), NC_NOERR);
  std::vector<short> counts(300);
  std::vector<double> times(100);
  for (std::size_t k = 0; k < counts.size(); ++k) counts[k] = static_cast<short>(k);
  for (std::size_t k = 0; k < times.size(); ++k) times[k] = static_cast<double>(k);
  const size_t start[2] = {0, 0}, count[2] = {100, 3};
  ASSERT_EQ(nc_put_vara_double(nc, vars[1], start, count, times.data()), NC_NOERR);
  ASSERT_EQ(nc_put_vara_short(nc, vars[2], start, count, counts.data()), NC_NOERR);
  ASSERT_EQ(nc_put_vara_short(nc, vars[3], start, count, counts.data()), NC_NOERR);
  ASSERT_EQ(nc_close(nc), NC_NOERR);
}

// Everything a classic header places must be in the file: a cut anywhere
// past the header (a cut inside it leaves a header that does not fit, a
// damaged one) is refused as a file failure that tells both sizes, and
// the whole file is read.
TEST(Truncation, ClassicFilesShorterThanTheirHeaderSaysAreRefused) {
  fixture::TempDir dir;
  const std::string fixed = dir.path("fixed.nc"), records = dir.path("records.nc");
  fixture::write_cf(fixed, steady_wind());
  write_record_file(records);
  for (const std::string &whole : {fixed, records}) {
    const std::string bytes = slurp(whole);
    write_bytes(dir.path("unpadded.nc"), bytes.substr(0, bytes.size() - 2));
    EXPECT_EQ(metoz::formats::classic_problem(dir.path("unpadded.nc")).truncated(), whole == fixed);
    // The whole file passes the check (netCDF-C then reads it or not).
    try {
      catalog(whole, METOZ_Z_WIND);
    } catch (const Error &e) {
      EXPECT_EQ(std::string(e.what()).find("truncated"), std::string::npos) << e.what();
    }
    // Three bytes short reaches into the data of the last record, whose
    // padding is two bytes: those may be missing.
    for (const std::size_t keep : {bytes.size() / 2, bytes.size() * 9 / 10, bytes.size() - 3}) {
      const std::string cut = dir.path("cut.nc");
      write_bytes(cut, bytes.substr(0, keep));
      const Refusal r = catalog_refusal(cut, METOZ_Z_WIND);
      EXPECT_EQ(r.failure, METOZ_ERR_FILE) << whole << " cut to " << keep;
      const std::string expected = cut + ": truncated: " + std::to_string(keep) + " bytes of ";
      EXPECT_EQ(r.message.substr(0, expected.size()), expected) << r.message;
    }
  }
}

metoz_request wind_request(const std::vector<const char *> &files, const int32_t *param,
                           const float *lat, const float *lon, std::size_t npix) {
  metoz_request r{};
  r.params = param;
  r.nparams = 1;
  r.year = kYear;
  r.day = kDay;
  r.msec = 3 * kHour;  // halfway between the first two steps
  r.files = files.data();
  r.nfiles = files.size();
  r.lat = lat;
  r.lon = lon;
  r.npix = npix;
  return r;
}

// The trial's reproducer: a wind of 5, 6, 7, 8 m/s answered 5.5 from the
// whole file; cut at half it is refused (not answered from zeros), also
// after its grids were cached under the whole file's identity.
TEST(Truncation, AFileCutShortAfterItsGridsWereCachedIsRefused) {
  fixture::TempDir dir;
  const std::string path = dir.path("wind.nc");
  fixture::write_cf(path, steady_wind());
  const Context ctx(one_thread_context());
  const int32_t param = METOZ_Z_WIND;
  const float lat[2] = {10.0f, -40.0f}, lon[2] = {20.0f, 200.0f};
  const std::vector<const char *> files = {path.c_str()};
  const metoz_request r = wind_request(files, &param, lat, lon, 2);
  float value[2], diff[2];
  int16_t flag[2];
  metoz_output out{value, diff, flag};
  ASSERT_EQ(metoz_sample(ctx.get(), &r, &out), METOZ_OK) << metoz_context_message(ctx.get());
  EXPECT_EQ(value[0], 5.5f);
  EXPECT_EQ(flag[0], 0);

  const std::string bytes = slurp(path);
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(bytes.size() / 2)), 0);
  EXPECT_EQ(metoz_sample(ctx.get(), &r, &out), METOZ_ERR_FILE);
  const std::string message = metoz_context_message(ctx.get());
  EXPECT_NE(message.find(path + ": truncated: " + std::to_string(bytes.size() / 2) + " bytes of "),
            std::string::npos)
      << message;
}

// The offset of the first global heap collection of a netCDF-4 file.
std::size_t first_collection(const std::string &bytes) {
  const std::size_t at = bytes.find(std::string("GCOL\x01\0\0\0", 8));
  EXPECT_NE(at, std::string::npos) << "no global heap collection";
  return at;
}

uint64_t le64(const std::string &b, std::size_t at) {
  uint64_t v = 0;
  for (int k = 7; k >= 0; --k)
    v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
  return v;
}

void put_le64(std::string &b, std::size_t at, uint64_t v) {
  for (std::size_t k = 0; k < 8; ++k) b[at + k] = static_cast<char>(v >> (8 * k) & 0xff);
}

// The offset of the free-space object (index 0) of the collection at `at`.
std::size_t free_space_object(const std::string &b, std::size_t at) {
  const uint64_t size = le64(b, at + 8);
  std::size_t p = at + 16;
  while (p + 16 <= at + size) {
    const unsigned index = static_cast<unsigned char>(b[p]) | static_cast<unsigned char>(b[p + 1])
                                                                  << 8;
    if (index == 0) return p;
    p += 16 + (le64(b, p + 8) + 7) / 8 * 8;
  }
  ADD_FAILURE() << "no free-space object";
  return p;
}

// A netCDF-4 wind file whose variable carries a variable-length string
// attribute (which HDF5 keeps in a global heap, beside the dimension lists
// of every variable).
void write_wind_with_string_attribute(const std::string &path) {
  fixture::write_cf(path, steady_wind(true));
  int nc = -1, var = -1;
  ASSERT_EQ(nc_open(path.c_str(), NC_WRITE, &nc), NC_NOERR);
  ASSERT_EQ(nc_inq_varid(nc, "u10", &var), NC_NOERR);
  const char *text[1] = {"10 metre U wind component"};
  ASSERT_EQ(nc_put_att_string(nc, var, "long_name", 1, text), NC_NOERR);
  ASSERT_EQ(nc_close(nc), NC_NOERR);
}

// The damages of a random-damage trial that crashed HDF5 (an object's size
// reaching past its collection: a copy from beyond its buffer) or hung it (a
// free-space object of size 0), and a collection larger than the file: each
// refused before netCDF-C opens the file, with where the collection lies.
TEST(GlobalHeap, DamagedCollectionsAreRefusedBeforeHdf5ReadsThem) {
  fixture::TempDir dir;
  const std::string whole = dir.path("whole.nc");
  write_wind_with_string_attribute(whole);
  const std::string bytes = slurp(whole);
  const std::size_t at = first_collection(bytes);
  ASSERT_EQ(metoz::global_heap_problem(
                std::span(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size())),
            "");
  EXPECT_EQ(catalog(whole, METOZ_Z_WIND).variable, "u10");

  const struct {
    const char *name;
    std::function<void(std::string &)> damage;
    std::string what;  // after "the global heap collection at byte N "
  } cases[] = {
      {"object_past_its_collection",
       [&](std::string &b) { put_le64(b, at + 24, le64(b, at + 24) + 0x800000); },
       "holds object 1 (index"},
      {"free_space_of_size_0",
       [&](std::string &b) { put_le64(b, free_space_object(b, at) + 8, 0); },
       "(index 0) of 0 bytes"},
      {"collection_past_the_file", [&](std::string &b) { put_le64(b, at + 8, uint64_t{1} << 40); },
       "is of 1099511627776 bytes, past the end of the file"},
  };
  for (const auto &c : cases) {
    std::string damaged = bytes;
    c.damage(damaged);
    const std::string path = dir.path(std::string(c.name) + ".nc");
    write_bytes(path, damaged);
    const Refusal r = catalog_refusal(path, METOZ_Z_WIND);
    EXPECT_EQ(r.failure, METOZ_ERR_FORMAT) << c.name;
    const std::string expected = path +
                                 ": damaged netCDF-4 file: the global heap collection at byte " +
                                 std::to_string(at) + " ";
    EXPECT_EQ(r.message.substr(0, expected.size()), expected) << r.message;
    EXPECT_NE(r.message.find(c.what), std::string::npos) << r.message;
  }
}

// The correction file is a netCDF-4 file too: a damaged heap there is
// refused by corr_oz with its text for a file it cannot open, and the
// field is left alone.
TEST(GlobalHeap, ADamagedCorrectionFileIsNotOpened) {
  fixture::TempDir dir;
  const std::string path = dir.path("correction.nc");
  fixture::CorrLayout layout;
  layout.groups.push_back(fixture::corr_group("EPTOMS", 1996, 7, 2005, 12, [](int b, int c) {
    return 0.1f * static_cast<float>(b) - 0.05f * static_cast<float>(c);
  }));
  fixture::write_correction(path, layout);
  std::string bytes = slurp(path);
  const std::size_t at = first_collection(bytes);
  put_le64(bytes, free_space_object(bytes, at) + 8, 0);
  write_bytes(path, bytes);
  std::vector<int16_t> field(36 * 72, 300);
  const std::vector<int16_t> before = field;
  std::vector<unsigned char> qc(field.size(), 0);
  const int32_t dims[2] = {36, 72};
  EXPECT_EQ(corr_oz(path.c_str(), field.data(), qc.data(), dims, 2000, 100, 1), -1);
  EXPECT_EQ(field, before);
  EXPECT_NE(std::string(ERR_MSG).find("Unable to open ozone correction file: " + path),
            std::string::npos)
      << ERR_MSG;
}

// HDF5 prints its error stack on every thread where printing was not
// turned off; a request from a thread of the caller's on a damaged
// netCDF-4 file fails with its status and prints nothing on standard error.
TEST(Hdf5Errors, ARequestFromAnotherThreadPrintsNothing) {
  fixture::TempDir dir;
  const std::string path = dir.path("damaged_header.nc");
  fixture::write_cf(path, steady_wind(true));
  std::string bytes = slurp(path);
  // The root group's object header (signature and checksum): HDF5 fails to
  // open the file, and says so at length.
  const std::size_t ohdr = bytes.find("OHDR");
  ASSERT_NE(ohdr, std::string::npos);
  bytes[ohdr + 3] = 'X';
  write_bytes(path, bytes);

  const std::string captured = dir.path("stderr.txt");
  const int saved = ::dup(2);
  const int into = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(into, 0);
  ::fflush(stderr);
  ::dup2(into, 2);
  int status = METOZ_OK;
  std::string message;
  std::thread([&] {
    const Context ctx(one_thread_context());
    const int32_t param = METOZ_Z_WIND;
    const float lat[1] = {0.0f}, lon[1] = {0.0f};
    const std::vector<const char *> files = {path.c_str()};
    const metoz_request r = wind_request(files, &param, lat, lon, 1);
    float value[1], diff[1];
    int16_t flag[1];
    metoz_output out{value, diff, flag};
    status = metoz_sample(ctx.get(), &r, &out);
    message = metoz_context_message(ctx.get());
  }).join();
  ::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(into);
  EXPECT_EQ(status, METOZ_ERR_FORMAT) << message;
  EXPECT_NE(message.find(path + ": cannot be opened as netCDF"), std::string::npos) << message;
  EXPECT_EQ(slurp(captured), "");
}

// Contents that were read wrongly (a text scale_factor ignored, a reversed
// valid range flagging every point) or accepted (coordinates off the globe)
// are refused with what was found; a grid of exactly one turn of longitude,
// its first meridian repeated at the end, is read.
TEST(Contents, AttributesAndCoordinatesOffTheGlobeAreRefused) {
  fixture::TempDir dir;
  const auto text_attribute = [](const char *name) {
    return [name](const std::string &path) {
      int nc = -1, var = -1;
      ASSERT_EQ(nc_open(path.c_str(), NC_WRITE, &nc), NC_NOERR);
      ASSERT_EQ(nc_redef(nc), NC_NOERR);
      ASSERT_EQ(nc_inq_varid(nc, "u10", &var), NC_NOERR);
      nc_del_att(nc, var, name);
      ASSERT_EQ(nc_put_att_text(nc, var, name, 4, "0.01"), NC_NOERR);
      ASSERT_EQ(nc_close(nc), NC_NOERR);
    };
  };
  const struct {
    const char *name;
    std::function<void(fixture::CfFile &)> edit;
    std::function<void(const std::string &)> after;
    std::string message;  // "" when read
  } cases[] = {
      {"text_scale_factor", nullptr, text_attribute("scale_factor"),
       "variable u10 has a scale_factor that is not a number"},
      {"text_add_offset", nullptr, text_attribute("add_offset"),
       "variable u10 has a add_offset that is not a number"},
      {"reversed_valid_range",
       [](fixture::CfFile &f) { f.variables[0].valid_range = std::pair(100.0, -100.0); }, nullptr,
       "variable u10 has a valid range from 100.000000 to -100.000000, which holds no value"},
      {"valid_min_above_valid_max",
       [](fixture::CfFile &f) {
         f.variables[0].valid_min = 10.0;
         f.variables[0].valid_max = 5.0;
       },
       nullptr, "variable u10 has a valid range from 10.000000 to 5.000000, which holds no value"},
      {"latitudes_beyond_the_pole",
       [](fixture::CfFile &f) { f.lat = fixture::spaced(120, -30, 8); }, nullptr,
       "latitude latitude holds a value that is not a latitude (point 0)"},
      {"longitudes_beyond_a_turn", [](fixture::CfFile &f) { f.lon = fixture::spaced(0, 30, 14); },
       nullptr, "longitude longitude spans 390.000000 degrees, more than once around the globe"},
      {"longitudes_of_one_turn_and_its_repeat",
       [](fixture::CfFile &f) { f.lon = fixture::spaced(-180, 30, 13); }, nullptr, ""},
  };
  for (const auto &c : cases) {
    fixture::CfFile f = steady_wind();
    if (c.edit) c.edit(f);
    for (fixture::CfVariable &v : f.variables)
      v.stored = fixture::stored_values(f, [](int t, int, int) { return 5.0 + t; });
    const std::string path = dir.path(std::string(c.name) + ".nc");
    fixture::write_cf(path, f);
    if (c.after) c.after(path);
    if (c.message.empty()) {
      EXPECT_EQ(catalog(path, METOZ_Z_WIND).nlon, 13) << c.name;
      continue;
    }
    const Refusal r = catalog_refusal(path, METOZ_Z_WIND);
    EXPECT_EQ(r.failure, METOZ_ERR_FORMAT) << c.name;
    EXPECT_EQ(r.message, path + ": " + c.message) << c.name;
  }
}

}  // namespace

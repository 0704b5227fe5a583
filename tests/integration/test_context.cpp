// The context interface on its own: files known by their identity, the
// process-wide cache and its budget, failures with their status and
// message, and a context that prints nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ancillary_set.hpp"
#include "context_calls.hpp"
#include "files.hpp"
#include "metoz.h"
#include "metoz_context.h"
#include "temp_dir.hpp"

namespace {

using context_test::Answer;
using context_test::Context;
using context_test::Request;
using fixture::kSetDay;
using fixture::kSetYear;
namespace fs = std::filesystem;

using context_test::kHour;

class ContextTest : public testing::Test {
 protected:
  void SetUp() override {
    metoz_cache_clear();
    set = fixture::write_ancillary_set(dir.dir);
  }
  void TearDown() override { metoz_cache_clear(); }

  Request analyses_request(std::vector<int32_t> params) const {
    return Request{std::move(params), kSetYear, kSetDay, 2 * kHour, {}, set.analyses, ""};
  }

  fixture::TempDir dir;
  fixture::AncillarySet set;
  context_test::Pixels px = context_test::spread_pixels(50);
};

std::string read_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes `bytes` into the file in place (same inode), then gives it back
// the modification time it had: to its identity, the file has not changed.
void overwrite_keeping_identity(const std::string &path, const std::string &bytes) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  {
    std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_ino, before.st_ino);
}

// A file is known by its identity: one that keeps it is not read again, one
// replaced under its name or rewritten in place is, and one removed while its
// grids are resident is still answered from them.
TEST_F(ContextTest, FilesAreKnownByTheirIdentity) {
  Context ctx{context_test::new_context(1)};
  const Request r = analyses_request({METOZ_PRESS});
  const Answer first = context_test::sample_ok(ctx.get(), r, px)[0];
  EXPECT_TRUE(context_test::sample_ok(ctx.get(), r, px)[0] == first);

  // Other content of the same size (HDF4 keeps the file's name in it: a name
  // of the same length), written into the same inode with the old access and
  // modification times set back: only the change time tells, and the new
  // content is read.
  const std::string other = dir.path("analysis_7.hdf");
  fixture::write_analysis(other, 0, 7);
  const std::string other_bytes = read_bytes(other);
  ASSERT_EQ(other_bytes.size(), fs::file_size(set.analyses[0]));
  overwrite_keeping_identity(set.analyses[0], other_bytes);
  const Answer rewritten = context_test::sample_ok(ctx.get(), r, px)[0];
  EXPECT_FALSE(rewritten == first);

  // The same content renamed over the name: another identity, read anew, and
  // the same as the content rewritten in place.
  fs::rename(other, set.analyses[0]);
  const Answer replaced = context_test::sample_ok(ctx.get(), r, px)[0];
  EXPECT_TRUE(replaced == rewritten);
  metoz_cache_clear();
  EXPECT_TRUE(context_test::sample_ok(ctx.get(), r, px)[0] == replaced);

  // Removed: still answered while resident, refused once the cache is clear.
  for (const std::string &f : set.analyses) fs::remove(f);
  EXPECT_TRUE(context_test::sample_ok(ctx.get(), r, px)[0] == replaced);
  metoz_cache_clear();
  int status = 0;
  context_test::sample(ctx.get(), r, px, &status);
  EXPECT_EQ(status, METOZ_ERR_FILE);
  EXPECT_NE(std::string(metoz_context_message(ctx.get())).find(set.analyses[0]), std::string::npos)
      << metoz_context_message(ctx.get());
}

// Past the budget the least recently used grids go once a request has let
// go of them; the cache keeps the largest budget of the live contexts.
TEST_F(ContextTest, GridsPastTheBudgetAreEvicted) {
  std::size_t two_grids = 0;
  {
    Context probe{context_test::new_context(1)};
    context_test::sample_ok(probe.get(), analyses_request({METOZ_PRESS}), px);
    two_grids = metoz_cache_bytes();
  }
  ASSERT_GT(two_grids, 0u);
  metoz_cache_clear();

  Context small{context_test::new_context(1, two_grids)};
  context_test::sample_ok(small.get(), analyses_request({METOZ_PRESS}), px);
  EXPECT_EQ(metoz_cache_bytes(), two_grids);
  context_test::sample_ok(small.get(), analyses_request({METOZ_Z_WIND}), px);
  EXPECT_EQ(metoz_cache_bytes(), two_grids);  // press went, z_wind stays
  {
    Context large{context_test::new_context(1)};
    context_test::sample_ok(small.get(), analyses_request({METOZ_P_WATER}), px);
    EXPECT_EQ(metoz_cache_bytes(), 2 * two_grids);  // z_wind and p_water
  }
  // The large budget is gone with its context: only what fits the small one
  // (the most recently used) stays.
  EXPECT_EQ(metoz_cache_bytes(), two_grids);
  {
    Context tiny{context_test::new_context(1, 1)};
    EXPECT_EQ(metoz_cache_bytes(), two_grids);  // the larger budget still counts
  }

  const Answer z_wind =
      context_test::sample_ok(small.get(), analyses_request({METOZ_Z_WIND}), px)[0];
  for (const std::string &f : set.analyses) fs::remove(f);
  EXPECT_TRUE(context_test::sample_ok(small.get(), analyses_request({METOZ_Z_WIND}), px)[0] ==
              z_wind);
  int status = 0;
  context_test::sample(small.get(), analyses_request({METOZ_PRESS}), px, &status);
  EXPECT_EQ(status, METOZ_ERR_FILE);
}

// A request that fails after reading some of its grids publishes none of
// them and evicts nothing.
TEST_F(ContextTest, AFailedRequestLeavesTheResidentGridsAsTheyWere) {
  Context ctx{context_test::new_context(1)};
  // Analyses whose rel_hum lacks its QC data set: press reads, rel_hum fails.
  std::vector<std::string> partial;
  for (int k = 0; k < 3; ++k) {
    auto layout = fixture::nrt_layout([&] {
      fixture::NrtOptions o;
      o.nlat = 19;
      o.nlon = 36;
      o.geom = {10.0f, 10.0f, -90.0f, -180.0f};
      o.start_year = o.end_year = kSetYear;
      o.start_day = o.end_day = kSetDay;
      o.start_msec = o.end_msec = 6 * kHour * k;
      o.parms = {METOZ_PRESS, METOZ_REL_HUM};
      return o;
    }());
    fixture::remove_dataset(layout, "rel_hum_QC");
    partial.push_back(dir.path("partial_" + std::to_string(k) + ".hdf"));
    fixture::write_hdf4(partial.back(), layout);
  }
  const Answer z_wind = context_test::sample_ok(ctx.get(), analyses_request({METOZ_Z_WIND}), px)[0];
  const std::size_t before = metoz_cache_bytes();

  Request failing{{METOZ_PRESS, METOZ_REL_HUM}, kSetYear, kSetDay, 2 * kHour, {}, partial, ""};
  int status = 0;
  context_test::sample(ctx.get(), failing, px, &status);
  EXPECT_EQ(status, METOZ_ERR_FORMAT);
  EXPECT_STREQ(metoz_context_message(ctx.get()),
               "get_NRT_data: SDnametoindex failed for rel_hum_QC ");
  EXPECT_EQ(metoz_cache_bytes(), before);

  for (const std::string &f : set.analyses) fs::remove(f);
  EXPECT_TRUE(context_test::sample_ok(ctx.get(), analyses_request({METOZ_Z_WIND}), px)[0] ==
              z_wind);
}

// Each failure has its status and a message that says what was wrong; the
// message stays until the next request, which clears it on success.
TEST_F(ContextTest, FailuresHaveAStatusAndAMessage) {
  const std::string missing = dir.path("missing.hdf");
  const std::string not_ancillary = dir.path("not_ancillary.hdf");
  fixture::Hdf4Layout plain;
  plain.attrs.push_back(fixture::attr_f32("Latitude Step", 1.0f));
  fixture::write_hdf4(not_ancillary, plain);
  // A climatology of March alone is known by its month all the same.
  const std::string march = dir.path("march.hdf");
  fixture::ClimOptions clim;
  clim.nlat = 3;
  clim.nlon = 4;
  clim.geom = {90.0f, 90.0f, -90.0f, -180.0f};
  clim.months = {3};
  fixture::write_climatology(march, clim);
  const auto &a = set.analyses;
  // Pixel 1 one day after the last day of 2100.
  std::vector<double> one_late(px.size(), 0.0);
  one_late[1] = 86400.0;
  struct Case {
    const char *what;
    Request request;
    int status;
    std::string message;  // a part of the message
  };
  // clang-format off
  const Case cases[] = {
      {"no parameter", {{}, kSetYear, kSetDay, 0, {}, a, ""}, METOZ_ERR_ARGUMENT, "nparams is 0"},
      {"unknown parameter", {{2, 6}, kSetYear, kSetDay, 0, {}, a, ""}, METOZ_ERR_ARGUMENT, "params[1] is 6"},
      {"year", {{2}, 1899, kSetDay, 0, {}, a, ""}, METOZ_ERR_ARGUMENT, "year 1899"},
      {"day", {{2}, kSetYear, 0, 0, {}, a, ""}, METOZ_ERR_ARGUMENT, "day 0"},
      {"day 366 of a common year", {{2}, kSetYear, 366, 0, {}, a, ""}, METOZ_ERR_ARGUMENT, "day 366 is outside 1 to 365 of 2023"},
      {"day 366 of 1900, a common year", {{2}, 1900, 366, 0, {}, a, ""}, METOZ_ERR_ARGUMENT, "day 366 is outside 1 to 365 of 1900"},
      {"milliseconds", {{2}, kSetYear, kSetDay, 86400000, {}, a, ""}, METOZ_ERR_ARGUMENT, "msec 86400000"},
      {"no file", {{2}, kSetYear, kSetDay, 0, {}, {}, ""}, METOZ_ERR_ARGUMENT, "nfiles is 0"},
      {"empty name", {{2}, kSetYear, kSetDay, 0, {}, {a[0], ""}, ""}, METOZ_ERR_ARGUMENT, "files[1] is NULL or empty"},
      {"offset",
       {{2}, kSetYear, kSetDay, 0, std::vector<double>(px.size(), 1e12), a, ""},
       METOZ_ERR_ARGUMENT,
       "the time of pixel 0 (time_offset[0] = 1000000000000.000000 s) is not within"},
      {"a pixel's time beyond 2100",
       {{2}, 2100, 365, 0, one_late, {set.climatology}, ""},
       METOZ_ERR_ARGUMENT,
       "the time of pixel 1 (86400.000000 s from the request's instant) lies outside the years "
       "1900 to 2100"},
      {"climatology with others",
       {{2}, kSetYear, kSetDay, 0, {}, {a[0], set.climatology}, ""},
       METOZ_ERR_ARGUMENT,
       set.climatology + " is a monthly climatology, which is given alone"},
      {"missing file",
       {{2}, kSetYear, kSetDay, 0, {}, {a[0], missing, a[2]}, ""},
       METOZ_ERR_FILE,
       "cannot open file " + missing + ": No such file or directory"},
      {"not an ancillary file",
       {{2}, kSetYear, kSetDay, 0, {}, {not_ancillary}, ""},
       METOZ_ERR_FORMAT,
       not_ancillary + " is neither a monthly climatology"},
      {"before the files",
       {{2}, kSetYear, kSetDay - 1, 0, {}, a, ""},
       METOZ_ERR_TIME,
       "the instant 2023-04-09T00:00:00.000Z lies outside the periods of the files, "
       "2023-04-10T00:00:00.000Z to 2023-04-10T12:00:00.000Z"},
      {"a pixel after the files",
       {{2}, kSetYear, kSetDay, 0, std::vector<double>(px.size(), 43201.5), a, ""},
       METOZ_ERR_TIME,
       "the instant 2023-04-10T12:00:01.500Z lies outside"},
      {"a month the climatology lacks",
       {{2}, kSetYear, 15, 0, {}, {march}, ""},
       METOZ_ERR_FORMAT,
       "get_clim_data: Vfind failed to find vgroup January"},
      {"missing correction file",
       {{METOZ_OZONE}, kSetYear, kSetDay, 18 * kHour, {}, set.maps, missing},
       METOZ_ERR_FILE,
       "the ozone correction file: cannot open file " + missing + ": No such file or directory"},
      // Readable names that netCDF cannot open are files that cannot be
      // opened as well.
      {"a folder as correction file",
       {{METOZ_OZONE}, kSetYear, kSetDay, 18 * kHour, {}, set.maps, dir.dir},
       METOZ_ERR_FILE,
       "the ozone correction file: cannot open file " + dir.dir},
      {"an analysis as correction file",
       {{METOZ_OZONE}, kSetYear, kSetDay, 18 * kHour, {}, set.maps, a[0]},
       METOZ_ERR_FILE,
       "Unable to open ozone correction file: " + a[0]},
  };
  // clang-format on
  Context ctx{context_test::new_context(1)};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int status = 0;
    context_test::sample(ctx.get(), c.request, px, &status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(metoz_context_status(ctx.get()), c.status);
    EXPECT_NE(std::string(metoz_context_message(ctx.get())).find(c.message), std::string::npos)
        << metoz_context_message(ctx.get());
  }
  context_test::sample_ok(ctx.get(), analyses_request({METOZ_PRESS}), px);
  EXPECT_STREQ(metoz_context_message(ctx.get()), "");
  EXPECT_EQ(metoz_context_status(ctx.get()), METOZ_OK);
  EXPECT_EQ(metoz_sample(nullptr, nullptr, nullptr), METOZ_ERR_ARGUMENT);
  EXPECT_EQ(metoz_sample(ctx.get(), nullptr, nullptr), METOZ_ERR_ARGUMENT);
  EXPECT_STREQ(metoz_strerror(METOZ_ERR_TIME), "an instant lies outside the files");
  EXPECT_STREQ(metoz_strerror(99), "unknown status");
}

// A request without pixels still reads its files, so that a caller can make
// the grids resident ahead of the pixels.
TEST_F(ContextTest, ARequestWithoutPixelsReadsItsFiles) {
  Context ctx{context_test::new_context(1)};
  const context_test::Pixels none;
  context_test::sample_ok(ctx.get(), analyses_request({METOZ_PRESS}), none);
  EXPECT_GT(metoz_cache_bytes(), 0u);
  for (const std::string &f : set.analyses) fs::remove(f);
  context_test::sample_ok(ctx.get(), analyses_request({METOZ_PRESS}), px);
}

struct LogLines {
  std::vector<std::pair<int, std::string>> lines;
  static void receive(void *user, int level, const char *line) {
    static_cast<LogLines *>(user)->lines.emplace_back(level, line);
  }
};

// What the readers report reaches the log callback, line by line with its
// level; nothing is printed and ERR_MSG keeps the text of the exported
// routines' last failure.
TEST_F(ContextTest, TheReadersLinesGoToTheLogAndNothingIsPrinted) {
  LogLines log;
  metoz_options o;
  metoz_options_init(&o);
  o.threads = 1;
  o.log = &LogLines::receive;
  o.log_user = &log;
  Context ctx{metoz_context_new(&o)};
  std::strcpy(ERR_MSG, "an earlier text");

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Request corrected{{METOZ_OZONE}, kSetYear, kSetDay, 18 * kHour, {}, set.maps, set.correction};
  context_test::sample_ok(ctx.get(), corrected, px);
  Request failing = corrected;
  // A correction file that netCDF cannot open (a file failure): its reader
  // says so.
  failing.correction = dir.path("not_netcdf.nc");
  std::ofstream(failing.correction) << "not a netCDF file\n";
  int status = 0;
  context_test::sample(ctx.get(), failing, px, &status);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  EXPECT_STREQ(ERR_MSG, "an earlier text");

  ASSERT_GE(log.lines.size(), 11u);
  EXPECT_EQ(log.lines[0].first, METOZ_LOG_INFO);
  EXPECT_EQ(log.lines[0].second.find("HDFroutines, "), 0u);
  EXPECT_NE(log.lines[0].second.find(" I: Correcting ozone using file:"), std::string::npos);
  EXPECT_EQ(log.lines[1].second, "          " + set.correction);
  EXPECT_EQ(log.lines[2].second, "          ozone inst: AURAOMI");
  // The first map is brought onto the second's longitudes.
  EXPECT_NE(log.lines[6].second.find("Detect different longitude size"), std::string::npos);
  EXPECT_EQ(log.lines[8].second, "     file1: " + set.maps[0]);
  EXPECT_EQ(log.lines.back().first, METOZ_LOG_ERROR);
  EXPECT_NE(log.lines.back().second.find("E: Unable to open ozone correction file: " +
                                         failing.correction),
            std::string::npos);
  EXPECT_EQ(status, METOZ_ERR_FILE);
  EXPECT_EQ(metoz_context_message(ctx.get()),
            "corr_oz: Unable to open ozone correction file: " + failing.correction);
}

// A variable named for an HDF4 file, whose data sets have fixed names, is
// said not to apply; the request reads the file as ever.
TEST_F(ContextTest, AVariableNamedForAnHdf4FileIsSaidNotToApply) {
  LogLines log;
  const metoz_variable named[1] = {{METOZ_PRESS, "msl"}};
  metoz_options o;
  metoz_options_init(&o);
  o.threads = 1;
  o.log = &LogLines::receive;
  o.log_user = &log;
  o.variables = named;
  o.nvariables = 1;
  Context ctx{metoz_context_new(&o)};
  context_test::sample_ok(ctx.get(), analyses_request({METOZ_PRESS}), px);
  std::size_t warnings = 0;
  for (const auto &[level, line] : log.lines) {
    if (line.find("does not apply") == std::string::npos) continue;
    ++warnings;
    EXPECT_EQ(level, METOZ_LOG_WARNING);
    EXPECT_NE(
        line.find(": an HDF4 file: the variable \"msl\" named for press does not apply to it"),
        std::string::npos)
        << line;
  }
  EXPECT_EQ(warnings, set.analyses.size());
}

// Options that name a variable wrongly make no context.
TEST(ContextOptions, InvalidVariablesMakeNoContext) {
  const metoz_variable bad_param{7, "sp"};
  const metoz_variable no_name{METOZ_PRESS, ""};
  for (const metoz_variable *v : {&bad_param, &no_name}) {
    metoz_options o;
    metoz_options_init(&o);
    o.variables = v;
    o.nvariables = 1;
    EXPECT_EQ(metoz_context_new(&o), nullptr);
  }
  metoz_options o;
  metoz_options_init(&o);
  o.nvariables = 1;
  EXPECT_EQ(metoz_context_new(&o), nullptr);
  // One parameter named twice: the choice is not the library's to make.
  LogLines log;
  const metoz_variable twice[3] = {
      {METOZ_PRESS, "sp"}, {METOZ_Z_WIND, "u10"}, {METOZ_PRESS, "msl"}};
  o.variables = twice;
  o.nvariables = 3;
  o.log = &LogLines::receive;
  o.log_user = &log;
  EXPECT_EQ(metoz_context_new(&o), nullptr);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, METOZ_LOG_ERROR);
  EXPECT_EQ(log.lines[0].second,
            "metoz_context_new: the variables name press twice (\"sp\" and \"msl\")");
  Context plain{metoz_context_new(nullptr)};
  EXPECT_NE(plain, nullptr);
  EXPECT_STREQ(metoz_context_message(plain.get()), "");
}

}  // namespace

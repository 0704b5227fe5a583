// The metoz command-line tool, run as a separate process on the sample data
// that `metoz sample` writes, and on broken files written here.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <png.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cf_writer.hpp"
#include "files.hpp"
#include "grib_writer.hpp"
#include "metoz.h"
#include "nc_writer.hpp"
#include "temp_dir.hpp"
#include "text_files.hpp"

// Starts the command-line tool as a child process, captures its output and exit status, and checks
// both against expected text or against get_ancillary called in this process on the same files.
// The fixture has the tool write one sample folder per suite, and the tests share it and a scratch
// folder beside it. Arguments pass through run, which fills in "{S}" and "{T}", then run_tool,
// which spawns the process, waits and reads the captured files back. The captures go to fixed
// names in the scratch folder, so runs that share one must not overlap.
extern char **environ;

namespace {

// The status is the exit code, or 128 plus the signal number when a signal ended the process, so
// SIGTERM (15) gives 143. It stays -1 when the process could not be started, which matches none of
// the expected statuses.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

using support::slurp;

// How the tool is started: its standard input, whether standard error goes
// where standard output goes, and a shell prelude (ulimit, trap) run before
// the tool replaces the shell.
struct Launch {
  // The null device gives an immediate end of file, so a tool that reads standard input
  // unexpectedly does not wait for a terminal.
  std::string stdin_path = "/dev/null";
  // With this set the captured err stays empty and both streams arrive in out, in the order in
  // which the tool wrote them.
  bool merge_stderr = false;
  // Shell text that must still be valid when "; exec ..." is added to it. What it sets up survives
  // the exec: limits, ignored signals, exported variables and redirections.
  std::string prelude;
};

// Runs the tool with args.
ToolRun run_tool(const std::vector<std::string> &args, const std::string &scratch,
                 const Launch &how) {
  std::vector<std::string> all;
  // After sh -c TEXT the next argument becomes $0 and the rest "$@". The tool's path, pushed next,
  // is therefore what exec runs, and the arguments reach it without being parsed by the shell
  // again. Since exec keeps the process id, waitpid below reports the tool's own end and not that
  // of a shell around it.
  if (!how.prelude.empty()) all = {"/bin/sh", "-c", how.prelude + "; exec \"$0\" \"$@\""};
  all.push_back(METOZ_TOOL_PATH);
  all.insert(all.end(), args.begin(), args.end());
  // The pointers refer into the strings of all, so all must not change from here until the spawn.
  // The closing null pointer ends the list for posix_spawn.
  std::vector<char *> argv;
  for (std::string &a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The same two names serve each run in this folder and are truncated at the start, so a result
  // has to be read back before the next run begins.
  const std::string out = scratch + "/tool.out", err = scratch + "/tool.err";
  // These actions are carried out in the child in the order in which they are added, before the
  // program starts.
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, how.stdin_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // This must follow the opening of descriptor 1, which it duplicates. Both descriptors then share
  // one file offset, so the streams append to each other; opening the same file twice would give
  // two offsets and let them overwrite each other.
  if (how.merge_stderr)
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
  else
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  ToolRun r;
  // posix_spawn takes a path and does not search PATH, hence the full tool path or /bin/sh in
  // argv[0]. On failure it returns an error number, there is no child to wait for, and the status
  // stays -1.
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
    int ws = 0;
    waitpid(pid, &ws, 0);
    // WEXITSTATUS means something only after a normal exit, so the two ways to end are told apart
    // first.
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  }
  posix_spawn_file_actions_destroy(&fa);
  // Read after waitpid, when the child has written all it will write.
  r.out = slurp(out);
  // In a merged run tool.err is not opened, so the file may still hold the text of an earlier run
  // and is not read.
  r.err = how.merge_stderr ? "" : slurp(err);
  return r;
}

// Calls with two arguments land here, as the overload that takes a Launch has no default for it.
ToolRun run_tool(const std::vector<std::string> &args, const std::string &scratch,
                 const std::string &stdin_path = "/dev/null") {
  Launch how;
  how.stdin_path = stdin_path;
  return run_tool(args, scratch, how);
}

// std::getline drops the newline, so text ending in one yields no empty last line: "a\n\nb\n"
// gives "a", "" and "b". A last line without a newline still counts, and a carriage return stays
// in its line.
std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Empty fields inside a line are kept but one at its very end is lost: "1,,2" gives three fields
// and "1,2," gives two. An empty line gives no field at all.
std::vector<std::string> split(const std::string &line, char sep) {
  std::vector<std::string> f;
  std::istringstream in(line);
  for (std::string x; std::getline(in, x, sep);) f.push_back(x);
  return f;
}

// Replaces every "{S}" with the sample folder and "{T}" with the scratch folder.
std::string expand(std::string s, const std::string &sample, const std::string &scratch) {
  // The search goes on behind the inserted text, so a value that contains its own key cannot make
  // the loop run forever. The sample folder is filled in first and the scratch folder second.
  // Callers that pass "" as the scratch folder use strings without "{T}".
  for (auto [key, value] : {std::pair<std::string, std::string>{"{S}", sample}, {"{T}", scratch}})
    for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size()))
      s.replace(at, key.size(), value);
  return s;
}

// Listed in order of time, six hours apart. Tests index this array to shuffle the files for the
// tool, while direct receives them in this order.
const char *const kMet[3] = {"{S}/met_2024-03-15T00.hdf", "{S}/met_2024-03-15T06.hdf",
                             "{S}/met_2024-03-15T12.hdf"};
// One map for each of three consecutive days, also in order of time. The first has 288 longitudes,
// and the set exercises the case of differing longitude counts.
const char *const kOzone[3] = {"{S}/ozone_OMI_2024-03-14.hdf", "{S}/ozone_OMI_2024-03-15.hdf",
                               "{S}/ozone_OMI_2024-03-16.hdf"};

// Writing the sample data is done once for the suite, not once per test, so tests must leave the
// sample folder as they found it. The scratch folder is shared too: a test that needs a file to be
// absent, or a folder to be empty, removes leftovers itself first.
class ToolTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Created before the first run, which needs the folder for its captures. The members are
    // static because gtest calls the suite's set-up without a fixture object.
    tmp_ = new fixture::TempDir;
    sample_ = tmp_->path("sample");
    const ToolRun r = run_tool({"sample", sample_}, tmp_->dir);
    // The tool's own sample command is the source of the test data, so a failure here surfaces
    // first and with the tool's message.
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static void TearDownTestSuite() {
    delete tmp_;
    tmp_ = nullptr;
  }
  // Fills in a Launch that differs from the default in its standard input alone, then takes the
  // same path as the overload below.
  ToolRun run(const std::vector<std::string> &args, const std::string &stdin_path = "/dev/null") {
    Launch how;
    how.stdin_path = stdin_path;
    return run(args, how);
  }
  // Expands the placeholders in the arguments and leaves the Launch as it is, so a prelude has to
  // spell out its paths. Arguments that already hold full paths pass through unchanged.
  ToolRun run(const std::vector<std::string> &args, const Launch &how) {
    std::vector<std::string> expanded;
    for (const std::string &a : args) expanded.push_back(expand(a, sample_, tmp_->dir));
    return run_tool(expanded, tmp_->dir, how);
  }
  // Names a file in the scratch folder without creating it. The names tool.out, tool.err and
  // sample there are taken.
  static std::string path(const std::string &name) { return tmp_->path(name); }
  static std::string sample(const std::string &name) { return sample_ + "/" + name; }

  static fixture::TempDir *tmp_;
  static std::string sample_;
};

fixture::TempDir *ToolTest::tmp_ = nullptr;
std::string ToolTest::sample_;

// Puts the file list at the end. Callers may still append options, because the next word that
// starts with an option name ends the list, as in "--files a b c --time T".
std::vector<std::string> with_files(std::vector<std::string> args, const char *const files[3]) {
  args.push_back("--files");
  for (int k = 0; k < 3; ++k) args.push_back(files[k]);
  return args;
}

// ---- Command lines and their exit statuses ---------------------------------

struct CommandCase {
  // One command line with what it must give. The placeholders are expanded in the arguments and in
  // both expected texts, so a message can be checked with the full path that the tool prints.
  const char *name;
  std::vector<std::string> args;
  // Status 2 marks a command line that is wrong in itself, such as an unknown option, a bad time
  // or a missing points file. Status 1 marks a well-formed request that fails on its data or its
  // files.
  int status;
  const char *out_has;  // "" when not checked
  // An empty text is found at position 0 of any string, so "" lets the stream hold anything.
  const char *err_has;
};

TEST_F(ToolTest, CommandLinesGiveTheirOutputAndExitStatus) {
  // Has no time, which most cases add, and ends in the file list, so the case without a time can
  // use it unchanged.
  const std::vector<std::string> press_nrt =
      with_files({"query", "--param", "press", "--points", "{S}/points.csv"}, kMet);
  // Takes its first argument by value, so press_nrt is not altered from one case to the next.
  auto plus = [](std::vector<std::string> a, std::vector<std::string> more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  // Boundary values are placed just past what is accepted: 29 February in 2023, hour 24, the year
  // 2100, and one millisecond after the 12:00 file. The grid "10:0" lacks its step, while "10:0:0"
  // has one that would not advance.
  const std::vector<CommandCase> cases = {
      {"no command", {}, 2, "", "usage: metoz COMMAND"},
      {"help", {"--help"}, 0, "Commands:", ""},
      {"version", {"--version"}, 0, "metoz 0.1.0", ""},
      {"unknown command", {"frobnicate"}, 2, "", "unknown command 'frobnicate'"},
      {"query help", {"query", "--help"}, 0, "--points CSV", ""},
      {"info help", {"info", "--help"}, 0, "usage: metoz info", ""},
      {"map help", {"map", "-h"}, 0, "--range MIN:MAX", ""},
      {"map help names any number of files in any order",
       {"map", "--help"},
       0,
       "--files FILE...      one monthly climatology file, or any number of\n"
       "                       near-real-time files in any order",
       ""},
      {"sample help", {"sample", "--help"}, 0, "ozone_correction.nc", ""},
      {"unknown option", plus(press_nrt, {"--time", "2024-03-15T03:00Z", "--bogus"}), 2, "",
       "metoz query: unknown option --bogus"},
      {"unknown parameter",
       {"query", "--param", "wind", "--time", "2024-03-15", "--files", "{S}/climatology.hdf",
        "--grid", "0:0:1,0:0:1"},
       2,
       "",
       "unknown parameter 'wind' (one of z_wind, m_wind, press, p_water, ozone, rel_hum)"},
      {"parameter given twice", plus(press_nrt, {"--param", "ozone", "--time", "2024-03-15"}), 2,
       "", "--param is given twice"},
      {"a parameter named twice by --var",
       plus(press_nrt, {"--time", "2024-03-15T03:00Z", "--var", "press=sp", "press=msl"}), 2, "",
       "metoz query: --var names press twice ('sp' and 'msl')"},
      {"no time", press_nrt, 2, "", "--time is required"},
      {"month 13", plus(press_nrt, {"--time", "2024-13-01T00:00Z"}), 2, "",
       "bad time '2024-13-01T00:00Z'"},
      {"29 February of a common year", plus(press_nrt, {"--time", "2023-02-29"}), 2, "",
       "bad time"},
      {"hour 24", plus(press_nrt, {"--time", "2024-03-15T24:00"}), 2, "", "bad time"},
      {"year outside the calendar", plus(press_nrt, {"--time", "2100-03-01"}), 2, "",
       "lies outside the years 1901 to 2099"},
      {"two missing files",
       {"query", "--param", "press", "--time", "2024-03-15", "--files", "{S}/a.hdf", "{S}/b.hdf",
        "--grid", "0:0:1,0:0:1"},
       1,
       "",
       "cannot open file {S}/a.hdf: No such file or directory"},
      {"points and grid", plus(press_nrt, {"--time", "2024-03-15", "--grid", "0:0:1,0:0:1"}), 2, "",
       "give either --points or --grid"},
      {"neither points nor grid",
       with_files({"query", "--param", "press", "--time", "2024-03-15T03:00Z"}, kMet), 2, "",
       "give either --points or --grid"},
      {"grid without steps",
       with_files({"query", "--param", "press", "--time", "2024-03-15", "--grid", "10:0,0:10:1"},
                  kMet),
       2, "", "bad latitude range '10:0' (FIRST:LAST:STEP with a positive STEP)"},
      {"grid with a zero step",
       with_files({"query", "--param", "press", "--time", "2024-03-15", "--grid", "10:0:0,0:10:1"},
                  kMet),
       2, "", "bad latitude range '10:0:0'"},
      {"grid beyond the pole",
       with_files({"query", "--param", "press", "--time", "2024-03-15", "--grid", "95:0:5,0:10:1"},
                  kMet),
       2, "", "latitudes lie within -90..90"},
      {"unknown format", plus(press_nrt, {"--time", "2024-03-15", "--format", "xml"}), 2, "",
       "unknown format 'xml'"},
      {"missing points file",
       with_files({"query", "--param", "press", "--time", "2024-03-15", "--points", "{T}/none.csv"},
                  kMet),
       2, "", "cannot read {T}/none.csv"},
      {"instant before the first file", plus(press_nrt, {"--time", "2024-03-14T23:00Z"}), 1, "",
       "the instant 2024-03-14T23:00:00.000Z lies outside the periods of the files, "
       "2024-03-15T00:00:00.000Z to 2024-03-15T12:00:00.000Z"},
      {"instant after the third file", plus(press_nrt, {"--time", "2024-03-15T12:00:00.001Z"}), 1,
       "", "the instant 2024-03-15T12:00:00.001Z lies outside the periods of the files"},
      {"a duration in days", plus(press_nrt, {"--time", "2024-03-15", "--nearest-within", "3d"}), 2,
       "",
       "--nearest-within: bad duration '3d' (seconds, 0 or more, optionally with s, m or h: 600, "
       "90m, 3h)"},
      {"a negative duration", plus(press_nrt, {"--time", "2024-03-15", "--nearest-within", "-1h"}),
       2, "", "--nearest-within: bad duration '-1h'"},
      {"map with two decimal points",
       {"map", "--param", "press", "--time", "2024-03-15", "--files", "{S}/climatology.hdf",
        "--out", "{T}/x.png", "--nearest-within", "1.5.0h"},
       2,
       "",
       "--nearest-within: bad duration '1.5.0h'"},
      {"missing climatology file",
       {"query", "--param", "press", "--time", "2024-03-15", "--files", "{T}/none.hdf", "--grid",
        "0:0:1,0:0:1"},
       1,
       "",
       "cannot open file {T}/none.hdf: No such file or directory"},
      {"ozone from the meteorological files",
       with_files(
           {"query", "--param", "ozone", "--time", "2024-03-15T03:00Z", "--grid", "0:0:1,0:0:1"},
           kMet),
       1, "",
       "no file holds ozone (looked in {S}/met_2024-03-15T00.hdf: no data set ozone; "
       "{S}/met_2024-03-15T06.hdf: no data set ozone; {S}/met_2024-03-15T12.hdf: no data set "
       "ozone); give a file that holds it"},
      {"missing correction file",
       with_files({"query", "--param", "ozone", "--time", "2024-03-15T03:00Z", "--grid",
                   "0:0:1,0:0:1", "--correction", "{T}/none.nc"},
                  kOzone),
       1, "", "the ozone correction file: cannot open file {T}/none.nc: No such file or directory"},
      {"map without picture",
       {"map", "--param", "press", "--time", "2024-03-15", "--files", "{S}/climatology.hdf"},
       2,
       "",
       "--out is required"},
      {"map with an empty range",
       {"map", "--param", "press", "--time", "2024-03-15", "--files", "{S}/climatology.hdf",
        "--out", "{T}/x.png", "--range", "5:1"},
       2,
       "",
       "bad range '5:1'"},
      {"map into a name that is not a PNG",
       {"map", "--param", "press", "--time", "2024-03-15", "--files", "{S}/climatology.hdf",
        "--out", "{T}/x.jpg"},
       2,
       "",
       "--out {T}/x.jpg: the map is written as PNG, so its name ends in .png"},
      {"map into a name without an extension",
       {"map", "--param", "press", "--time", "2024-03-15", "--files", "{S}/climatology.hdf",
        "--out", "{T}/x.png.d/map"},
       2,
       "",
       "so its name ends in .png"},
      {"info without files", {"info"}, 2, "", "give at least one file"},
      {"sample without folder", {"sample"}, 2, "", "give one directory"},
      {"sample into a file", {"sample", "{S}/points.csv"}, 1, "", "cannot create directory"},
  };
  // The checks are non-fatal, so one wrong case does not hide those after it, and the trace names
  // the case that failed.
  for (const CommandCase &c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.out.find(expand(c.out_has, sample_, tmp_->dir)), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(expand(c.err_has, sample_, tmp_->dir)), std::string::npos) << r.err;
    // Failures leave standard output without results.
    if (c.status != 0) {
      EXPECT_EQ(r.out.find("lat,lon"), std::string::npos);
    }
  }
}

// ---- query -------------------------------------------------------------------

struct CsvRow {
  // The coordinates are those the tool printed, not those of the input file. Feeding them back to
  // the library therefore also tests that they survive printing.
  float lat, lon, value, diff;
  // In these tests 0 marks an answered point, 1 a point without a valid value or position, and 2 a
  // point outside a regional grid.
  int flag;
};

// Reads the layout of one parameter without times, and the header must match exactly. The checks
// are EXPECT and not ASSERT because gtest's fatal checks need a function that returns void. A
// malformed line is reported and skipped, so callers compare the number of rows before they index.
std::vector<CsvRow> parse_csv(const std::string &out) {
  std::vector<CsvRow> rows;
  const std::vector<std::string> lines = split_lines(out);
  EXPECT_FALSE(lines.empty());
  if (lines.empty()) return rows;
  EXPECT_EQ(lines[0], "lat,lon,value,diff,flag");
  for (size_t k = 1; k < lines.size(); ++k) {
    const std::vector<std::string> f = split(lines[k], ',');
    EXPECT_EQ(f.size(), 5u) << lines[k];
    if (f.size() != 5) continue;
    // strtof rounds the decimal text straight to float, which exact comparison with the library's
    // floats needs; going through double could round twice. It also reads "nan" and "inf", which
    // some tests expect as coordinates.
    rows.push_back({std::strtof(f[0].c_str(), nullptr), std::strtof(f[1].c_str(), nullptr),
                    std::strtof(f[2].c_str(), nullptr), std::strtof(f[3].c_str(), nullptr),
                    std::atoi(f[4].c_str())});
  }
  return rows;
}

// The library's own answer for the same pixels, instant and files.
struct Direct {
  // Element k of all three vectors belongs to row k of the input.
  std::vector<float> value, diff;
  std::vector<int16_t> flag;
};

// Asks for one pixel at a time, so the result does not depend on how the tool groups its points
// into requests. Three files are passed on in the given order; with any other number the first
// file is used alone and the other two names are null. The rows supply the positions, and their
// value, diff and flag are ignored.
Direct direct(const std::vector<CsvRow> &rows, int16_t parm, int16_t year, int16_t day,
              int32_t msec, const std::vector<std::string> &files, const std::string &correction) {
  Direct d;
  for (const CsvRow &row : rows) {
    float v = 0, df = 0;
    // A start value outside the flags 0, 1 and 2 that the tests see, so a flag the library left
    // unset does not pass for an answer.
    int16_t fl = -2;
    const bool nrt = files.size() == 3;
    const int32_t rc =
        get_ancillary(&row.lat, &row.lon, 1, year, day, day, msec, files[0].c_str(),
                      nrt ? files[1].c_str() : nullptr, nrt ? files[2].c_str() : nullptr,
                      correction.c_str(), parm, &v, &df, &fl);
    // Non-fatal, so the vectors still grow by one entry per row and callers can index them like
    // the rows.
    EXPECT_EQ(rc, 0);
    d.value.push_back(v);
    d.diff.push_back(df);
    d.flag.push_back(fl);
  }
  return d;
}

// The same request in two notations: the tool's text, and the numbers for the library worked out
// by hand.
struct AgreeCase {
  const char *name;
  const char *param;
  int16_t parm;
  const char *time;
  // The day counts from 1 January as day 1. For 4 July 2024 it is 31+29+31+30+31+30 = 182 days to
  // the end of June, plus 4, which is 186.
  int16_t year, day;
  // Milliseconds since midnight UTC: 08:59:59.999 is 32399.999 seconds, thus 32399999.
  int32_t msec;
  // The first two choose the set of three files, and with neither set the climatology is given
  // alone. The last adds the correction file.
  bool nrt_met, nrt_ozone, correction;
};

// The tool turns its ISO 8601 time into the library's year, day of year and
// milliseconds, and prints every result so that it reads back exactly.
TEST_F(ToolTest, QueryPrintsTheLibrarysResultsForTheInstantItNames) {
  const std::vector<AgreeCase> cases = {
      {"climatology, calendar date", "p_water", 3, "2024-07-04", 2024, 186, 0, false, false, false},
      {"climatology, ordinal date in a common year", "z_wind", 0, "2023-060T18:00", 2023, 60,
       64800000, false, false, false},
      {"near-real-time, between the first two analyses", "press", 2, "2024-03-15T03:00:00Z", 2024,
       75, 10800000, true, false, false},
      {"near-real-time, milliseconds", "rel_hum", 5, "2024-03-15T08:59:59.999Z", 2024, 75, 32399999,
       true, false, false},
      {"near-real-time, ordinal date and a decimal comma", "m_wind", 1, "2024-075T11:30:00,5", 2024,
       75, 41400500, true, false, false},
      {"ozone maps of different longitude counts", "ozone", 4, "2024-03-15T03:00Z", 2024, 75,
       10800000, false, true, false},
      // The residency record knows file names only: the corrected request
      // names another pair of files, so that this process reads them afresh.
      {"corrected ozone", "ozone", 4, "2024-03-16T21:45Z", 2024, 76, 78300000, false, true, true},
  };
  for (const AgreeCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> files;
    if (c.nrt_met || c.nrt_ozone)
      for (int k = 0; k < 3; ++k)
        files.push_back(expand(c.nrt_met ? kMet[k] : kOzone[k], sample_, ""));
    else
      files.push_back(sample("climatology.hdf"));
    // Stays empty without a correction, and direct hands that empty name on to the library.
    const std::string correction = c.correction ? sample("ozone_correction.nc") : "";
    std::vector<std::string> args = {
        "query", "--param", c.param, "--time", c.time, "--points", sample("points.csv"), "--files"};
    args.insert(args.end(), files.begin(), files.end());
    if (c.correction) args.insert(args.end(), {"--correction", correction});
    const ToolRun r = run(args);
    // Fatal, because the rows read next would have no meaning after a failed run.
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<CsvRow> rows = parse_csv(r.out);
    ASSERT_EQ(rows.size(), 6u);
    // Pins the third sample point, 25N 70E, which other tests rely on as the one that lies in the
    // gap of the analyses.
    EXPECT_EQ(rows[2].lat, 25.0f);
    EXPECT_EQ(rows[2].lon, 70.0f);
    const Direct d = direct(rows, c.parm, c.year, c.day, c.msec, files, correction);
    for (size_t k = 0; k < rows.size(); ++k) {
      SCOPED_TRACE(k);
      // Exact equality is intended: the tool must print enough digits for each float to read back
      // as the same number, so a tolerance here would hide a loss of precision.
      EXPECT_EQ(rows[k].value, d.value[k]);
      EXPECT_EQ(rows[k].diff, d.diff[k]);
      EXPECT_EQ(rows[k].flag, d.flag[k]);
    }
  }
}

// Several parameters in one query, each with its own columns; points that
// carry their own times, answered at those instants; files in any order.
// Every value is the library's own for that parameter, instant and point.
TEST_F(ToolTest, QueryAnswersSeveralParametersAndPointsWithTheirOwnTimes) {
  // The unnamed stream closes at the end of this statement, so the data is on disk before the tool
  // starts. The same form is used for the other small input files.
  std::ofstream(path("timed.csv"), std::ios::binary | std::ios::trunc)
      << "lat,lon,time\n10,20,2024-03-15T01:00Z\n-35.5,140,2024-03-15T09:30:00.250Z\n"
         "25,70,2024-03-15T06:00Z\n";
  // The files are given as 12:00, 00:00 and 06:00, so the tool has to put them in order of time
  // itself.
  const ToolRun r = run({"query", "--param", "press,rel_hum", "--points", "{T}/timed.csv",
                         "--files", kMet[2], kMet[0], kMet[1]});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = split_lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(
      lines[0],
      "lat,lon,time,press_value,press_diff,press_flag,rel_hum_value,rel_hum_diff,rel_hum_flag");
  // The offsets into the day that belong to the three lines of timed.csv, in their order, with the
  // normalised form the tool prints. For 09:30:00.250 that is 34200 seconds and 250 milliseconds.
  const struct {
    int32_t msec;
    const char *time;
  } instants[] = {{3600000, "2024-03-15T01:00:00.000Z"},
                  {34200250, "2024-03-15T09:30:00.250Z"},
                  {21600000, "2024-03-15T06:00:00.000Z"}};
  std::vector<std::string> files;
  for (const char *f : kMet) files.push_back(expand(f, sample_, ""));
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const std::vector<std::string> f = split(lines[k + 1], ',');
    ASSERT_EQ(f.size(), 9u);
    EXPECT_EQ(f[2], instants[k].time);
    const CsvRow row{std::strtof(f[0].c_str(), nullptr), std::strtof(f[1].c_str(), nullptr), 0, 0,
                     0};
    // Pairs a parameter number with its first column. After lat, lon and time, press takes columns
    // 3 to 5 and rel_hum 6 to 8, in the order given to --param.
    for (const auto &[parm, column] : {std::pair<int16_t, size_t>{2, 3}, {5, 6}}) {
      const Direct d = direct({row}, parm, 2024, 75, instants[k].msec, files, "");
      EXPECT_EQ(std::strtof(f[column].c_str(), nullptr), d.value[0]);
      EXPECT_EQ(std::strtof(f[column + 1].c_str(), nullptr), d.diff[0]);
      EXPECT_EQ(std::atoi(f[column + 2].c_str()), d.flag[0]);
    }
  }

  // The same as JSON: an object per parameter in each point.
  const ToolRun j = run({"query", "--param", "press,rel_hum", "--points", "{T}/timed.csv",
                         "--files", kMet[0], kMet[1], kMet[2], "--json"});
  ASSERT_EQ(j.status, 0) << j.err;
  // rfind with position 0 can match at the very start and nowhere else, so this tests how the
  // output begins. The time at the top is null because the points carry their own.
  EXPECT_EQ(j.out.rfind("{\"params\":[\"press\",\"rel_hum\"],\"time\":null,", 0), 0u) << j.out;
  EXPECT_NE(
      j.out.find(
          "{\"lat\":25,\"lon\":70,\"time\":\"2024-03-15T06:00:00.000Z\",\"press\":{\"value\":"),
      std::string::npos)
      << j.out;

  // Points with times of their own take no --time (which would go unused
  // for them), whether every point or only some carry one; a point without a
  // time then cannot be answered.
  std::ofstream(path("mixed.csv"), std::ios::binary | std::ios::trunc)
      << "10,20,2024-03-15T01:00Z\n10,20\n";
  // The mixed file shows that a single point with a time is enough for --time to be refused.
  for (const char *points : {"{T}/timed.csv", "{T}/mixed.csv"}) {
    SCOPED_TRACE(points);
    const ToolRun both = run({"query", "--param", "press", "--time", "2024-03-15T01:00Z",
                              "--points", points, "--files", kMet[0], kMet[1], kMet[2]});
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.out, "");
    EXPECT_NE(both.err.find("metoz query: --time is not taken with points that carry their own "
                            "times (" +
                            expand(points, sample_, tmp_->dir) +
                            "): drop --time, and give every point its time"),
              std::string::npos)
        << both.err;
  }
  const ToolRun untimed = run({"query", "--param", "press", "--points", "{T}/mixed.csv", "--files",
                               kMet[0], kMet[1], kMet[2]});
  // Points are counted from 1 in the message, so the second line of the file, which has no time,
  // is point 2.
  EXPECT_EQ(untimed.status, 2);
  EXPECT_NE(untimed.err.find("point 2 has no time, and --time is not given"), std::string::npos)
      << untimed.err;
}

// Keeps the results and the library's chatter apart: its lines go to standard error, and --quiet
// removes them without changing a byte of the results.
TEST_F(ToolTest, QueryWithCorrectionReportsTheLibrarysLinesOnStandardError) {
  const ToolRun r =
      run(with_files({"query", "--param", "ozone", "--time", "2024-03-15T03:00Z", "--grid",
                      "0:0:1,0:0:1", "--correction", "{S}/ozone_correction.nc"},
                     kOzone));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("I: Correcting ozone using file:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Detect different longitude size"), std::string::npos) << r.err;
  // The grid 0:0:1,0:0:1 is a single point, so there is a header and one row, with no line of the
  // library between them.
  EXPECT_EQ(split_lines(r.out).size(), 2u) << r.out;

  const ToolRun quiet =
      run(with_files({"query", "--param", "ozone", "--time", "2024-03-15T03:00Z", "--grid",
                      "0:0:1,0:0:1", "--correction", "{S}/ozone_correction.nc", "--quiet"},
                     kOzone));
  ASSERT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, r.out);
}

// More points than one scan line holds are split into several requests;
// the pixels at the seams come out as a single-pixel request gives them.
TEST_F(ToolTest, QueryServesMoreThanOneScanLine) {
  // From -50 to 50 in steps of 0.5 there are 201 latitudes, and as many longitudes, which makes
  // 40401 points, more than the largest signed 16-bit number.
  const ToolRun r = run(with_files({"query", "--param", "press", "--time", "2024-03-15T04:30Z",
                                    "--grid", "-50:50:0.5,0:100:0.5", "--no-progress"},
                                   kMet));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<CsvRow> rows = parse_csv(r.out);
  ASSERT_EQ(rows.size(), 201u * 201u);
  EXPECT_EQ(rows.front().lat, -50.0f);
  EXPECT_EQ(rows.front().lon, 0.0f);
  EXPECT_EQ(rows[200].lon, 100.0f);  // longitudes run inside latitudes
  // With 201 longitudes to a latitude, index 200 is the last point at 50S and index 201 the first
  // at 49.5S.
  EXPECT_EQ(rows[201].lat, -49.5f);
  EXPECT_EQ(rows.back().lat, 50.0f);
  EXPECT_EQ(rows.back().lon, 100.0f);
  std::vector<CsvRow> seams;
  // The first and last points, and those on both sides of index 32767, where one request ends and
  // the next begins. An error of one in the split would give a point its neighbour's value.
  for (size_t k : {size_t(0), size_t(32766), size_t(32767), size_t(32768), rows.size() - 1})
    seams.push_back(rows[k]);
  std::vector<std::string> files;
  for (const char *f : kMet) files.push_back(expand(f, sample_, ""));
  const Direct d = direct(seams, 2, 2024, 75, 16200000, files, "");
  for (size_t k = 0; k < seams.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(seams[k].value, d.value[k]);
    EXPECT_EQ(seams[k].diff, d.diff[k]);
  }
}

// A local time with its offset from UTC is the instant that offset names:
// the JSON output gives it in UTC, across the ends of days, months and years.
TEST_F(ToolTest, QueryTakesTimesWithOffsetsFromUtc) {
  // The offset is subtracted from the given time: 01:00+02:00 on 1 January 2024 is 23:00 on 31
  // December 2023, and 23:30-01:00 on 29 February is 00:30 on 1 March. The hours-only form and the
  // form without a colon mean the same as the full one.
  const struct {
    const char *given, *utc;
  } goods[] = {
      {"2024-03-15T05:00+02:00", "2024-03-15T03:00:00.000Z"},
      {"2024-03-15T05:00+0200", "2024-03-15T03:00:00.000Z"},
      {"2024-03-15T05:00+02", "2024-03-15T03:00:00.000Z"},
      {"2024-03-15T03:30:15.5+00:30", "2024-03-15T03:00:15.500Z"},
      {"2024-075T05:00+02:00", "2024-03-15T03:00:00.000Z"},
      {"2024-03-14T22:00-05:00", "2024-03-15T03:00:00.000Z"},
      {"2024-02-29T23:30-01:00", "2024-03-01T00:30:00.000Z"},
      {"2024-01-01T01:00+02:00", "2023-12-31T23:00:00.000Z"},
      {"2023-12-31T23:00-05:00", "2024-01-01T04:00:00.000Z"},
      {"2024-03-15T03:00Z", "2024-03-15T03:00:00.000Z"},
  };
  for (const auto &g : goods) {
    SCOPED_TRACE(g.given);
    // The climatology covers all twelve months, so dates on both sides of a year's end can be
    // answered and the time in the output can be read off.
    const ToolRun r = run({"query", "--param", "press", "--time", g.given, "--files",
                           "{S}/climatology.hdf", "--grid", "0:0:1,0:0:1", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("\"time\":\"") + g.utc + "\""), std::string::npos) << r.out;
  }
  // The same instant given both ways gives the same values.
  std::vector<std::string> outs;
  for (const char *t : {"2024-03-15T05:00+02:00", "2024-03-15T03:00Z"})
    outs.push_back(
        run(with_files({"query", "--param", "press", "--time", t, "--points", "{S}/points.csv"},
                       kMet))
            .out);
  EXPECT_EQ(outs[0], outs[1]);
  // Guards the comparison above, which two empty outputs would also satisfy: the point 45.5,7.25
  // must be there as a row.
  EXPECT_NE(outs[0].find("\n45.5,7.25,"), std::string::npos) << outs[0];

  // The range of years is applied to the instant in UTC and not to the digits given:
  // 2099-12-31T23:00-02:00 is 01:00 on 1 January 2100, and 1901-01-01T01:00+02:00 falls in 1900.
  // An offset without a time of day, or together with Z, is a bad time.
  const struct {
    const char *given, *message;
  } bads[] = {
      {"2024-03-15T05:00+2", "bad time '2024-03-15T05:00+2'"},
      {"2024-03-15T05:00+24:00", "bad time"},
      {"2024-03-15T05:00+02:60", "bad time"},
      {"2024-03-15T05:00+02:00Z", "bad time"},
      {"2024-03-15+02:00", "bad time"},
      {"2099-12-31T23:00-02:00", "lies outside the years 1901 to 2099"},
      {"1901-01-01T01:00+02:00", "lies outside the years 1901 to 2099"},
  };
  for (const auto &b : bads) {
    SCOPED_TRACE(b.given);
    const ToolRun r = run({"query", "--param", "press", "--time", b.given, "--files",
                           "{S}/climatology.hdf", "--grid", "0:0:1,0:0:1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
  }
}

// --var takes its pairs as separate words or separated by commas, as
// --param takes its names: the ERA5-like file's v10 named for z_wind gives
// z_wind the values of m_wind, and a name the file lacks is refused from
// either place in the list.
TEST_F(ToolTest, QueryVarTakesPairsSeparatedByCommas) {
  // The fixed part ends in --var, so the words appended by a case become its values and nothing
  // else follows them.
  auto query = [&](std::vector<std::string> var) {
    std::vector<std::string> a = {
        "query",       "--param",  "z_wind,m_wind,press", "--time", "2024-03-15T03:00Z", "--files",
        "{S}/era5.nc", "--points", "{S}/points.csv",      "--var"};
    a.insert(a.end(), var.begin(), var.end());
    return run(a);
  };
  for (const std::vector<std::string> &var : std::vector<std::vector<std::string>>{
           {"press=msl,z_wind=v10"}, {"z_wind=v10", "press=msl"}, {"z_wind=v10,press=msl"}}) {
    SCOPED_TRACE(var[0]);
    const ToolRun r = query(var);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 7u) << r.out;
    for (size_t k = 1; k < lines.size(); ++k) {
      const std::vector<std::string> f = split(lines[k], ',');
      // Two coordinates and three parameters with three columns each make 11.
      ASSERT_EQ(f.size(), 11u) << lines[k];
      // Compares the printed text: equal floats are printed alike, so no conversion is needed.
      EXPECT_EQ(f[2], f[5]) << lines[k];  // z_wind_value is m_wind_value
      EXPECT_EQ(f[3], f[6]) << lines[k];
    }
  }
  // Here the list is well formed but names a variable that the file lacks. That is a failure of
  // the data, hence status 1, whether the bad pair stands first, last or in a word of its own.
  for (const std::vector<std::string> &var : std::vector<std::vector<std::string>>{
           {"press=sp,z_wind=v10"}, {"z_wind=v10,press=sp"}, {"z_wind=v10", "press=sp"}}) {
    SCOPED_TRACE(var.back());
    const ToolRun r = query(var);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(expand("{S}/era5.nc: no variable \"sp\" (named for press)", sample_, "")),
              std::string::npos)
        << r.err;
  }
  // A trailing comma, an empty pair in the middle and a pair without "=" are errors of the command
  // line, hence status 2. The message quotes the whole word, not just the part at fault.
  for (const char *bad : {"press=msl,", "press=msl,,z_wind=u10", "press=msl,z_wind"}) {
    SCOPED_TRACE(bad);
    const ToolRun r = query({bad});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(std::string("--var takes PARAM=NAME[,PARAM=NAME...] (e.g. press=sp), "
                                     "not '") +
                         bad + "'"),
              std::string::npos)
        << r.err;
  }
}

// The grid gives two points in this order: 25N 70E, which lies in the gap, and 15N 70E, which has
// data. One request thus shows how a flagged and an answered point look in both formats.
TEST_F(ToolTest, QueryFormatsJsonAndTable) {
  const std::vector<std::string> base = with_files(
      {"query", "--param", "press", "--time", "2024-03-15T03:00Z", "--grid", "25:15:10,70:70:1"},
      kMet);
  std::vector<std::string> json = base;
  json.push_back("--json");
  const ToolRun j = run(json);
  ASSERT_EQ(j.status, 0) << j.err;
  // The point in the gap of the QC arrays has no valid corner: the default
  // pressure, no difference, flag 1.
  EXPECT_NE(j.out.find("{\"lat\":25,\"lon\":70,\"value\":1013,\"diff\":0,\"flag\":1},\n"),
            std::string::npos)
      << j.out;
  EXPECT_EQ(
      j.out.rfind("{\"param\":\"press\",\"time\":\"2024-03-15T03:00:00.000Z\",\"files\":[\"", 0),
      0u);
  EXPECT_NE(j.out.find("\"correction\":null,\"points\":[\n"), std::string::npos);
  // The last point carries no comma after it, and the list and the object close behind it.
  EXPECT_NE(j.out.find("\"flag\":0}\n]}\n"), std::string::npos) << j.out;

  std::vector<std::string> table = base;
  table.insert(table.end(), {"--format", "table"});
  const ToolRun t = run(table);
  ASSERT_EQ(t.status, 0) << t.err;
  const std::vector<std::string> lines = split_lines(t.out);
  ASSERT_EQ(lines.size(), 3u);
  // Compared as whole lines, because the widths and the alignment of the columns are part of the
  // format.
  EXPECT_EQ(lines[0], "       lat         lon        value         diff  flag");
  EXPECT_EQ(lines[1], "    25.000      70.000    1013.0000       0.0000     1");
}

// Outside a regional grid a point is flagged 2 with the default value, in
// JSON and in CSV alike; inside it is answered.
TEST_F(ToolTest, QueryCarriesTheOutsideFlag) {
  // Builds a small regional file with a constant field, so the expected answer does not depend on
  // interpolation.
  fixture::Era5Options o;
  o.step_deg = 2.5;
  o.steps = 2;
  // Stored numbers are unpacked as stored x scale + offset. The constant 100 thus becomes 100 x
  // 1.0 + 100000 = 100100 Pa, the 1001 hPa expected below.
  o.scale = 1.0;
  o.offset = 100000.0;
  fixture::CfFile f = fixture::era5_like(o, [](int, int, int) { return 0.0; });
  // The generated file comes with other axes. Replacing them changes the size of the grid, so the
  // stored values have to be computed again afterwards, from the new axes.
  f.lat = fixture::spaced(60, -2.5, 13);  // 60N to 30N, 20W to 30E
  f.lon = fixture::spaced(-20, 2.5, 21);
  f.variables[0].stored = fixture::stored_values(f, [](int, int, int) { return 100.0; });
  const std::string file = path("subset.nc");
  fixture::write_cf(file, f);
  // The grid is one latitude with two longitudes, 0 and 40. The first lies inside 20W to 30E, the
  // second 10 degrees east of its edge.
  const std::vector<std::string> base = {"query",           "--param",           "press",
                                         "--time",          "2024-03-15T03:00Z", "--grid",
                                         "45:45:1,0:40:40", "--files",           file};
  std::vector<std::string> json = base;
  json.push_back("--json");
  const ToolRun j = run(json);
  ASSERT_EQ(j.status, 0) << j.err;
  EXPECT_NE(j.out.find("{\"lat\":45,\"lon\":0,\"value\":1001,\"diff\":0,\"flag\":0},\n"),
            std::string::npos)
      << j.out;
  EXPECT_NE(j.out.find("{\"lat\":45,\"lon\":40,\"value\":1013,\"diff\":0,\"flag\":2}\n"),
            std::string::npos)
      << j.out;
  std::vector<std::string> csv = base;
  csv.insert(csv.end(), {"--format", "csv"});
  const ToolRun c = run(csv);
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(split_lines(c.out), (std::vector<std::string>{"lat,lon,value,diff,flag",
                                                          "45,0,1001,0,0", "45,40,1013,0,2"}));
}

// A first line is a header only when it names the two columns; "lon,lat"
// swaps them.  NaN is a number of a data line (a pixel without a position);
// every other line that is not two numbers is an error naming its line.
TEST_F(ToolTest, QueryReadsPointFilesWithHeaderAndComments) {
  // The expected points are in the order lat, lon even where the text gives the longitude first,
  // since the output has a fixed order.
  struct Good {
    const char *name, *text;
    std::vector<std::pair<float, float>> points;  // lat, lon; NaN compared as NaN
  };
  const float nan = std::nanf("");
  const std::vector<Good> goods = {
      {"header, comments, blanks, CR",
       "# two points\nlat , lon\n\n 10.5, -20.25\r\n-30,40\n",
       {{10.5f, -20.25f}, {-30, 40}}},
      {"no header", "10.5,-20.25\n-30,40\n", {{10.5f, -20.25f}, {-30, 40}}},
      {"long names in capitals", "LATITUDE,Longitude\n1,2\n", {{1, 2}}},
      {"byte-order mark", "\xEF\xBB\xBFlat,lon\n1,2\n", {{1, 2}}},
      {"byte-order mark before data",
       "\xEF\xBB\xBF"
       "1,2\n",
       {{1, 2}}},
      {"longitude first", "lon,lat\n120,-45\n-20,10.5\n", {{-45, 120}, {10.5f, -20}}},
      {"longitude first, long names", "Longitude,Latitude\n120,-45\n", {{-45, 120}}},
      {"mixed names", "lat,longitude\n1,2\n", {{1, 2}}},
      {"NaN as the first line is data", "nan,10\n5,5\n", {{nan, 10}, {5, 5}}},
      {"NaN in either column, any case", "lat,lon\nNaN,10\n5,-nan\n", {{nan, 10}, {5, nan}}},
  };
  for (const Good &g : goods) {
    SCOPED_TRACE(g.name);
    // Each text is read through standard input, which "--points -" selects. The cases further down
    // name the file itself, so both ways of reading are exercised.
    const std::string file = path("good.csv");
    // Binary mode writes the bytes as they stand, so the carriage return and the byte-order mark
    // reach the tool unchanged.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << g.text;
    const ToolRun r = run({"query", "--param", "rel_hum", "--time", "2024-03-15", "--files",
                           "{S}/climatology.hdf", "--points", "-"},
                          file);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<CsvRow> rows = parse_csv(r.out);
    ASSERT_EQ(rows.size(), g.points.size()) << r.out;
    for (size_t k = 0; k < rows.size(); ++k) {
      SCOPED_TRACE(k);
      const auto [lat, lon] = g.points[k];
      // NaN compares unequal to itself, so an expected NaN needs isnan in place of EXPECT_EQ.
      if (std::isnan(lat))
        EXPECT_TRUE(std::isnan(rows[k].lat));
      else
        EXPECT_EQ(rows[k].lat, lat);
      if (std::isnan(lon))
        EXPECT_TRUE(std::isnan(rows[k].lon));
      else
        EXPECT_EQ(rows[k].lon, lon);
    }
  }

  // A latitude beyond a pole is an impossible position: flagged, as the
  // library (and so the Python package) answers it, never a refused file.
  std::ofstream(path("poles.csv"), std::ios::binary | std::ios::trunc)
      << "lon,lat\n0,-95\n10,135\n20,1e300\n7.25,45.5\n";
  // The header gives the longitude first, so -95, 135 and 1e300 are latitudes. The last is beyond
  // the range of float and comes back as infinity, while the word "inf" in a file is refused as no
  // number.
  const ToolRun poles = run({"query", "--param", "rel_hum", "--time", "2024-03-15", "--files",
                             "{S}/climatology.hdf", "--points", "{T}/poles.csv"});
  ASSERT_EQ(poles.status, 0) << poles.err;
  const std::vector<CsvRow> rows = parse_csv(poles.out);
  ASSERT_EQ(rows.size(), 4u) << poles.out;
  const float lats[4] = {-95, 135, INFINITY, 45.5f};
  // The three impossible latitudes are flagged one by one. The fourth point is an ordinary one and
  // is compared with the library below, to show that bad neighbours do not disturb it.
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(rows[k].lat, lats[k]) << k;
    EXPECT_EQ(rows[k].flag, 1) << k;
  }
  const Direct d =
      direct({rows[3]}, 5, 2024, 75, 0, {expand("{S}/climatology.hdf", sample_, "")}, "");
  EXPECT_EQ(rows[3].value, d.value[0]);
  EXPECT_EQ(rows[3].flag, 0);

  struct Bad {
    const char *name, *text, *message;
  };
  const std::vector<Bad> bads = {
      {"a first line that names no columns", "nan,10x\n1,2\n",
       "bad.csv:1: expected two numbers 'lat,lon', got 'nan,10x' (a header line names the columns"},
      {"a first line with a wrong separator", "lat;lon\n1,2\n", "bad.csv:1: expected two numbers"},
      {"a header naming one column twice", "lat,latitude\n1,2\n",
       "bad.csv:1: expected two numbers"},
      {"a header of three columns", "lat,lon,alt\n1,2\n", "bad.csv:1: expected two numbers"},
      {"a header after a data line", "1,2\nlat,lon\n",
       "bad.csv:2: expected two numbers 'lat,lon', got 'lat,lon'"},
      {"a header after comments", "# x\n\nfoo,bar\n", "bad.csv:3: expected two numbers"},
      {"a wrong separator below the header", "lat,lon\n10,20\n10;20\n",
       "bad.csv:3: expected two numbers 'lat,lon', got '10;20'"},
      {"three numbers", "10,20,30\n", "bad.csv:1: expected two numbers"},
      {"an infinite latitude", "lat,lon\ninf,10\n", "bad.csv:2: expected two numbers"},
      {"the column order in the message", "lon,lat\n1,x\n",
       "bad.csv:2: expected two numbers 'lon,lat'"},
      {"no points", "lat,lon\n# none\n", "no points in {T}/bad.csv"},
  };
  for (const Bad &b : bads) {
    SCOPED_TRACE(b.name);
    std::ofstream(path("bad.csv"), std::ios::binary | std::ios::trunc) << b.text;
    const ToolRun e = run({"query", "--param", "rel_hum", "--time", "2024-03-15", "--files",
                           "{S}/climatology.hdf", "--points", "{T}/bad.csv"});
    EXPECT_EQ(e.status, 2);
    // A file with one bad line gives no results at all, not even for the good lines before it.
    EXPECT_EQ(e.out, "");
    EXPECT_NE(e.err.find(expand(b.message, sample_, tmp_->dir)), std::string::npos) << e.err;
  }

  // A long line is quoted by its first 200 bytes and its length, without
  // cutting a character in two.
  // Bytes 199 and 200 are the two of one character.
  const std::string long_line =
      "1" + std::string(198, ' ') + "\u00e9" + std::string(100000, '7') + ";";
  std::ofstream(path("bad.csv"), std::ios::binary | std::ios::trunc) << "lat,lon\n"
                                                                     << long_line << "\n";
  const ToolRun e = run({"query", "--param", "rel_hum", "--time", "2024-03-15", "--files",
                         "{S}/climatology.hdf", "--points", "{T}/bad.csv"});
  EXPECT_EQ(e.status, 2);
  // The length is that of the whole line and not of the quoted part: 199 + 2 + 100000 + 1 = 100202
  // bytes.
  const std::string quoted =
      long_line.substr(0, 199) + "... (" + std::to_string(long_line.size()) + " bytes)";
  EXPECT_NE(e.err.find("got '" + quoted + "'"), std::string::npos) << e.err.substr(0, 400);
  // Bounds the complete message, so the long line cannot get into it by another way.
  EXPECT_LT(e.err.size(), 500u);
}

// ---- sample --------------------------------------------------------------------

// The suggested queries: the three HDF4 analyses, the ERA5-like netCDF file
// and the GFS-like GRIB2 file, all of pressure at 03:00 from the same
// fields, so that they agree to the files' precision.
TEST_F(ToolTest, SampleSuggestsCommandsThatRun) {
  // A folder of its own, as this sample is a second copy beside the one the suite shares.
  fixture::TempDir own;
  // Neither "new" nor "nested" exists yet, so the tool has to create both levels.
  const ToolRun s = run_tool({"sample", own.path("new/nested")}, tmp_->dir);
  ASSERT_EQ(s.status, 0) << s.err;
  const std::vector<std::string> lines = split_lines(s.out);
  const auto at = std::find(lines.begin(), lines.end(), "try:");
  // The heading and five commands, with nothing after them. If the heading is missing, find
  // returns the end, the difference is 0 and the test stops here.
  ASSERT_EQ(lines.end() - at, 6);
  std::vector<std::vector<CsvRow>> answers;
  for (auto line = at + 1; line != lines.end(); ++line) {
    // Splitting at single spaces leaves empty words where the line is indented or padded, and
    // these are removed. A path with a space in it would come apart here.
    std::vector<std::string> words = split(*line, ' ');
    words.erase(std::remove(words.begin(), words.end(), ""), words.end());
    ASSERT_EQ(words.at(0), "metoz");
    // run_tool puts the path of the tool in front, so the word "metoz" would otherwise arrive as a
    // command.
    words.erase(words.begin());
    const ToolRun q = run_tool(words, tmp_->dir);
    ASSERT_EQ(q.status, 0) << *line << "\n" << q.err;
    answers.push_back(parse_csv(q.out));
    ASSERT_EQ(answers.back().size(), 6u) << *line;
  }
  EXPECT_EQ(answers[0][2].flag, 1);  // the point in the gap of the analyses
  // Index 2 is left out because the gap belongs to the analyses alone. The other files need not be
  // flagged there, so the answers cannot be compared.
  for (size_t k : {0u, 1u, 3u, 4u, 5u}) {
    EXPECT_EQ(answers[0][k].flag, 0) << k;
    // era5.nc, gfs.grib2, merra2.nc and era5.zarr hold the analyses'
    // fields; merra2.nc hourly, between steps an hour apart and not six.
    for (size_t q : {1u, 2u, 3u, 4u}) {
      EXPECT_EQ(answers[q][k].flag, 0) << q << " " << k;
      // The fourth answer comes from the hourly file, where interpolation over one hour differs
      // from that over six, so it gets the wider tolerance of 0.2. The others share the six-hour
      // steps and must agree to 0.01.
      EXPECT_NEAR(answers[q][k].value, answers[0][k].value, q == 3 ? 0.2 : 0.01) << q << " " << k;
    }
  }
}

// ---- info ----------------------------------------------------------------------

TEST_F(ToolTest, InfoDescribesEverySampleFile) {
  // A file of the sample folder and pieces of text that must occur in its description, in no
  // particular order.
  struct Case {
    const char *file;
    std::vector<const char *> has;
  };
  // The numbers follow from one another. Latitudes from 90 to -90 in steps of 2 are 91, and 288
  // longitudes of 1.25 degrees make 360. October 2004 to June 2024 is 237 months with both ends
  // counted. A Julian day begins at noon, so 06:00 UTC ends in .75.
  const std::vector<Case> cases = {
      {"climatology.hdf",
       {"  kind: climatology\n", "  grid: 91 x 180 (latitudes x longitudes)\n",
        "  latitudes: 90 to -90, step -2\n", "  months: 12 of 12 (January to December)\n",
        "    ozone_mean           int16    91 x 180\n", "  status: ok"}},
      {"met_2024-03-15T06.hdf",
       {"  kind: near-real-time\n", "  longitudes: -180 to 179, step 1\n",
        "  period: 2024-03-15T06:00:00.000Z to 2024-03-15T06:00:00.000Z (Julian days "
        "2460384.750000 to "
        "2460384.750000)\n",
        "    press_QC             uint8    181 x 360\n",
        "  status: ok, the library reads z_wind, m_wind, press, p_water, rel_hum\n"}},
      {"ozone_OMI_2024-03-14.hdf",
       {"  grid: 180 x 288 (latitudes x longitudes)\n",
        "  longitudes: -179.375 to 179.375, step 1.25\n",
        "  period: 2024-03-14T00:00:00.000Z to 2024-03-14T23:59:59.999Z",
        "  Data Source: \"AURAOMI\" (an instrument of the ozone correction)\n", "  status: ok"}},
      {"ozone_correction.nc",
       {"  kind: ozone correction (netCDF-4)\n", "    AURAOMI: 2004-10 to 2024-06 (237 months)\n",
        "      correction_array   float   36 x 237\n", "    Extrap_AURAOMI\n",
        "  status: ok, the library reads the offsets of N7TOMS, EPTOMS, AURAOMI\n"}},
      {"era5.nc",
       {"  kind: CF netCDF (netCDF classic, time steps)\n",
        "    msl                short   4 x 181 x 360 [Pa]\n",
        "    press    time steps from 2024-03-15T00:00:00.000Z to 2024-03-15T18:00:00.000Z\n",
        "    rel_hum  no file holds rel_hum (looked in {S}/era5.nc: no variable has the "
        "standard_name \"relative_humidity\" (rel_hum) nor one of the names r2, 2r, r, "
        "RH_2maboveground; the file's variables: ",
        "  status: ok, the library reads z_wind, m_wind, press, p_water, ozone\n"}},
      {"merra2.nc",
       {"  kind: CF netCDF (netCDF-4, time steps)\n",
        "    SLP                float   7 x 181 x 360 [Pa] \"sea_level_pressure\"\n",
        "    press    time steps from 2024-03-15T00:30:00.000Z to 2024-03-15T06:30:00.000Z\n",
        "  status: ok, the library reads z_wind, m_wind, press, p_water, ozone\n"}},
      {"era5.zarr",
       {"  kind: Zarr store (time steps)\n",
        "    total_column_ozone float   3 x 181 x 360 [kg m-2] \"Total column ozone\"\n",
        "    ozone    time steps from 2024-03-15T00:00:00.000Z to 2024-03-15T12:00:00.000Z\n",
        "  status: ok, the library reads z_wind, m_wind, press, p_water, ozone\n"}},
      {"gfs.grib2",
       {"  kind: GRIB edition 2 (time steps)\n",
        "    prmsl (paramId 260074), edition 2, 0/3/1, level meanSea, unit \"Pa\"\n"
        "      grid: regular_ll, 181 x 360, rows from the north (90 to -90), longitudes 0 to 359 "
        "(0 to 360)\n"
        "      3 messages, valid 2024-03-15T00:00Z to 2024-03-15T12:00Z\n",
        "    ozone    time steps from 2024-03-15T00:00:00.000Z to 2024-03-15T12:00:00.000Z\n",
        "  status: ok, the library reads z_wind, m_wind, press, p_water, ozone, rel_hum\n"}},
      {"ecmwf.grib2",
       {"  kind: GRIB edition 2 (time steps)\n",
        "    msl (paramId 151), edition 2, 0/3/0, level meanSea, unit \"Pa\"\n",
        "    tco3 (paramId 206), edition 2, 192/128/206, level surface, unit \"kg m**-2\"\n",
        "    tcwv (paramId 137), edition 2, 0/1/64, level entireAtmosphere, unit \"kg m**-2\"\n",
        "    rel_hum  no file holds rel_hum (looked in {S}/ecmwf.grib2: no message of 2r "
        "(rel_hum))",
        "  status: ok, the library reads z_wind, m_wind, press, p_water, ozone\n"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const ToolRun r = run({"info", sample(c.file)});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The description must begin with the file's name on a line of its own, which keeps the output
    // readable when several files are given.
    EXPECT_EQ(r.out.rfind(sample(c.file) + "\n", 0), 0u);
    for (const char *h : c.has)
      EXPECT_NE(r.out.find(expand(h, sample_, tmp_->dir)), std::string::npos) << h << "\n" << r.out;
  }
}

// --var names the variable info reads for a parameter, as it does for query.
TEST_F(ToolTest, InfoReadsTheNamedVariable) {
  // Naming a pressure variable for humidity is a deliberate mismatch: the complaint about its unit
  // proves that the named variable was looked at. The status stays 0 because the file's other
  // parameters can still be read.
  const ToolRun r = run({"info", sample("merra2.nc"), "--var", "rel_hum=SLP"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("    rel_hum  " + sample("merra2.nc") +
                       ": unit \"Pa\" of variable SLP cannot be converted to %"),
            std::string::npos)
      << r.out;
}

// The smallest plausible file: 4 latitudes from -15 and 5 longitudes from 0, both in steps of 10
// degrees, for day 75 of 2024, ending in its last millisecond. The argument lists the parameters
// by the library's numbers, 0 z_wind, 1 m_wind, 2 press, 3 p_water, 4 ozone and 5 rel_hum.
fixture::NrtOptions small_nrt(std::vector<int> parms) {
  fixture::NrtOptions o;
  o.nlat = 4;
  o.nlon = 5;
  o.geom = {10.0f, 10.0f, -15.0f, 0.0f};
  o.start_year = o.end_year = 2024;
  o.start_day = o.end_day = 75;
  o.end_msec = 86399999;
  o.parms = std::move(parms);
  // Ozone (4) is given a value of a different size from that of the others.
  o.value = [](int parm, int, int) { return parm == 4 ? 300.0 : 1.0; };
  return o;
}

// Each broken file shows the text that a request naming it would print.
TEST_F(ToolTest, InfoGivesTheLibrarysReasonForABrokenFile) {
  // The function writes the broken file to the path it is given. The extra arguments go in front
  // of the file's name on the command line.
  struct Case {
    const char *name;
    std::function<void(const std::string &)> write;
    std::vector<std::string> extra_args;
    const char *reason;
  };
  // Each case starts from a complete layout and spoils one thing, so the reason printed can come
  // from that one thing. Removing an attribute or data set happens in the layout, before the file
  // is written.
  const std::vector<Case> cases = {
      {"near-real-time file without End Millisec",
       [](const std::string &p) {
         fixture::Hdf4Layout s = fixture::nrt_layout(small_nrt({2}));
         fixture::remove_attr(s, "End Millisec");
         fixture::write_hdf4(p, s);
       },
       {},
       "    rdancattr: SDfindattr failed for End Millisec\n      (reading the file's period)\n"},
      {"near-real-time file without a QC data set",
       [](const std::string &p) {
         fixture::Hdf4Layout s = fixture::nrt_layout(small_nrt({0, 2}));
         fixture::remove_dataset(s, "press_QC");
         fixture::write_hdf4(p, s);
       },
       {},
       "    get_NRT_data: SDnametoindex failed for press_QC \n      (reading press)\n"},
      {"ozone file without Data Source",
       [](const std::string &p) { fixture::write_nrt(p, small_nrt({4})); },
       {},
       "E: Could not read 'Data Source' from ozone file\n      (reading ozone)\n"},
      {"ozone file with a 32-bit Start Year, corrected",
       [](const std::string &p) {
         fixture::NrtOptions o = small_nrt({4});
         o.data_source = "AURAOMI";
         fixture::Hdf4Layout s = fixture::nrt_layout(o);
         fixture::replace_attr(s, fixture::attr_i32("Start Year", 2024));
         fixture::write_hdf4(p, s);
       },
       {"--correction", "{S}/ozone_correction.nc"},
       "E: Could not read 'Start Year' or 'Start Day' from ozone file\n"},
      {"climatology without March",
       [](const std::string &p) {
         fixture::ClimOptions o;
         o.nlat = 3;
         o.nlon = 4;
         o.geom = {90.0f, 90.0f, -90.0f, -180.0f};
         o.months = {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12};
         fixture::write_climatology(p, o);
       },
       {},
       "    get_clim_data: Vfind failed to find vgroup March\n      (reading March z_wind, March "
       "m_wind, "
       "March press, March p_water, March ozone, March rel_hum)\n"},
      {"climatology without ozone",
       [](const std::string &p) {
         fixture::ClimOptions o;
         o.nlat = 3;
         o.nlon = 4;
         o.geom = {90.0f, 90.0f, -90.0f, -180.0f};
         o.parms = {0, 1, 2, 3, 5};
         fixture::write_climatology(p, o);
       },
       {},
       "    get_clim_data: requested dataset ozone_mean not found\n      (reading January ozone, "
       "February ozone"},
      {"correction with a single month column",
       [](const std::string &p) {
         fixture::CorrLayout s;
         s.groups.push_back(
             fixture::corr_group("N7TOMS", 1990, 1, 1990, 1, [](int, int) { return 1.0f; }));
         fixture::write_correction(p, s);
       },
       {},
       "E: Unable to read 'correction_array' from correction file: "},
      {"correction without extrapolated offsets",
       [](const std::string &p) {
         fixture::CorrLayout s;
         s.groups.push_back(
             fixture::corr_group("AURAOMI", 2020, 1, 2021, 12, [](int, int) { return 1.0f; }));
         fixture::write_correction(p, s);
       },
       {},
       "E: Unable to set group: Extrap_AURAOMI for ozone correction file: "},
      {"correction without instrument groups",
       [](const std::string &p) {
         fixture::CorrLayout s;
         s.groups.push_back(fixture::extrap_group(13, [](int, int) { return 1.0f; }));
         fixture::write_correction(p, s);
       },
       {},
       "E: Unable to set group: AURAOMI for ozone correction file: "},
      {"text file",
       [](const std::string &p) { std::ofstream(p) << "lat,lon\n"; },
       {},
       "    openHDF: Cannot open file -- SDstart failed on "},
      // netCDF-C is not handed a file that the library would refuse: a
      // classic file cut short, whose missing bytes it would give as zeros.
      {"classic netCDF file cut short",
       [](const std::string &p) {
         fixture::CfFile f;
         f.lat = fixture::spaced(90, -30, 7);
         f.lon = fixture::spaced(0, 30, 12);
         f.times = {1088736.0};
         fixture::CfVariable v;
         v.name = "msl";
         v.standard_name = "air_pressure_at_mean_sea_level";
         v.units = "Pa";
         v.stored = fixture::stored_values(f, [](int, int r, int c) { return r + c; });
         f.variables.push_back(v);
         fixture::write_cf(p, f);
         // Taking off the last four bytes leaves the header whole while it promises more data than
         // the file holds.
         std::filesystem::resize_file(p, std::filesystem::file_size(p) - 4);
       },
       {},
       "  kind: unreadable netCDF file (truncated: "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The name has no extension, so the tool must recognise the kind of file by its content.
    const std::string file = path("broken");
    // The cases share this name, and a leftover from the case before must not be mistaken for, or
    // mixed with, the new file.
    std::filesystem::remove(file);
    c.write(file);
    std::vector<std::string> args = {"info"};
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    args.push_back(file);
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // The verdict and its reason belong to the description and are expected on standard output,
    // although the run ends with status 1.
    EXPECT_NE(r.out.find("  status: PROBLEM, the library says:\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
  }
}

// ERA5 in GRIB1 (table 128: msl 151, sp 134): the edition is named, and
// --var reads the message named for a parameter, as a request would.
TEST_F(ToolTest, InfoOfGrib1NamesItsEditionAndTakesVar) {
  std::vector<fixture::GribField> fields;
  for (long indicator : {151L, 134L}) {
    // The last argument is the spacing in degrees: a global grid of 30 degrees has 7 latitudes and
    // 12 longitudes, which is where the 84 values below come from.
    fixture::GribField f = fixture::global_field(0, 0, 1, 0, 30);
    f.edition = 1;
    f.indicator = indicator;
    f.values.assign(84, indicator == 151 ? 101000.0 : 95000.0);
    fields.push_back(f);
  }
  const std::string era5 = path("era5.grib");
  fixture::write_grib(era5, fields);
  const ToolRun plain = run({"info", era5});
  // The checks on this run are on its text alone. The file holds just two pressure fields, so most
  // parameters are reported as not found in it.
  EXPECT_NE(plain.out.find("  kind: GRIB edition 1 (time steps)\n"), std::string::npos)
      << plain.out;
  EXPECT_NE(plain.out.find("    msl (paramId 151), edition 1, table 128, parameter 151, level "
                           "surface, unit \"Pa\"\n"),
            std::string::npos)
      << plain.out;
  EXPECT_NE(plain.out.find("    press    one time step\n"
                           "             reads msl, unit \"Pa\" x 0.01 into hPa; grid 7 x 12 "
                           "(latitudes 90 to -90; longitudes 0 to 330); 1 step, "
                           "2024-03-15T00:00:00.000Z\n"),
            std::string::npos)
      << plain.out;
  EXPECT_NE(plain.out.find("    p_water  no file holds p_water (looked in " + era5 +
                           ": no message of pwat or tcwv (p_water))"),
            std::string::npos)
      << plain.out;
  const ToolRun named = run({"info", era5, "--var", "p_water=sp"});
  // Surface pressure in Pa is no water vapour: refused by its unit.
  EXPECT_NE(named.out.find("    p_water  " + era5 +
                           ": unit \"Pa\" of \"sp\" (named for p_water) cannot be converted to "
                           "kg/m2\n"),
            std::string::npos)
      << named.out;
}

// One file in good order, one with junk and one that is text. The good one must still be
// described, while the status reflects the failure of the others.
TEST_F(ToolTest, InfoOfSeveralFilesFailsWhenOneIsBroken) {
  std::ofstream(path("junk.hdf")) << "junk";
  const ToolRun r =
      run({"info", sample("climatology.hdf"), path("junk.hdf"), sample("points.csv")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("  status: ok"), std::string::npos);
  // The leading newline ties the name to the start of a line, so a mention of the path within a
  // message does not count.
  EXPECT_NE(r.out.find("\n" + path("junk.hdf") + "\n  kind: neither HDF4 nor netCDF\n"),
            std::string::npos)
      << r.out;
  // The reason query gives, beside that of the exported routine.
  EXPECT_NE(r.out.find(path("junk.hdf") +
                       ": not a file the library reads: unknown content (first bytes 6a 75 6e "
                       "6b)\n      (reading as metoz query does)"),
            std::string::npos)
      << r.out;
}

// The scientific-data interface names a bookkeeping Vgroup after the file's
// path; a path longer than a usual Vgroup name once overran info's buffer.
// A request takes names of at most 254 characters: info calls a longer one a
// problem, though the file itself reads.
TEST_F(ToolTest, InfoReadsAFileWithAPathLongerThanAVgroupName) {
  // Lengths on both sides of the limit of 254, and one far beyond it.
  for (const size_t length : {size_t(200), size_t(254), size_t(255), size_t(300)}) {
    SCOPED_TRACE(length);
    // Clears the tree built for the length before.
    std::filesystem::remove_all(path("long"));
    // Folders of at most 100 characters, then the file's own name.
    std::string dir = path("long");
    // The 5 in the sums below stands for the slash and ".hdf". This check leaves the file's own
    // name at least six characters, so the unsigned subtractions cannot wrap round.
    ASSERT_LT(dir.size() + 10, length);
    // Adds folders until at most 100 characters remain for the file's own name. With a base of 60
    // and a length of 300, two folders of 100 take it to 262 and leave 33, and 262 + 1 + 33 + 4 is
    // 300. Holding back 20 characters keeps a folder from using up the room for the name.
    while (length - dir.size() - 5 > 100)
      dir += "/" + std::string(std::min<size_t>(100, length - dir.size() - 5 - 20), 'd');
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/" + std::string(length - dir.size() - 5, 'f') + ".hdf";
    ASSERT_EQ(file.size(), length);
    std::filesystem::copy_file(sample("met_2024-03-15T00.hdf"), file);
    const ToolRun r = run({"info", file});
    // The kind is reported for all four lengths, also where the status is a problem, as the file
    // itself can be read.
    EXPECT_NE(r.out.find("  kind: near-real-time\n"), std::string::npos) << r.out;
    if (length <= 254) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_NE(r.out.find("  status: ok"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_NE(
          r.out.find(
              "    get_ancillary: File name error: filename1 is longer than 254 characters (this "
              "name has " +
              std::to_string(length) + ")\n      (reading the file name)\n"),
          std::string::npos)
          << r.out;
      // Requests (map and query) go through the context interface, which
      // has no limit on names: both answer where info reports the refusal
      // of the legacy readers.
      const ToolRun m =
          run({"map", "--param", "press", "--time", "2024-03-15T00:00Z", "--grid", "0:0:1,0:0:1",
               "--files", file, file, file, "--out", path("long.png")});
      EXPECT_EQ(m.status, 0) << m.err;
      EXPECT_EQ(m.err.find("longer than 254 characters"), std::string::npos) << m.err;
      const ToolRun q = run({"query", "--param", "press", "--time", "2024-03-15T00:00Z", "--grid",
                             "0:0:1,0:0:1", "--files", file, file, file});
      // The same analysis three times, asked for at its own instant: this shows that the long name
      // is accepted, without needing three long paths.
      EXPECT_EQ(q.status, 0) << q.err;
    }
  }
}

// ---- map -----------------------------------------------------------------------

struct Picture {
  // Rows run from the top of the picture down, three bytes to a pixel with no padding. A picture
  // that could not be read has width and height 0.
  unsigned width = 0, height = 0;
  std::vector<unsigned char> rgb;
  // Does no bounds check, so callers keep x below width and y below height.
  std::array<int, 3> at(unsigned x, unsigned y) const {
    // Widened to size_t before multiplying, so a large picture cannot overflow unsigned
    // arithmetic.
    const unsigned char *p = &rgb[(size_t(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

// Uses libpng's simplified interface. A failure is recorded as a test failure and an empty picture
// is returned, since a function with a result cannot use the fatal checks.
Picture read_png(const std::string &file) {
  Picture pic;
  png_image img;
  // libpng requires the structure to be zeroed and its version set before the first call.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, file.c_str())) {
    ADD_FAILURE() << "not a PNG: " << file << ": " << img.message;
    return pic;
  }
  // Set before the buffer is sized, because PNG_IMAGE_SIZE depends on the format. libpng converts
  // whatever the file holds to 8-bit RGB, so one comparison fits all pictures.
  img.format = PNG_FORMAT_RGB;
  pic.width = img.width;
  pic.height = img.height;
  pic.rgb.resize(PNG_IMAGE_SIZE(img));
  // A row stride of 0 means tightly packed rows, which is the layout that Picture::at assumes.
  if (!png_image_finish_read(&img, nullptr, pic.rgb.data(), 0, nullptr)) {
    ADD_FAILURE() << "unreadable PNG: " << img.message;
    // Drops what was decoded so far, so that a partial picture is not compared.
    pic = Picture{};
  }
  return pic;
}

using Colour = std::array<int, 3>;
// Grey marks flagged points, and the next two colours are the low and the high end of the ramp.
// Black is used for text, frames and coastlines.
const Colour kGrey = {150, 150, 150}, kLow = {48, 18, 59}, kHigh = {200, 30, 30},
             kBlack = {0, 0, 0}, kWhite = {255, 255, 255};

// Where the map lies in the picture: the margins left of and above it hold
// only white and the black of labels and ticks.
struct MapFrame {
  // The picture coordinates of the map's top left pixel.
  unsigned left = 0, top = 0;
};

// Walks in from the left edge along row probe_y and down from the top edge along column probe_x,
// and stops at the first pixel that is neither white nor black. Both probes must cross the map,
// and away from a black coastline at its edge. If nothing is found, the result equals the
// picture's width or height. Note that the row comes before the column in the arguments.
MapFrame find_map(const Picture &pic, unsigned probe_y, unsigned probe_x) {
  MapFrame f;
  auto plain = [](const Colour &c) { return c == kWhite || c == kBlack; };
  while (f.left < pic.width && plain(pic.at(f.left, probe_y))) ++f.left;
  while (f.top < pic.height && plain(pic.at(probe_x, f.top))) ++f.top;
  return f;
}

// Counts in the rectangle from (x0, y0) up to but not including (x1, y1). Parts outside the
// picture are left out, so a generous rectangle is allowed.
size_t count_colour(const Picture &pic, const Colour &c, unsigned x0, unsigned y0, unsigned x1,
                    unsigned y1) {
  size_t n = 0;
  for (unsigned y = y0; y < y1 && y < pic.height; ++y)
    for (unsigned x = x0; x < x1 && x < pic.width; ++x) n += pic.at(x, y) == c;
  return n;
}

// Looks for one of the GSHHG files, which is taken as a sign that the package is installed.
bool have_gshhg() { return std::filesystem::exists("/usr/share/gmt-gshhg/binned_GSHHS_l.nc"); }

// 61 x 61 points, 4 x 4 pixels each: a map of 244 x 244 pixels, labelled
// latitudes left of it, longitudes under it, a graticule every 10 degrees,
// and below a legend bar of 14 rows with the range and the unit.
TEST_F(ToolTest, MapDrawsTheRampTheLegendAndFlaggedPointsInGrey) {
  const std::vector<std::string> base =
      with_files({"map", "--param", "press", "--time", "2024-03-15T03:00Z", "--scale", "4",
                  "--quiet", "--no-coast"},
                 kMet);
  // Draws one map and hands back the run together with the decoded picture. The parameter more
  // comes last, so a case can add options to the common ones.
  auto map = [&](const std::string &grid, std::vector<std::string> more, const std::string &out) {
    std::vector<std::string> a = base;
    a.insert(a.end(), {"--grid", grid, "--out", path(out)});
    a.insert(a.end(), more.begin(), more.end());
    const ToolRun r = run(a);
    EXPECT_EQ(r.status, 0) << r.err;
    return std::make_pair(r, read_png(path(out)));
  };
  const auto [run1, pic] = map("60:0:1,40:100:1", {}, "north.png");
  // The margins are narrow against the map's 244 pixels, so row 100 and column 100 of the picture
  // are both inside the map.
  const MapFrame f = find_map(pic, 100, 100);
  ASSERT_GT(f.left, 15u);  // room for "60N"
  ASSERT_LT(f.top, 10u);
  ASSERT_GE(pic.width, f.left + 244);
  // The first column right of the map is margin again, which confirms the width of 244.
  EXPECT_TRUE(pic.at(f.left + 244, 100) == kWhite || pic.at(f.left + 244, 100) == kBlack);
  EXPECT_NE(run1.out.find("wrote " + path("north.png") + ": " + std::to_string(pic.width) + " x " +
                          std::to_string(pic.height) + " pixels, press from "),
            std::string::npos)
      << run1.out;
  EXPECT_NE(run1.out.find(" hPa to "), std::string::npos) << run1.out;
  // The total is 61 x 61 = 3721 points.
  EXPECT_NE(run1.out.find(" hPa, 200 of 3721 points flagged"), std::string::npos) << run1.out;
  // Takes coordinates within the map, where a point's column and row times 4 give the corner of
  // its block. The frame found in the first picture serves the others too, as they have the same
  // layout.
  auto at = [&](const Picture &p, unsigned x, unsigned y) { return p.at(f.left + x, f.top + y); };
  // 25N 70E lies in the QC gap: row 35, column 30.
  EXPECT_EQ(at(pic, 30 * 4 + 1, 35 * 4 + 2), kGrey);
  // The gap spans 20N-30N and 60E-80E; points just outside it are coloured.
  for (auto [col, row] : {std::pair{30, 25}, {30, 45}, {15, 35}, {45, 35}}) {
    const Colour c = at(pic, col * 4 + 1, row * 4 + 1);
    EXPECT_NE(c, kGrey) << col << "," << row;
    EXPECT_NE(c, kWhite) << col << "," << row;
  }
  // Graticule: the line of 60N runs through the middle of the first row
  // (60.5N to 59.5N), lighter than the pixels beside it; 70E through the
  // middle of column 30.
  for (unsigned x : {50u, 150u}) {
    // The parallel of 60N is at offset 2 of the first row of blocks. Height 5 is in the second
    // row, at 59N, where no line runs. Columns 50 and 150 keep clear of the meridians.
    const Colour line = at(pic, x, 2), beside = at(pic, x, 5);
    for (int ch = 0; ch < 3; ++ch) EXPECT_GE(line[ch], beside[ch]) << x;
    // No channel may be darker on the line, and this check demands that at least one is lighter.
    EXPECT_NE(line, beside);
  }
  EXPECT_NE(at(pic, 30 * 4 + 2, 35 * 4 + 2), kGrey);  // the line of 70E crosses the gap
  // Labels: black ink left of the map and under it.
  EXPECT_GT(count_colour(pic, kBlack, 0, f.top, f.left - 2, f.top + 244), 60u);
  // Starts three pixels below the map, so the ticks at its edge do not count as text.
  EXPECT_GT(count_colour(pic, kBlack, f.left, f.top + 247, f.left + 244, f.top + 244 + 14), 60u);
  // Legend bar: the low end of the ramp on the left, the high end on the
  // right, inside a black frame, with the range under it.
  unsigned bar_mid = f.top + 244;
  while (bar_mid < pic.height && pic.at(10, bar_mid) != kLow) ++bar_mid;
  // The search for the bar's first row stops at the bottom of the picture when it finds none. This
  // check catches that, and also a bar too close to the edge for the rows read next.
  ASSERT_LT(bar_mid + 7, pic.height);
  // From the first of the 14 rows down to the middle of the bar, away from its frame.
  bar_mid += 6;
  EXPECT_EQ(pic.at(10, bar_mid), kLow);
  EXPECT_EQ(pic.at(pic.width - 11, bar_mid), kHigh);
  EXPECT_EQ(pic.at(9, bar_mid), kBlack);
  EXPECT_EQ(pic.at(pic.width - 10, bar_mid), kBlack);
  EXPECT_GT(count_colour(pic, kBlack, 0, bar_mid + 10, 80, pic.height), 20u);  // "1000.4 hPa"

  // Listed south to north and east to west, the grid is still drawn north up.
  const auto [run2, flipped] = map("0:60:1,100:40:1", {}, "south.png");
  // Equal in all pixels, labels and legend included, so the order in which a grid is listed has no
  // influence on the picture.
  EXPECT_EQ(flipped.rgb, pic.rgb);

  // The analyses in any order, and only the two that bracket the instant,
  // draw the same picture.
  for (const std::vector<std::string> &files :
       std::vector<std::vector<std::string>>{{kMet[2], kMet[0], kMet[1]}, {kMet[1], kMet[0]}}) {
    SCOPED_TRACE(files[0]);
    std::vector<std::string> a = {"map",
                                  "--param",
                                  "press",
                                  "--time",
                                  "2024-03-15T03:00Z",
                                  "--scale",
                                  "4",
                                  "--quiet",
                                  "--no-coast",
                                  "--grid",
                                  "60:0:1,40:100:1",
                                  "--out",
                                  path("shuffled.png"),
                                  "--files"};
    // Comes last, behind --files, so that two files fit as well as three.
    a.insert(a.end(), files.begin(), files.end());
    const ToolRun r = run(a);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_png(path("shuffled.png")).rgb, pic.rgb);
  }

  // A range below every value paints every unflagged point in the high colour.
  const auto [run3, red] = map("60:0:1,40:100:1", {"--range", "0:1"}, "red.png");
  // The range changes the colours of values and not of flagged points, which stay grey.
  EXPECT_EQ(at(red, 30 * 4 + 1, 35 * 4 + 2), kGrey);
  // The pixels 6 and 238 are in blocks 1 and 59, near opposite corners and off the graticule,
  // which runs through each tenth block. Values above the range take the end colour.
  EXPECT_EQ(at(red, 6, 6), kHigh);
  EXPECT_EQ(at(red, 238, 238), kHigh);
}

// Coastlines come from Debian's GSHHG files; without them the map is drawn
// all the same and the tool says why it has none.
TEST_F(ToolTest, MapDrawsCoastlinesWhenGshhgIsThere) {
  // No --quiet here, as the message about missing coastlines is part of what is tested.
  const std::vector<std::string> args =
      with_files({"map", "--param", "press", "--time", "2024-03-15T03:00Z", "--scale", "4",
                  "--grid", "60:0:1,40:100:1"},
                 kMet);
  auto with = [&](std::vector<std::string> more, const std::string &out, const Launch &how) {
    std::vector<std::string> a = args;
    a.insert(a.end(), more.begin(), more.end());
    a.insert(a.end(), {"--out", path(out)});
    const ToolRun r = run(a, how);
    EXPECT_EQ(r.status, 0) << r.err;
    return std::make_pair(r, read_png(path(out)));
  };
  Launch no_data;
  // Exporting the variable in the shell puts it in the tool's environment, since exec passes it
  // on. The folder it names is not created, which stands for an installation without the data.
  no_data.prelude = "export METOZ_GSHHG_DIR=" + path("no-gshhg");
  const auto [bare_run, bare] = with({}, "bare.png", no_data);
  EXPECT_NE(bare_run.err.find("metoz map: no coastlines: " + path("no-gshhg") + "/binned_GSHHS_"),
            std::string::npos)
      << bare_run.err;
  // Taken from the picture without coastlines, because a black shore at the map's edge would be
  // mistaken for margin.
  const MapFrame f = find_map(bare, 100, 100);
  // With neither labels nor shores inside the map, black pixels there can later be counted as
  // coastline.
  EXPECT_EQ(count_colour(bare, kBlack, f.left, f.top, f.left + 244, f.top + 244), 0u);
  const auto [off_run, off] = with({"--no-coast"}, "off.png", Launch{});
  EXPECT_EQ(off_run.err.find("coastlines"), std::string::npos) << off_run.err;
  // Leaving coastlines out on request and having no data for them lead to the same picture; the
  // two runs differ in the message.
  EXPECT_EQ(off.rgb, bare.rgb);
  // Placed after the checks that need no coastline data, so these still run where the package is
  // absent.
  if (!have_gshhg()) GTEST_SKIP() << "gmt-gshhg-low is not installed";
  const auto [coast_run, coast] = with({}, "coast.png", Launch{});
  EXPECT_EQ(coast_run.err.find("coastlines"), std::string::npos) << coast_run.err;
  // The shores of Africa, Arabia, India and South-East Asia.
  EXPECT_GT(count_colour(coast, kBlack, f.left, f.top, f.left + 244, f.top + 244), 300u);
  // The Arabian Peninsula's in 30N-0, 40E-70E; no shore in the north-east
  // quarter of Asia's interior (50N-60N, 70E-100E).
  EXPECT_GT(count_colour(coast, kBlack, f.left, f.top + 30 * 4, f.left + 30 * 4, f.top + 244), 50u);
  // Row 10 x 4 is 50N and column 30 x 4 is 70E, so the rectangle covers the north-east corner of
  // the map. Black there would mean shores drawn in the wrong place.
  EXPECT_EQ(count_colour(coast, kBlack, f.left + 30 * 4, f.top, f.left + 244, f.top + 10 * 4), 0u);
}

// A map on which every point is flagged draws no ramp and says so.
// Analyses and daily ozone maps named together, in any order: query takes
// each parameter from the files that hold it (the values get_ancillary
// gives from those three files), and map draws from the same six.
TEST_F(ToolTest, QueryAndMapTakeEachParameterFromTheFilesThatHoldIt) {
  std::ofstream(path("three.csv"), std::ios::binary | std::ios::trunc)
      << "lat,lon\n10,20\n-35.5,140\n60,-100\n";
  // The six files alternate between the two kinds and are out of order within each, so neither
  // position nor grouping can help the tool.
  const std::vector<std::string> all = {kOzone[2], kMet[1], kOzone[0], kMet[0], kMet[2], kOzone[1]};
  std::vector<std::string> args = {
      "query",    "--param",       "ozone,press", "--time", "2024-03-15T09:00Z",
      "--points", "{T}/three.csv", "--files"};
  args.insert(args.end(), all.begin(), all.end());
  const ToolRun r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = split_lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  std::vector<std::string> met, ozone;
  for (int k = 0; k < 3; ++k) {
    met.push_back(expand(kMet[k], sample_, ""));
    ozone.push_back(expand(kOzone[k], sample_, ""));
  }
  for (size_t k = 1; k < lines.size(); ++k) {
    SCOPED_TRACE(lines[k]);
    const std::vector<std::string> f = split(lines[k], ',');
    ASSERT_EQ(f.size(), 8u);
    const CsvRow row{std::strtof(f[0].c_str(), nullptr), std::strtof(f[1].c_str(), nullptr), 0, 0,
                     0};
    // The columns follow the order in --param: ozone starts at column 2, press at column 5. Each
    // is compared with the library's answer from its own three files, sorted by time.
    for (const auto &[parm, column] : {std::pair<int16_t, size_t>{4, 2}, {2, 5}}) {
      const Direct d = direct({row}, parm, 2024, 75, 9 * 3600000, parm == 4 ? ozone : met, "");
      EXPECT_EQ(std::strtof(f[column].c_str(), nullptr), d.value[0]);
      EXPECT_EQ(std::strtof(f[column + 1].c_str(), nullptr), d.diff[0]);
      EXPECT_EQ(std::atoi(f[column + 2].c_str()), d.flag[0]);
    }
  }
  std::vector<std::string> map = {
      "map",   "--param",           "ozone",      "--time", "2024-03-15T09:00Z",
      "--out", "{T}/six_files.png", "--no-coast", "--files"};
  map.insert(map.end(), all.begin(), all.end());
  const ToolRun m = run(map);
  ASSERT_EQ(m.status, 0) << m.err;
  EXPECT_GT(read_png(path("six_files.png")).width, 0u);
}

// A GRIB2 file of time steps through the context: the points north of 80N,
// where the bitmap has no ozone, flagged in grey (18 rows of 720 points:
// between 80N and 81N a valid corner remains); the rest drawn.
TEST_F(ToolTest, MapReadsAGribFileOfTimeSteps) {
  const ToolRun r = run({"map", "--param", "ozone", "--time", "2024-03-15T03:00Z", "--no-coast",
                         "--files", "{S}/gfs.grib2", "--out", "{T}/gfs.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Without --grid the map has 259200 points, that is 360 rows of 720, half a degree apart. The 18
  // flagged rows make 12960.
  EXPECT_NE(r.out.find("12960 of 259200 points flagged"), std::string::npos) << r.out;
  const Picture pic = read_png(path("gfs.png"));
  // One pixel a point; the graticule's lines cross some of them.
  EXPECT_GT(count_colour(pic, kGrey, 0, 0, pic.width, pic.height), 12960u * 9 / 10);
}

// The grid keeps within the gap: 29 to 21 in steps of 0.5 is 17 rows, 61 to 79 is 37 columns, and
// 17 x 37 is the 629 points of the message.
TEST_F(ToolTest, MapOfFlaggedPointsSaysSo) {
  const ToolRun r =
      run(with_files({"map", "--param", "press", "--time", "2024-03-15T03:00Z", "--grid",
                      "29:21:0.5,61:79:0.5", "--no-coast", "--out", "{T}/gap.png"},
                     kMet));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("press: every one of the 629 points flagged, no value to draw"),
            std::string::npos)
      << r.out;
  const Picture pic = read_png(path("gap.png"));
  // With no value there is no range, so neither end of the ramp may show up, in the map or in a
  // legend.
  EXPECT_EQ(count_colour(pic, kLow, 0, 0, pic.width, pic.height), 0u);
  EXPECT_EQ(count_colour(pic, kHigh, 0, 0, pic.width, pic.height), 0u);
  // More than four grey pixels per point on average, so points are drawn enlarged here as well.
  EXPECT_GT(count_colour(pic, kGrey, 0, 0, pic.width, pic.height), 629u * 4);
}

// --nearest-within: an instant that far after the last step is answered
// from it alone (difference 0), the bound itself included, in any of its
// spellings; query and map, on files of steps and on HDF4 analyses.
TEST_F(ToolTest, NearestWithinAnswersFromTheNearestStep) {
  // Five latitudes by five longitudes, the 25 rows expected below.
  const std::vector<std::string> grid = {"--grid", "50:-50:25,-170:170:85"};
  const char *const late_time = "2024-03-15T15:00Z";  // 3 h after the last step of either
  const struct {
    const char *what;
    std::vector<std::string> files;
  } sources[] = {{"GRIB2 steps", {"{S}/gfs.grib2"}},
                 {"HDF4 analyses", {kMet[0], kMet[1], kMet[2]}}};
  for (const auto &s : sources) {
    SCOPED_TRACE(s.what);
    // The reference answer is the one at the last step itself. The time must stay at index 4,
    // which the loop below overwrites to form the late request.
    std::vector<std::string> last = {"query", "--param", "press", "--time", "2024-03-15T12:00Z"};
    last.insert(last.end(), grid.begin(), grid.end());
    last.push_back("--files");
    last.insert(last.end(), s.files.begin(), s.files.end());
    const ToolRun at_last = run(last);
    ASSERT_EQ(at_last.status, 0) << at_last.err;
    const std::vector<CsvRow> want = parse_csv(at_last.out);
    ASSERT_EQ(want.size(), 25u);
    // The first four all mean 10800 seconds, exactly the distance from 12:00 to 15:00, so they
    // test that the bound itself is included. 2.5h is 9000 seconds and falls short, and 0 allows
    // no distance at all.
    for (const char *bound : {"3h", "180m", "10800", "10800s", "2.5h", "0"}) {
      SCOPED_TRACE(bound);
      std::vector<std::string> late = last;
      late[4] = late_time;
      late.insert(late.end(), {"--nearest-within", bound});
      const ToolRun r = run(late);
      const bool enough = std::string(bound) != "2.5h" && std::string(bound) != "0";
      if (!enough) {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("lies outside the periods of the files"), std::string::npos) << r.err;
        continue;
      }
      ASSERT_EQ(r.status, 0) << r.err;
      const std::vector<CsvRow> got = parse_csv(r.out);
      ASSERT_EQ(got.size(), want.size());
      for (size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(got[k].value, want[k].value);
        // With a single step in use there is no second one to differ from.
        EXPECT_EQ(got[k].diff, 0.0f);
        EXPECT_EQ(got[k].flag, want[k].flag);
      }
    }
    std::vector<std::string> map = {"map",     "--param",      "press",  "--time",
                                    late_time, "--no-coast",   "--grid", "50:-50:5,-170:170:10",
                                    "--out",   "{T}/near.png", "--files"};
    map.insert(map.end(), s.files.begin(), s.files.end());
    // Removed first, so that the file found at the end must come from the run with
    // --nearest-within.
    std::filesystem::remove(path("near.png"));
    // The same map without the option is refused, which shows that the option makes the
    // difference.
    EXPECT_EQ(run(map).status, 1);
    map.insert(map.end(), {"--nearest-within", "3h"});
    const ToolRun drawn = run(map);
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_TRUE(std::filesystem::exists(path("near.png")));
  }
}

// ---- messages a person can act on ------------------------------------------

// A refused request gives the library's text and, beside it, what the tool
// can tell: the instants in ISO 8601, the system's view of a file, a file of
// the other kind.
TEST_F(ToolTest, RefusedRequestsSayWhatToDo) {
  std::filesystem::create_directories(path("a-folder"));
  const std::string fifo = path("fifo.hdf");
  // mkfifo fails on an existing name, so one left by an earlier run is removed first.
  std::filesystem::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // The files follow --files and the extra options come after them. The texts expected on standard
  // error are looked up one by one.
  struct Case {
    const char *name;
    std::vector<std::string> files, extra;
    const char *param, *time;
    std::vector<const char *> err_has;
  };
  const std::vector<std::string> met(kMet, kMet + 3);
  // Most cases expect two layers of text: the library's own message, and a line from the tool
  // about the file or the option concerned. Opening a FIFO that nobody writes to would block, so
  // the FIFO cases also show, by ending, that the tool looks before it opens. The bound of 3h
  // reaches to 15:00:00.000, so one millisecond more is refused.
  const std::vector<Case> cases = {
      {"before the first analysis",
       met,
       {},
       "press",
       "2024-03-14T23:00Z",
       {"  the instant 2024-03-14T23:00:00.000Z lies outside the periods of the files, "
        "2024-03-15T00:00:00.000Z to 2024-03-15T12:00:00.000Z\n",
        "    file 1: 2024-03-15T00:00:00.000Z  {S}/met_2024-03-15T00.hdf\n",
        "    file 3: 2024-03-15T12:00:00.000Z  {S}/met_2024-03-15T12.hdf"}},
      {"after the third analysis",
       met,
       {},
       "press",
       "2024-03-15T12:00:00.001Z",
       {"  the instant 2024-03-15T12:00:00.001Z lies outside the periods of the files, "
        "2024-03-15T00:00:00.000Z to 2024-03-15T12:00:00.000Z\n"}},
      {"daily maps cover whole days",
       {kOzone[0], kOzone[1], kOzone[2]},
       {},
       "ozone",
       "2024-03-17T00:00Z",
       {"lies outside the periods of the files, 2024-03-14T00:00:00.000Z to "
        "2024-03-16T23:59:59.999Z\n",
        "    file 1: 2024-03-14T00:00:00.000Z to 2024-03-14T23:59:59.999Z  "
        "{S}/ozone_OMI_2024-03-14.hdf\n"}},
      {"a missing file",
       {"{T}/none.hdf"},
       {},
       "press",
       "2024-03-15",
       {"cannot open file {T}/none.hdf: No such file or directory\n",
        "  {T}/none.hdf: missing (no such file or directory)"}},
      {"a missing folder",
       {"{T}/no/such.hdf"},
       {},
       "press",
       "2024-03-15",
       {"  {T}/no/such.hdf: missing (no such file or directory)"}},
      {"a path through a file",
       {"{S}/points.csv/x.hdf"},
       {},
       "press",
       "2024-03-15",
       {"  {S}/points.csv/x.hdf: missing (a part of its path is not a directory)"}},
      {"a directory",
       {"{T}/a-folder"},
       {},
       "press",
       "2024-03-15",
       {"cannot open file {T}/a-folder: not a regular file\n",
        "  {T}/a-folder: a directory, not a file"}},
      {"a FIFO is not opened",
       {"{T}/fifo.hdf"},
       {},
       "press",
       "2024-03-15",
       {"metoz query: {T}/fifo.hdf: not a regular file (a FIFO); the library reads regular files "
        "only"}},
      {"a missing near-real-time file among three",
       {kMet[0], "{T}/none.hdf", kMet[2]},
       {},
       "press",
       "2024-03-15T03:00Z",
       {"  {T}/none.hdf: missing (no such file or directory)"}},
      {"a missing correction file",
       {kOzone[0], kOzone[1], kOzone[2]},
       {"--correction", "{T}/none.nc"},
       "ozone",
       "2024-03-15T03:00Z",
       {"  the ozone correction file: cannot open file {T}/none.nc: No such file or directory\n",
        "  {T}/none.nc: missing (no such file or directory)"}},
      {"a FIFO as correction file",
       {kOzone[0], kOzone[1], kOzone[2]},
       {"--correction", "{T}/fifo.hdf"},
       "ozone",
       "2024-03-15T03:00Z",
       {"{T}/fifo.hdf: not a regular file (a FIFO)"}},
      {"a climatology among other files",
       {"{S}/climatology.hdf", kMet[0], kMet[1]},
       {},
       "press",
       "2024-03-15",
       {"  {S}/climatology.hdf is a monthly climatology, which is given alone; 3 files were "
        "given\n"}},
      {"a correction file among the analyses",
       {kMet[0], "{S}/ozone_correction.nc", kMet[2]},
       {},
       "press",
       "2024-03-15T03:00Z",
       {"metoz query: {S}/ozone_correction.nc is an ozone correction file: it goes with "
        "--correction, not among --files\n"}},
      {"a named variable the file lacks",
       {"{S}/era5.nc"},
       {"--var", "press=sp"},
       "press",
       "2024-03-15T03:00Z",
       {"  no file holds press (looked in {S}/era5.nc: no variable \"sp\" (named for press)); "
        "give a file that holds it, or name its variable: metoz_options.variables in C, --var "
        "press=NAME with the metoz tool, variables={\"press\": NAME} in Python\n"}},
      {"after the last time step",
       {"{S}/gfs.grib2"},
       {},
       "press",
       "2024-03-15T12:00:00.001Z",
       {"  the instant 2024-03-15T12:00:00.001Z lies outside the periods of the files, "
        "2024-03-15T00:00:00.000Z to 2024-03-15T12:00:00.000Z\n",
        "  --nearest-within (e.g. 3h) answers instants that far outside the steps from the "
        "nearest one"}},
      {"beyond the nearest step's bound",
       {"{S}/gfs.grib2"},
       {"--nearest-within", "3h"},
       "press",
       "2024-03-15T15:00:00.001Z",
       {"  the instant 2024-03-15T15:00:00.001Z lies outside the periods of the files, "
        "2024-03-15T00:00:00.000Z to 2024-03-15T12:00:00.000Z, by more than nearest_within "
        "(10800 s)\n"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"query", "--param", c.param,       "--time",
                                     c.time,  "--grid",  "0:0:1,0:0:1", "--files"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ToolRun r = run(args);
    // These command lines are well formed and are refused because of their files or instants,
    // hence 1 and not 2.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    for (const char *h : c.err_has)
      EXPECT_NE(r.err.find(expand(h, sample_, tmp_->dir)), std::string::npos) << h << "\n" << r.err;
    // A note appears once per file.
    EXPECT_EQ(r.err.find("name it alone\n"), r.err.rfind("name it alone\n"));
  }
  // The same words in a map.
  const ToolRun m = run({"map", "--param", "press", "--time", "2024-03-15", "--files",
                         "{T}/a-folder", "--out", "{T}/folder.png"});
  EXPECT_EQ(m.status, 1);
  EXPECT_NE(m.err.find(expand("  {T}/a-folder: a directory, not a file", sample_, tmp_->dir)),
            std::string::npos)
      << m.err;
  // A refused map leaves no file under the output's name.
  EXPECT_FALSE(std::filesystem::exists(path("folder.png")));
}

// A near-real-time file whose Start Year is a 32-bit integer: the library
// reads it and warns on standard error, without a newline at the end.
std::string write_warning_nrt(const std::string &dir, int hour) {
  // A grid of 4 x 5 points with pressure alone and a constant 1000, since the test looks at the
  // messages and not at the values.
  fixture::NrtOptions o;
  o.nlat = 4;
  o.nlon = 5;
  o.geom = {10.0f, 10.0f, -15.0f, 0.0f};
  o.start_year = o.end_year = 2024;
  o.start_day = o.end_day = 75;
  // Start and end are equal, so the file describes an instant, as an analysis does, and files for
  // 0, 6 and 12 hours bracket 03:00.
  o.start_msec = o.end_msec = hour * 3600000;
  o.parms = {2};
  o.value = [](int, int, int) { return 1000.0; };
  fixture::Hdf4Layout s = fixture::nrt_layout(o);
  // Replaces an attribute that was already valid, so its type is the one thing that differs from
  // an ordinary file.
  fixture::replace_attr(s, fixture::attr_i32("Start Year", 2024));
  const std::string file = dir + "/warn_" + std::to_string(hour) + ".hdf";
  fixture::write_hdf4(file, s);
  return file;
}

// --quiet hides every line of the library, its warnings on standard error
// included; without it they come whole, never run into a result line.
TEST_F(ToolTest, LibraryLinesNeverRunIntoResults) {
  std::vector<std::string> args = {
      "query",    "--param",        "press",  "--time", "2024-03-15T03:00Z",
      "--points", "{S}/points.csv", "--files"};
  // Three files of this kind make the library warn several times in a run, with a chance of
  // running into the results each time.
  for (int hour : {0, 6, 12}) args.push_back(write_warning_nrt(tmp_->dir, hour));
  const ToolRun plain = run(args);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.err.find("WARNING: Datatype of Start Year read from"), std::string::npos)
      << plain.err;
  // The library's text has no newline at its end, so the tool must have supplied this one.
  EXPECT_EQ(plain.err.back(), '\n');
  for (const std::string &line : split_lines(plain.err))
    EXPECT_EQ(line.find("lat,lon"), std::string::npos);
  // The header and the six points of points.csv.
  EXPECT_EQ(split_lines(plain.out).size(), 7u) << plain.out;

  args.push_back("--quiet");
  const ToolRun quiet = run(args);
  ASSERT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  // Hiding the messages must not change the results by a byte.
  EXPECT_EQ(quiet.out, plain.out);

  // Both streams into one file: every line is either a result or the
  // library's, whole.
  args.pop_back();
  // With one shared file, a message without its newline would continue into the next row, which
  // separate captures cannot show.
  Launch merged;
  merged.merge_stderr = true;
  const ToolRun both = run(args, merged);
  ASSERT_EQ(both.status, 0);
  size_t results = 0;
  for (const std::string &line : split_lines(both.out)) {
    const bool result = line == "lat,lon,value,diff,flag" || split(line, ',').size() == 5;
    const bool library = line.rfind("WARNING: ", 0) == 0;
    // Exactly one of the two must hold. A line that is both is a warning mixed with a row, and one
    // that is neither is a fragment.
    EXPECT_TRUE(result != library) << line;
    // The bool counts as 0 or 1, so results ends up as the number of result lines.
    results += result;
  }
  EXPECT_EQ(results, 7u) << both.out;
}

// info calls no file ok that a request would refuse.
TEST_F(ToolTest, InfoCallsNothingOkThatARequestRefuses) {
  // The layout is built when the case runs, and the reason is what info must print for it.
  struct Case {
    const char *name;
    std::function<fixture::Hdf4Layout()> layout;
    const char *reason;
  };
  // Turns an attribute into a function that builds a valid file with that attribute replaced. The
  // inner lambda captures by copy, because the parameter is gone by the time the function is
  // called.
  auto nrt_with = [](fixture::Attr a) {
    return [a] {
      fixture::NrtOptions o = small_nrt({2});
      fixture::Hdf4Layout s = fixture::nrt_layout(o);
      fixture::replace_attr(s, a);
      return s;
    };
  };
  // In the last case the step is 10 and the start 1e9. Neighbouring floats there are 64 apart, so
  // adding 10 rounds back to the same number and the longitudes stand still.
  const std::vector<Case> cases = {
      // The library's own reason, which names the attribute at fault.
      {"Latitude Step 0", nrt_with(fixture::attr_f32("Latitude Step", 0.0f)),
       "-- attribute \"Latitude Step\" is 0"},
      {"Latitude Step NaN", nrt_with(fixture::attr_f32("Latitude Step", std::nanf(""))),
       "-- attribute \"Latitude Step\" is nan"},
      {"Longitude Step infinite", nrt_with(fixture::attr_f32("Longitude Step", INFINITY)),
       "-- attribute \"Longitude Step\" is inf"},
      {"Longitude Step 0", nrt_with(fixture::attr_f32("Longitude Step", 0.0f)),
       "-- attribute \"Longitude Step\" is 0"},
      {"Longitude Step negative", nrt_with(fixture::attr_f32("Longitude Step", -10.0f)),
       "-- attribute \"Longitude Step\" is -10 (only a positive step is supported)"},
      // Single-precision sums do not move on from 1e9 by 1.
      {"a step too small for its SW Point", nrt_with(fixture::attr_f32("SW Point Longitude", 1e9f)),
       "-- attribute \"Longitude Step\" of 10 from \"SW Point Longitude\" of 1e+09 gives "
       "longitudes "
       "that do not increase strictly"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = path("geometry.hdf");
    std::filesystem::remove(file);
    fixture::write_hdf4(file, c.layout());
    const ToolRun r = run({"info", file});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // Checked besides the word PROBLEM, so that the output cannot say both.
    EXPECT_EQ(r.out.find("status: ok"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  status: PROBLEM"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
  }

  // A missing correction file is a problem of every ozone file that it
  // would correct, and of no other.
  const ToolRun oz = run({"info", "--correction", "{T}/none.nc", sample("ozone_OMI_2024-03-15.hdf"),
                          sample("met_2024-03-15T00.hdf")});
  // One file with a problem is enough for status 1, although the meteorological file beside it is
  // reported as ok.
  EXPECT_EQ(oz.status, 1);
  EXPECT_NE(
      oz.out.find(expand("    {T}/none.nc: missing (no such file or directory)\n      (reading the "
                         "correction file)\n",
                         sample_, tmp_->dir)),
      std::string::npos)
      << oz.out;
  EXPECT_NE(
      oz.out.find("  status: ok, the library reads z_wind, m_wind, press, p_water, rel_hum (the "
                  "correction file does not apply)\n"),
      std::string::npos)
      << oz.out;

  // The system's view of what is no file.
  std::filesystem::create_directories(path("a-folder"));
  const std::string fifo = path("info.fifo");
  std::filesystem::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const ToolRun sys = run({"info", path("a-folder"), fifo, path("none.hdf")});
  EXPECT_EQ(sys.status, 1);
  // These texts are built from full paths and hold no placeholders, so they are searched for as
  // they are. The newline between name and kind ties the two lines together.
  for (const std::string &h :
       {path("a-folder") + "\n  kind: a directory, not a file\n",
        fifo + "\n  kind: not a regular file (a FIFO)\n",
        path("none.hdf") + "\n  kind: missing (no such file or directory)\n"})
    EXPECT_NE(sys.out.find(h), std::string::npos) << h << sys.out;
  EXPECT_EQ(sys.out.find("status: ok"), std::string::npos) << sys.out;
  // A correction file that cannot be used fails the run even though the climatology itself is in
  // order.
  EXPECT_EQ(run({"info", "--correction", fifo, sample("climatology.hdf")}).status, 1);

  // The library's warnings stand beside the status.
  const ToolRun warned = run({"info", write_warning_nrt(tmp_->dir, 0)});
  // A warning does not make the file a problem: the library reads it, so the status stays 0.
  EXPECT_EQ(warned.status, 0) << warned.out;
  EXPECT_NE(warned.out.find("  warning of the library: WARNING: Datatype of Start Year read from "),
            std::string::npos)
      << warned.out;
}

// ---- files appear complete or not at all -------------------------------------

// Writes that fail part of the way (a file size limit of the process, the
// signal ignored so that write() fails) leave neither a partial file nor a
// temporary one, and an older file of the name as it was.
TEST_F(ToolTest, FailedWritesLeaveNoPartialFile) {
  // The limit holds for all files the process writes, the captures of its output included, so
  // messages in these runs must stay below the limit too.
  Launch limited;
  // 4096 bytes.  HDF4 keeps blocks of a file whose write failed, which a
  // sanitizer build would report as leaks at the exit that follows.
  limited.prelude =
      "trap '' XFSZ; ulimit -f 8; export ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\"";
  const std::string dir = path("writes");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // Sorted because directory iteration has no fixed order. It lists hidden names as well, so a
  // temporary file would show up.
  auto names = [&] {
    std::vector<std::string> n;
    for (const auto &e : std::filesystem::directory_iterator(dir))
      n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  };
  const std::vector<std::string> map = {"map",
                                        "--param",
                                        "press",
                                        "--time",
                                        "2024-03-15",
                                        "--files",
                                        "{S}/climatology.hdf",
                                        "--quiet",
                                        "--out",
                                        dir + "/press.png"};
  const ToolRun m = run(map, limited);
  EXPECT_EQ(m.status, 1) << m.out;
  // First with no older file: the folder must be as empty as before.
  EXPECT_EQ(names(), std::vector<std::string>{});
  std::ofstream(dir + "/press.png") << "old";
  EXPECT_EQ(run(map, limited).status, 1);
  EXPECT_EQ(names(), std::vector<std::string>{"press.png"});
  // A file written in place would have been truncated by now, so the old content shows that the
  // name is touched only after the new file is complete.
  EXPECT_EQ(slurp(dir + "/press.png"), "old");
  // Without the limit the picture replaces the old file.
  const ToolRun ok = run(map);
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(names(), std::vector<std::string>{"press.png"});
  // Shows that the same command succeeds without the limit, so the failures above come from the
  // limit and not from the request.
  EXPECT_GT(read_png(dir + "/press.png").width, 0u);

  const ToolRun s = run({"sample", dir + "/sample"}, limited);
  EXPECT_EQ(s.status, 1) << s.out;
  EXPECT_NE(s.err.find("cannot write " + dir + "/sample/climatology.hdf"), std::string::npos)
      << s.err;
  // The folder itself was created before the first write failed. It stays, and neither a partial
  // nor a temporary file is in it.
  EXPECT_TRUE(std::filesystem::is_empty(dir + "/sample"));

  // A folder that takes no file is reported before the work.
  const ToolRun nowhere = run({"map", "--param", "press", "--time", "2024-03-15", "--files",
                               "{S}/climatology.hdf", "--out", dir + "/no/such/press.png"});
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_NE(
      nowhere.err.find("cannot write " + dir + "/no/such/press.png: No such file or directory"),
      std::string::npos)
      << nowhere.err;
}

}  // namespace

namespace {

// Outputs that are not regular files: a FIFO and a device are written
// through and stay what they are, a symbolic link is followed and stays a
// link; standard output on a full device fails with the system's reason; a
// signal leaves no temporary file.
TEST_F(ToolTest, SpecialOutputsAreWrittenThroughAndNeverReplaced) {
  namespace fs = std::filesystem;
  const std::string dir = path("special");
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The list has "--out" at index 7 and "--files" at index 8, with the output's name missing
  // between them.
  const std::vector<std::string> map = with_files(
      {"map", "--param", "press", "--time", "2024-03-15T03:00Z", "--quiet", "--no-coast", "--out"},
      kMet);
  auto map_to = [&](const std::string &out) {
    std::vector<std::string> a = map;
    // Index 8 is the place right behind "--out". Adding a word to the start of the list above
    // would require changing this number.
    a.insert(a.begin() + 8, out);
    return run(a);
  };
  // Names in this folder alone, without those in subfolders, sorted so that they can be compared
  // as a whole.
  auto listing = [&] {
    std::vector<std::string> n;
    for (const auto &e : fs::directory_iterator(dir)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  };

  // A FIFO: its reader gets the picture.  The reader is open before the
  // tool starts and reads until the tool closes its end (or gives up, when
  // the tool never opens the FIFO).
  const std::string fifo = dir + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Without O_NONBLOCK this call would wait for a writer, which does not exist until the tool
  // starts.
  const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  std::string got;
  // Runs beside the tool, because map_to waits for the tool to finish and a pipe holds a limited
  // amount. With nobody reading, a larger picture would block the tool in its write and the test
  // with it.
  std::thread reader([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buf[65536];
    while (std::chrono::steady_clock::now() < deadline) {
      // On a non-blocking FIFO 0 means that no writer has it open, and -1 that a writer has sent
      // nothing yet. A 0 before any data is the time before the tool opens it, so the loop ends on
      // 0 only once something has arrived.
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) {
        got.append(buf, static_cast<size_t>(n));
      } else if (n == 0 && !got.empty()) {
        break;  // the writer closed its end
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  });
  const ToolRun through = map_to(fifo);
  // After the join got belongs to this thread alone, and it can be read without a lock.
  reader.join();
  close(fd);
  EXPECT_EQ(through.status, 0) << through.err;
  EXPECT_EQ(got.substr(0, 4), "\x89PNG");
  // The path must still be a FIFO: renaming a finished file over it would have replaced it and
  // left the reader without data.
  EXPECT_TRUE(fs::is_fifo(fifo));

  // Symbolic links, to a file and dangling: the file they name is written.
  fs::create_symlink("old.png", dir + "/link");
  std::ofstream(dir + "/old.png") << "old";
  fs::create_symlink("sub/new.png", dir + "/dangling");
  fs::create_directories(dir + "/sub");
  for (const char *link : {"/link", "/dangling"}) {
    const ToolRun r = map_to(dir + link);
    EXPECT_EQ(r.status, 0) << link << ": " << r.err;
    EXPECT_TRUE(fs::is_symlink(dir + link)) << link;
    // Reading through the link shows that the file it names holds a whole picture.
    EXPECT_GT(read_png(dir + link).width, 0u) << link;
  }
  // No temporary file remains. The target of the dangling link was created inside sub, which this
  // list does not look into.
  EXPECT_EQ(listing(), (std::vector<std::string>{"dangling", "link", "old.png", "pipe", "sub"}));

  // Devices: nodes of our own where we may make them, the system's
  // otherwise (where a rename over them is refused anyway).
  std::string null_dev = "/dev/null", full_dev = "/dev/full";
  // Root could rename a file over the system's devices, so a wrong tool would destroy them. With
  // that right the test makes its own nodes in the scratch folder, using the Linux device numbers
  // 1,3 for null and 1,7 for full.
  if (geteuid() == 0) {
    null_dev = dir + "/null";
    full_dev = dir + "/full";
    ASSERT_EQ(mknod(null_dev.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(mknod(full_dev.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  }
  const ToolRun to_null = map_to(null_dev);
  EXPECT_EQ(to_null.status, 0) << to_null.err;
  const ToolRun to_full = map_to(full_dev);
  EXPECT_EQ(to_full.status, 1);
  EXPECT_NE(to_full.err.find("No space left on device"), std::string::npos) << to_full.err;
  // They must still be character devices and not regular files of the same name.
  for (const std::string &dev : {null_dev, full_dev})
    EXPECT_TRUE(fs::is_character_file(dev)) << dev;
  if (geteuid() == 0) {
    // The earlier names plus the two nodes, which exist only when the test runs as root.
    EXPECT_EQ(listing(), (std::vector<std::string>{"dangling", "full", "link", "null", "old.png",
                                                   "pipe", "sub"}));
  }

  // Results on a full standard output.
  Launch onto_full;
  // exec without a command redirects the shell's own standard output, and the tool inherits it in
  // place of tool.out. Standard error is still captured, so the message can be read.
  onto_full.prelude = "exec >" + full_dev;
  std::ofstream(dir + "/points.csv") << "10,20\n";
  const ToolRun query = run(with_files({"query", "--param", "press", "--time", "2024-03-15T03:00Z",
                                        "--points", dir + "/points.csv"},
                                       kMet),
                            onto_full);
  // A small result can sit in a buffer until the end, so the tool has to notice a failure when it
  // flushes and not only when it prints.
  EXPECT_EQ(query.status, 1);
  EXPECT_NE(query.err.find("No space left on device"), std::string::npos) << query.err;
  const ToolRun info = run({"info", "{S}/climatology.hdf"}, onto_full);
  EXPECT_EQ(info.status, 1);
  EXPECT_NE(info.err.find("No space left on device"), std::string::npos) << info.err;
}

// Interrupts the tool while it writes, once with each of two signals, and looks at what is left in
// the folder.
TEST_F(ToolTest, ASignalLeavesNoTemporaryFile) {
  namespace fs = std::filesystem;
  const std::string dir = path("signalled");
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char *sig : {"TERM", "INT"}) {
    SCOPED_TRACE(sig);
    // The signal comes once the temporary file is there: a large picture
    // takes the tool long enough to draw.
    Launch how;
    // The background loop polls until a name containing "tmp" appears, hidden names included
    // through ls -A. $$ in a subshell is still the id of the main shell, which becomes the tool's
    // after exec. The ":" at the end is needed because run_tool appends "; exec", and "&" followed
    // directly by ";" is a syntax error.
    how.prelude = std::string("(until ls -A '") + dir + "' | grep -q tmp; do sleep 0.01; done; " +
                  "kill -" + sig + " $$) & :";
    // 181 x 360 points at 50 pixels to a side make a map of 9050 x 18000 pixels.
    const ToolRun r = run({"map", "--param", "press", "--time", "2024-03-15", "--files",
                           "{S}/climatology.hdf", "--grid", "-90:90:1,-180:179:1", "--scale", "50",
                           "--quiet", "--no-coast", "--out", dir + "/press.png"},
                          how);
    // 128 or more stands for an end by signal, 143 for TERM and 130 for INT. A run that finished
    // before the signal came would give 0 and fail here.
    EXPECT_GE(r.status, 128) << r.err;
    // Neither the temporary file nor press.png may exist, as the picture was not complete.
    EXPECT_TRUE(fs::is_empty(dir));
  }
}

}  // namespace

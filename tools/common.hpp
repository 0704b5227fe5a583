// Pieces shared by the commands of the metoz tool: argument parsing, names of
// parameters, times, point lists, number formatting and the capture of what
// the library prints.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tool {

// Exit statuses of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the request or a file failed
inline constexpr int kExitUsage = 2;    // the command line is wrong

// A wrong command line: reported with the command's name and a pointer to
// its --help, exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A failure of the work itself (a file, a request): exit status 1.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Options of one command: "--name value", "--name=value" or a bare flag.
struct OptionDef {
  std::string name;                        // without the leading dashes
  enum Kind { Flag, Value, Values } kind;  // Values: one or more words up to the next option
};

struct ParsedArgs {
  std::map<std::string, std::vector<std::string>> options;
  std::vector<std::string> positional;
  bool has(const std::string &name) const { return options.count(name) != 0; }
  // The value of an option given once; throws UsageError when it is missing
  // and required.
  std::string value(const std::string &name) const;
  std::string value_or(const std::string &name, const std::string &fallback) const;
};

// Parses argv[first..argc) against the options; "-h" and "--help" are always
// flags named "help".  Throws UsageError on an unknown option, a missing
// value or an option given twice.
ParsedArgs parse_args(int argc, char **argv, int first, const std::vector<OptionDef> &options);

// Parameter code 0..5 of a name as the library names them (z_wind, m_wind,
// press, p_water, ozone, rel_hum) or of its digit; throws UsageError.
int16_t parameter_code(const std::string &name);
const char *parameter_name(int16_t code);
extern const char *const kParameterList;  // "z_wind, m_wind, press, p_water, ozone, rel_hum"

// An instant as the library takes it.
struct Instant {
  int16_t year = 0;
  int16_t day = 0;   // day of year, 1 = 1 January
  int32_t msec = 0;  // milliseconds of the day
};

// ISO 8601 calendar or ordinal date with an optional time of day:
// YYYY-MM-DD, YYYY-DDD, followed by THH:MM, THH:MM:SS or THH:MM:SS.sss and an
// optional Z (UTC) or offset east of UTC (+HH:MM, +HHMM, +HH, or with '-'),
// which is taken off to give the instant in UTC.  Years 1901 to 2099 (of the
// instant in UTC).  Throws UsageError.
Instant parse_time(const std::string &text);
// Day of year of a calendar date (every year divisible by 4 is a leap year,
// exact for 1901-2099) and back.
int day_of_year(int year, int month, int mday);
void month_day(int year, int doy, int *month, int *mday);
// "2024-03-15T03:00:00.000Z"
std::string format_instant(int year, int doy, int32_t msec);
// A span of time in seconds: a number of seconds, 0 or more, optionally
// followed by s, m or h (600, 600s, 90m, 1.5h).  Throws UsageError naming
// `option`.
double parse_duration(const std::string &option, const std::string &text);

struct Point {
  float lat, lon;
};

// A regular grid LAT0:LAT1:DLAT,LON0:LON1:DLON, both ends included, the
// steps positive and taken in the direction from the first end to the second.
struct GridRange {
  double lat0, lat1, dlat, lon0, lon1, dlon;
  int64_t nlat, nlon;
  float lat(int64_t row) const;
  float lon(int64_t col) const;
};
GridRange parse_grid(const std::string &text);
// The points of a grid, row by row (latitudes outer, longitudes inner).
std::vector<Point> grid_points(const GridRange &g);

// Points from a CSV text: one "lat,lon" per line, each a decimal number or
// NaN; blank lines and lines starting with '#' are skipped.  The first other
// line is a header when it names the two columns (lat/latitude and
// lon/longitude, any case, after an optional UTF-8 byte-order mark), and
// "lon,lat" then swaps them; any other line that is not two numbers is an
// error.  source names the input in messages.  Throws UsageError with the
// line number.
//
// With `times`, a third column may give each point's instant (ISO 8601, as
// parse_time reads it): a header then names it "time" (in any position), and
// without a header a third field on a line is its time; times receives one
// entry per point, empty for a point without one.
std::vector<Point> parse_points(const std::string &text, const std::string &source,
                                std::vector<std::optional<Instant>> *times = nullptr);
// Reads a whole file ("-" for standard input); throws UsageError.
std::string read_text_file(const std::string &path);

// Shortest text that reads back as the same float ("45.5", "1013.25", "nan").
std::string format_float(float v);

// What the library printed on standard output and standard error while fn
// ran, in the order printed.  The library reports through both; the tool
// keeps its own stdout for results, so every library call goes through here.
// Throws Failure when no temporary file can be had.
std::string capture_library_output(const std::function<void()> &fn);
// Writes the non-empty lines of a capture on standard error, each ended by a
// newline.
void forward_library_lines(const std::string &said);

// Lines of text, each indented, without empty leading and trailing lines.
std::string indent_lines(const std::string &text, const std::string &indent);

// Writes the message as "metoz CMD: message" on standard error.
void report(const std::string &command, const std::string &message);

}  // namespace tool

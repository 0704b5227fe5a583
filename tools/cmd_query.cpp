// metoz query: values at points or on a grid, as CSV, JSON or a table.
#include <cmath>
#include <cstdio>
#include <functional>

#include "args.hpp"
#include "commands.hpp"
#include "errors.hpp"
#include "output_file.hpp"
#include "params.hpp"
#include "points.hpp"
#include "request.hpp"
#include "time.hpp"

namespace tool {

namespace {

// Turns the arguments into a request plan and a list of points, lets run_request do the
// interpolation, and formats what comes back as CSV, JSON or a table. The three formats share one
// string buffer: the header goes in first, the write_rows callback appends a line per point, and
// JSON's closing brackets follow after the last row. The buffer is flushed to standard output
// whenever it grows large and once more at the end. Options are checked before any text is
// produced, and the later code relies on the combinations those checks let through.
const char *const kHelp =
    "usage: metoz query --param NAME[,NAME...] [--time ISO8601] --files FILE...\n"
    "                   [--correction FILE] [--var PARAM=NAME...]\n"
    "                   [--nearest-within DURATION]\n"
    "                   (--points CSV | --grid GRID)\n"
    "                   [--json | --format csv|json|table]\n"
    "\n"
    "Interpolates one or several parameters at the given points and prints, per\n"
    "point, lat,lon and for each parameter its value, the absolute difference of\n"
    "the two analysis times' values (0 for a climatology) and the flag (0: from the\n"
    "grid; 1: no valid grid value around the point, or an impossible position;\n"
    "2: outside the grid, the parameter's default value).\n"
    "\n"
    "Options:\n"
    "  --param NAMES        z_wind, m_wind, press, p_water, ozone or rel_hum, or\n"
    "                       several of them separated by commas (press,ozone)\n"
    "  --time ISO8601       the instant, e.g. 2024-03-15T03:00:00Z, 2024-075T03:00 or\n"
    "                       2024-03-15T05:00+02:00 (an offset from UTC is taken\n"
    "                       off); refused with points that carry times of their\n"
    "                       own, where every point needs one\n"
    "  --files FILE...      one monthly climatology file, or any number of\n"
    "                       near-real-time files in any order: HDF4 analyses and\n"
    "                       ozone maps, CF netCDF or GRIB2 files of any number of\n"
    "                       time steps; each parameter is taken from the files that\n"
    "                       hold it (the two steps that bracket each point's\n"
    "                       instant are chosen among them)\n"
    "  --var PARAM=NAME...  the netCDF variable or GRIB2 short name to read for a\n"
    "                       parameter, e.g. press=sp (surface pressure) where the\n"
    "                       library would read sea-level pressure; several pairs\n"
    "                       as separate words or separated by commas\n"
    "  --nearest-within DURATION\n"
    "                       answer an instant at most DURATION before the first\n"
    "                       step or after the last from the nearest step alone\n"
    "                       (difference 0; the bound itself included): seconds,\n"
    "                       or with s, m or h (600, 90m, 3h); default 0, every\n"
    "                       instant outside the steps is refused\n"
    "  --correction FILE    netCDF-4 ozone correction file, for the ozone of HDF4\n"
    "                       instrument maps (refused with ozone from CF netCDF or\n"
    "                       GRIB2 files)\n"
    "  --quiet              do not show what the library reports while it reads\n"
    "  --no-progress        no progress bar, even on a terminal\n"
    "  --points CSV         file of lat,lon lines (numbers, or nan for a pixel\n"
    "                       without a position; a latitude outside -90..90 is\n"
    "                       answered with flag 1, as the library answers an\n"
    "                       impossible position), optionally with a third column,\n"
    "                       the point's time in ISO 8601; lines starting with # are\n"
    "                       skipped, a first line naming the columns (lat,lon,time,\n"
    "                       lon,lat, latitude,longitude ...) is a header; - reads\n"
    "                       standard input\n"
    "  --grid GRID          LAT0:LAT1:DLAT,LON0:LON1:DLON, both ends included,\n"
    "                       e.g. 60:-60:10,-180:180:30 (latitudes within -90..90)\n"
    "  --json               the same as --format json\n"
    "  --format FORMAT      csv (the default), json or table\n"
    "\n"
    "With one parameter the columns are lat,lon,value,diff,flag; with several,\n"
    "each parameter has its own NAME_value,NAME_diff,NAME_flag.  Points with times\n"
    "add a column time after lon.  Any number of points is served.\n";

std::string json_string(const std::string &s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      // The escape is six characters long, so eight bytes hold it with its terminating null.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// JSON has no notation for NaN or infinity, so both become null. The CSV rows call format_float
// directly instead.
std::string json_number(float v) { return std::isfinite(v) ? format_float(v) : "null"; }

// Writes once 65536 bytes have gathered, or whatever is there when force is set. The buffer is
// emptied afterwards, so callers go on appending to the same string.
void write_out(std::string &buf, bool force) {
  if (buf.size() >= (1u << 16) || force) {
    std::fwrite(buf.data(), 1, buf.size(), stdout);
    buf.clear();
  }
}

// The column titles of one parameter: plain with one parameter, prefixed by
// its name with several.
std::string titled(const RequestPlan &plan, size_t j, const char *what, const char *joint) {
  // With press and ozone requested, the CSV header passes "_" and gets press_value, while the
  // table passes "." and gets press.value.
  if (plan.params.size() == 1) return what;
  return std::string(parameter_name(plan.params[j])) + joint + what;
}

// The point's own time wins over the fallback. Needs an entry k in times, and a fallback whenever
// that entry is empty; callers therefore call it only when the rows are timed.
std::string point_time(const std::vector<std::optional<Instant>> &times,
                       const std::optional<Instant> &fallback, size_t k) {
  const Instant t = times[k] ? *times[k] : *fallback;
  return format_instant(t.year, t.day, t.msec);
}

}  // namespace

int cmd_query(int argc, char **argv) {
  const ParsedArgs args = parse_args(argc, argv, 2,
                                     {{"param", OptionDef::Value},
                                      {"time", OptionDef::Value},
                                      {"files", OptionDef::Values},
                                      {"correction", OptionDef::Value},
                                      {"var", OptionDef::Values},
                                      {"nearest-within", OptionDef::Value},
                                      {"quiet", OptionDef::Flag},
                                      {"no-progress", OptionDef::Flag},
                                      {"points", OptionDef::Value},
                                      {"grid", OptionDef::Value},
                                      {"json", OptionDef::Flag},
                                      {"format", OptionDef::Value}});
  // Answered before the other checks, so help needs neither --param nor --files nor points.
  if (args.has("help")) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  if (!args.positional.empty())
    throw UsageError("unexpected argument '" + args.positional[0] + "'");
  const RequestPlan plan = request_from_args(args, PlanShape::Parameters);
  std::string format = args.value_or("format", "csv");
  // The test for an explicit --format matters: without it the default csv would count as
  // contradicting --json. So --json alone and --json --format json are accepted, and --json
  // --format table is refused.
  if (args.has("json")) {
    if (args.has("format") && format != "json")
      throw UsageError("--json contradicts --format " + format);
    format = "json";
  }
  // The branches further down treat whatever is neither csv nor table as JSON, so no other name
  // may get past this check.
  if (format != "csv" && format != "json" && format != "table")
    throw UsageError("unknown format '" + format + "' (csv, json or table)");
  // Comparing the two flags for equality refuses both cases at once: neither option given, and
  // both given.
  if (args.has("points") == args.has("grid")) throw UsageError("give either --points or --grid");

  std::vector<Point> points;
  // Runs parallel to points, index by index, or is empty when one instant holds for all of them. A
  // grid leaves it empty.
  std::vector<std::optional<Instant>> times;
  if (args.has("points")) {
    const std::string source = args.value("points");
    points = parse_points(read_text_file(source), source == "-" ? "stdin" : source, &times);
    if (points.empty()) throw UsageError("no points in " + source);
    // Points without a time column are all at --time; points with times
    // of their own take no --time, which would leave it unused for them.
    bool any_time = false;
    for (const auto &t : times) any_time = any_time || t.has_value();
    // From here on an empty list means that --time applies. If only some points have a time the
    // list stays, with empty entries for the others.
    if (!any_time) times.clear();
    if (any_time && plan.time)
      throw UsageError("--time is not taken with points that carry their own times (" + source +
                       "): drop --time, and give every point its time");
  } else {
    points = grid_points(parse_grid(args.value("grid")));
  }
  // A grid, or points without a time column, leaves times empty, so the instant can then come only
  // from --time.
  if (!plan.time && times.empty()) throw UsageError("--time is required");
  const bool timed = !times.empty();
  const size_t nparams = plan.params.size();
  // Used for both the title and the number through the * width in the formats, so a change here
  // reaches both.
  const int flag_width = nparams == 1 ? 5 : 12;  // "rel_hum.flag" with several

  // Rows are written as each part of the points comes back.
  std::string out;
  // For press and ozone with timed points this gives
  // lat,lon,time,press_value,press_diff,press_flag,ozone_value,ozone_diff,ozone_flag.
  if (format == "csv") {
    out = timed ? "lat,lon,time" : "lat,lon";
    for (size_t j = 0; j < nparams; ++j)
      for (const char *what : {"value", "diff", "flag"}) out += "," + titled(plan, j, what, "_");
    out += "\n";
  } else if (format == "table") {
    char cell[64];
    std::snprintf(cell, sizeof cell, "%10s %11s", "lat", "lon");
    out = cell;
    if (timed) out += "  time                    ";
    for (size_t j = 0; j < nparams; ++j) {
      std::snprintf(cell, sizeof cell, " %12s %12s %*s", titled(plan, j, "value", ".").c_str(),
                    titled(plan, j, "diff", ".").c_str(), flag_width,
                    titled(plan, j, "flag", ".").c_str());
      out += cell;
    }
    out += "\n";
  } else {
    // The number of parameters decides the shape of the document: "param" with a single name, or
    // "params" with an array. The rows make the same choice, so both places must change together.
    if (nparams == 1) {
      out = "{\"param\":" + json_string(parameter_name(plan.params[0]));
    } else {
      out = "{\"params\":[";
      for (size_t j = 0; j < nparams; ++j)
        out += (j ? "," : "") + json_string(parameter_name(plan.params[j]));
      out += "]";
    }
    // The top-level time is null when no --time was given; each point then carries its own.
    out +=
        ",\"time\":" +
        (plan.time ? json_string(format_instant(plan.time->year, plan.time->day, plan.time->msec))
                   : std::string("null")) +
        ",\"files\":[";
    for (size_t k = 0; k < plan.files.size(); ++k)
      out += (k ? "," : "") + json_string(plan.files[k]);
    out += "],\"correction\":" + (plan.correction.empty() ? "null" : json_string(plan.correction)) +
           ",\"points\":[\n";
  }
  // Called by run_request with a range of points and one Results per parameter, in the order of
  // plan.params. The arrays in Results are indexed by the point's position in the whole list, not
  // within the range. Captures by reference, so it appends to the same buffer as the header.
  auto write_rows = [&](size_t first, size_t count, const std::vector<Results> &r) {
    for (size_t k = first; k < first + count; ++k) {
      const Point &p = points[k];
      if (format == "csv") {
        out += format_float(p.lat) + ',' + format_float(p.lon);
        if (timed) out += ',' + point_time(times, plan.time, k);
        for (const Results &x : r)
          out += ',' + format_float(x.value[k]) + ',' + format_float(x.diff[k]) + ',' +
                 std::to_string(x.flag[k]);
        out += '\n';
      } else if (format == "table") {
        // Reused for the position and then for each parameter in turn, so its size does not limit
        // how many parameters a row can have.
        char line[160];
        std::snprintf(line, sizeof line, "%10.3f %11.3f", p.lat, p.lon);
        out += line;
        if (timed) out += "  " + point_time(times, plan.time, k);
        for (const Results &x : r) {
          std::snprintf(line, sizeof line, " %12.4f %12.4f %*d", x.value[k], x.diff[k], flag_width,
                        x.flag[k]);
          out += line;
        }
        out += '\n';
      } else {
        out += "{\"lat\":" + json_number(p.lat) + ",\"lon\":" + json_number(p.lon);
        if (timed) out += ",\"time\":" + json_string(point_time(times, plan.time, k));
        for (size_t j = 0; j < nparams; ++j) {
          const std::string fields = "\"value\":" + json_number(r[j].value[k]) +
                                     ",\"diff\":" + json_number(r[j].diff[k]) +
                                     ",\"flag\":" + std::to_string(r[j].flag[k]);
          // With one parameter the fields sit directly in the point's object; with several they
          // are nested under the name, as in "press":{"value":...}, because the keys would
          // otherwise repeat.
          out += nparams == 1
                     ? "," + fields
                     : ",\"" + std::string(parameter_name(plan.params[j])) + "\":{" + fields + "}";
        }
        // The comma depends on the last of all points, not the last of this part: with six points,
        // k = 4 still gets one and k = 5 does not. This needs the parts to arrive in order.
        out += k + 1 < points.size() ? "},\n" : "}\n";
      }
      // Checked after each row, so the buffer stays near 64 KiB however many points there are.
      write_out(out, false);
    }
  };
  // The header is already in the buffer and rows are added during this call. If it throws before
  // the first flush, nothing has reached standard output.
  run_request(plan, points, times, write_rows);
  // Closes the points array and the outer object, so it must come after the last row.
  if (format == "json") out += "]}\n";
  // Forced, because a short answer never reaches the flush size and a long one leaves a remainder.
  write_out(out, true);
  finish_standard_output();
  return kExitOk;
}

}  // namespace tool

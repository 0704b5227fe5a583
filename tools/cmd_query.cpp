// metoz query: values at points or on a grid, as CSV, JSON or a table.
#include <cmath>
#include <cstdio>
#include <functional>

#include "commands.hpp"
#include "common.hpp"
#include "request.hpp"

namespace tool {

namespace {

const char *const kHelpHead =
    "usage: metoz query --param NAME --time ISO8601 --files F1 [F2 F3]\n"
    "                   [--correction FILE] (--points CSV | --grid GRID)\n"
    "                   [--json | --format csv|json|table]\n"
    "\n"
    "Interpolates one parameter at the given points and prints lat,lon,value,diff,flag\n"
    "per point: the value, the absolute difference of the two analysis times' values\n"
    "(0 for a climatology) and the flag (1: no valid grid value around the point).\n"
    "\n";

const char *const kHelpTail =
    "  --points CSV         file of lat,lon lines (numbers, or nan for a pixel\n"
    "                       without a position); lines starting with # are\n"
    "                       skipped, a first line naming the columns (lat,lon,\n"
    "                       lon,lat, latitude,longitude ...) is a header; - reads\n"
    "                       standard input\n"
    "  --grid GRID          LAT0:LAT1:DLAT,LON0:LON1:DLON, both ends included,\n"
    "                       e.g. 60:-60:10,-180:180:30\n"
    "  --json               the same as --format json\n"
    "  --format FORMAT      csv (the default), json or table\n"
    "\n"
    "Any number of points is served, 32767 to a request.\n";

std::string json_string(const std::string &s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string json_number(float v) { return std::isfinite(v) ? format_float(v) : "null"; }

void write_out(std::string &buf, bool force) {
  if (buf.size() >= (1u << 16) || force) {
    std::fwrite(buf.data(), 1, buf.size(), stdout);
    buf.clear();
  }
}

}  // namespace

int cmd_query(int argc, char **argv) {
  ParsedArgs args;
  if (!parse_request_command(argc, argv, {{"points", OptionDef::Value}, {"grid", OptionDef::Value}, {"json", OptionDef::Flag}, {"format", OptionDef::Value}}, kHelpHead, kHelpTail, &args))
    return kExitOk;
  const RequestPlan plan = request_from_args(args);
  std::string format = args.value_or("format", "csv");
  if (args.has("json")) {
    if (args.has("format") && format != "json") throw UsageError("--json contradicts --format " + format);
    format = "json";
  }
  if (format != "csv" && format != "json" && format != "table")
    throw UsageError("unknown format '" + format + "' (csv, json or table)");
  if (args.has("points") == args.has("grid")) throw UsageError("give either --points or --grid");

  std::vector<Point> points;
  if (args.has("points")) {
    const std::string source = args.value("points");
    points = parse_points(read_text_file(source), source == "-" ? "stdin" : source);
    if (points.empty()) throw UsageError("no points in " + source);
  } else {
    points = grid_points(parse_grid(args.value("grid")));
  }

  // Rows are written as each scan line comes back.
  std::string out;
  if (format == "csv") {
    out = "lat,lon,value,diff,flag\n";
  } else if (format == "table") {
    char line[160];
    std::snprintf(line, sizeof line, "%10s %11s %12s %12s %5s\n", "lat", "lon", "value", "diff",
                  "flag");
    out = line;
  } else {
    out = "{\"param\":" + json_string(parameter_name(plan.parm)) +
          ",\"time\":" + json_string(format_instant(plan.time.year, plan.time.day, plan.time.msec)) +
          ",\"files\":[";
    for (size_t k = 0; k < plan.files.size(); ++k)
      out += (k ? "," : "") + json_string(plan.files[k]);
    out += "],\"correction\":" + (plan.correction.empty() ? "null" : json_string(plan.correction)) +
           ",\"points\":[\n";
  }
  auto write_rows = [&](size_t first, size_t count, const Results &r) {
    for (size_t k = first; k < first + count; ++k) {
      const Point &p = points[k];
      if (format == "csv") {
        out += format_float(p.lat) + ',' + format_float(p.lon) + ',' + format_float(r.value[k]) +
               ',' + format_float(r.diff[k]) + ',' + std::to_string(r.flag[k]) + '\n';
      } else if (format == "table") {
        char line[160];
        std::snprintf(line, sizeof line, "%10.3f %11.3f %12.4f %12.4f %5d\n", p.lat, p.lon,
                      r.value[k], r.diff[k], r.flag[k]);
        out += line;
      } else {
        out += "{\"lat\":" + json_number(p.lat) + ",\"lon\":" + json_number(p.lon) +
               ",\"value\":" + json_number(r.value[k]) + ",\"diff\":" + json_number(r.diff[k]) +
               ",\"flag\":" + std::to_string(r.flag[k]) + (k + 1 < points.size() ? "},\n" : "}\n");
      }
      write_out(out, false);
    }
  };
  run_request(plan, points, write_rows);
  if (format == "json") out += "]}\n";
  write_out(out, true);
  std::fflush(stdout);
  if (std::ferror(stdout)) throw Failure("cannot write the results");
  return kExitOk;
}

}  // namespace tool

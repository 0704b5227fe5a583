// metoz info FILE...: the kind, grid, data sets, period and source of each
// file, and the library's own reason for every read of it that fails.
#include <cmath>
#include <cstdio>
#include <fstream>

#include "args.hpp"
#include "commands.hpp"
#include "console.hpp"
#include "diagnose.hpp"
#include "errors.hpp"
#include "info.hpp"
#include "output_file.hpp"
#include "points.hpp"
#include "request.hpp"
#include "time.hpp"

namespace tool {

namespace {

using namespace info;

const char *const kHelp =
    "usage: metoz info [--correction FILE] [--var PARAM=NAME...] FILE...\n"
    "\n"
    "Shows for each file what kind of ancillary file it is (climatology,\n"
    "near-real-time, ozone correction, or a CF netCDF or GRIB file of time\n"
    "steps), its grid, data sets or variables, period or steps and\n"
    "\"Data Source\", and reads it through the library as a request would: every\n"
    "read that fails is listed with the library's own reason.\n"
    "\n"
    "Options:\n"
    "  --correction FILE   also correct the ozone of near-real-time files with this\n"
    "                      correction file, as a request naming it would\n"
    "  --var PARAM=NAME... read NAME (a netCDF or Zarr variable or GRIB short name)\n"
    "                      for PARAM, as a request naming it would\n"
    "\n"
    "The exit status is 1 when any file has a problem.\n";

// Longest file name that a request takes.
constexpr size_t kMaxName = 254;

// The position in this table is the parameter number handed to check_near_real_time, so the order
// matters as well as the names.
const char *const kParms[6] = {"z_wind", "m_wind", "press", "p_water", "ozone", "rel_hum"};
// Compared exactly with the Vgroup names of a file, and in calendar order, which
// describe_climatology relies on for its "first to last" text.
const char *const kMonths[12] = {"January",   "February", "March",    "April",
                                 "May",       "June",     "July",     "August",
                                 "September", "October",  "November", "December"};

// NetCdf stands for two containers, the classic "CDF" format and HDF5; Unreadable means that the
// file could not be opened, not that its content is unknown.
enum class Magic { Hdf4, NetCdf, Grib2, Other, Unreadable };

// Decides by the leading bytes alone, whatever the file's name. The buffer starts as zeros, so a
// file shorter than a signature matches none and comes out as Other.
Magic file_magic(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return Magic::Unreadable;
  unsigned char m[8] = {};
  f.read(reinterpret_cast<char *>(m), 8);
  if (m[0] == 0x0e && m[1] == 0x03 && m[2] == 0x13 && m[3] == 0x01) return Magic::Hdf4;
  if (m[0] == 'C' && m[1] == 'D' && m[2] == 'F') return Magic::NetCdf;
  if (m[0] == 0x89 && m[1] == 'H' && m[2] == 'D' && m[3] == 'F') return Magic::NetCdf;
  if (m[0] == 'G' && m[1] == 'R' && m[2] == 'I' && m[3] == 'B') return Magic::Grib2;
  return Magic::Other;
}

// {73, 144} becomes "73 x 144"; an empty list, which has no sizes to join, becomes "scalar".
std::string dims_text(const std::vector<int32_t> &dims) {
  std::string s;
  for (size_t k = 0; k < dims.size(); ++k) s += (k ? " x " : "") + std::to_string(dims[k]);
  return s.empty() ? "scalar" : s;
}

// Six significant digits without trailing zeros: 2.5 stays "2.5" and 90.0 becomes "90".
std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// The grid that the four geometry attributes and the data sets' sizes give.
void print_grid(const Hdf4File &f, const std::vector<int32_t> &dims) {
  const Attribute *dlat = f.attribute("Latitude Step"), *dlon = f.attribute("Longitude Step");
  const Attribute *swlat = f.attribute("SW Point Latitude"),
                  *swlon = f.attribute("SW Point Longitude");
  // The sizes are needed for the corner arithmetic below, so anything but two dimensions ends
  // here. An empty dims, passed when no data set was found, takes this path too.
  if (dims.size() != 2) {
    std::printf("  grid: unknown (no two-dimensional data set)\n");
    return;
  }
  std::printf("  grid: %d x %d (latitudes x longitudes)\n", dims[0], dims[1]);
  // An attribute can be present without a numeric value, so both the pointer and its number are
  // tested before they are dereferenced below.
  if (!dlat || !dlon || !swlat || !swlon || !dlat->number || !dlon->number || !swlat->number ||
      !swlon->number) {
    std::printf(
        "  geometry: incomplete (needs Latitude Step, Longitude Step, SW Point Latitude,\n"
        "            SW Point Longitude)\n");
    return;
  }
  // The attributes give the south-west point, and n points span n - 1 steps: from -90 with step
  // 2.5 and 73 rows the north end is -90 + 72 * 2.5 = 90.
  const double north = *swlat->number + (dims[0] - 1) * *dlat->number;
  const double east = *swlon->number + (dims[1] - 1) * *dlon->number;
  // Latitudes are printed from north to south, hence the negated step.
  std::printf("  latitudes: %s to %s, step %s\n", number(north).c_str(),
              number(*swlat->number).c_str(), number(-*dlat->number).c_str());
  std::printf("  longitudes: %s to %s, step %s\n", number(*swlon->number).c_str(),
              number(east).c_str(), number(*dlon->number).c_str());
}

void print_attributes(const Hdf4File &f) {
  std::printf("  attributes:\n");
  // Text attributes are quoted so that blanks at their ends and empty values can be seen; the
  // others are printed as their stored text.
  for (const Attribute &a : f.attributes)
    std::printf("    %-20s %-8s %s\n", a.name.c_str(), a.type.c_str(),
                a.type == "char8" ? ("\"" + a.text + "\"").c_str() : a.text.c_str());
}

void print_data_sets(const Hdf4File &f, const std::vector<std::string> &names, const char *title) {
  std::printf("  %s:\n", title);
  for (const std::string &n : names) {
    // A name that the file lacks is passed over, so callers may list names, such as the "_QC"
    // ones, without checking them first.
    const DataSet *d = f.data_set(n);
    if (d)
      std::printf("    %-20s %-8s %s\n", n.c_str(), d->type.c_str(), dims_text(d->dims).c_str());
  }
}

// The instant of a file's "<which> Year", "<which> Day" and "<which> Millisec".
std::string attribute_instant(const Hdf4File &f, const std::string &which) {
  const Attribute *y = f.attribute(which + " Year"), *d = f.attribute(which + " Day"),
                  *ms = f.attribute(which + " Millisec");
  // All three attributes must exist and be numeric; otherwise the instant is shown as "?" and the
  // listing goes on.
  if (!y || !d || !ms || !y->number || !d->number || !ms->number) return "?";
  const int doy = static_cast<int>(*d->number);
  // A day outside 1..366 names no date, so it is shown raw, as in "day 400 of 2003", and does not
  // reach format_instant.
  if (doy < 1 || doy > 366) return "day " + std::to_string(doy) + " of " + number(*y->number);
  return format_instant(static_cast<int>(*y->number), doy, static_cast<int32_t>(*ms->number));
}

// Problems that a request meets before the library reads anything, or that
// the library's reads do not show: the name's length, the grid's geometry.
std::vector<Problem> g_request_problems;

// Prints the closing status of a file and returns whether it had no problem; cmd_info turns that
// into the exit status. ok_text is printed only when there is none. The list is taken by value
// because the pending request problems are merged into it.
bool print_problems(std::vector<Problem> problems, const std::string &ok_text) {
  for (Problem &p : g_request_problems)
    for (const std::string &w : p.where) add_problem(problems, p.reason, w);
  // Once merged, the entries must go, or the next call would print them again under another file.
  g_request_problems.clear();
  const std::vector<std::string> warned = take_warnings();
  // Decided after the merge but without the warnings: a file with warnings alone is still "ok".
  bool ok = problems.empty();
  if (ok) {
    std::printf("  status: ok, %s\n", ok_text.c_str());
  } else {
    std::printf("  status: PROBLEM, the library says:\n");
  }
  for (const std::string &w : warned) std::printf("  warning of the library: %s\n", w.c_str());
  if (ok) return true;
  for (const Problem &p : problems) {
    std::printf("%s", indent_lines(p.reason, "    ").c_str());
    std::string where;
    // Joins all the reads that failed for the same reason, so the reason is printed once with its
    // places behind it.
    for (size_t k = 0; k < p.where.size(); ++k) where += (k ? ", " : "") + p.where[k];
    std::printf("      (reading %s)\n", where.c_str());
  }
  return false;
}

// A file that is no ancillary file: the library's text when a request names
// it as a near-real-time file.
bool print_library_refusal(const std::string &path, const std::string &where) {
  std::vector<Problem> problems;
  // A name over the limit is not passed to check_period; describe has already recorded the length
  // as a problem of its own.
  if (path.size() <= kMaxName) check_period(path, problems, where);
  // Reached also when check_period finds nothing wrong. The entry keeps a file that fits no known
  // kind from being reported as ok.
  if (problems.empty()) add_problem(problems, "not an ancillary file", where);
  return print_problems(problems, "");
}

// A grid that the library reads but on which a request cannot place pixels;
// left out when the library's own reads already name the geometry.
void add_geometry_problem(const std::string &path, const std::vector<int32_t> &dims,
                          std::vector<Problem> &problems) {
  // Matches on the wording of the reasons, so it depends on the library naming the attributes in
  // its messages. The callers run their library checks first, since this looks at what those have
  // put into problems.
  for (const Problem &p : problems)
    if (p.reason.find("Step") != std::string::npos ||
        p.reason.find("SW Point") != std::string::npos)
      return;
  if (auto why = geometry_problem(path, dims)) add_problem(problems, *why, "the grid");
}

// Walks the months in calendar order, takes the grid from the earliest month present and then has
// check_climatology do the reads. One month's data sets are listed to stand for the rest.
bool describe_climatology(const std::string &path, const Hdf4File &f) {
  std::printf("  kind: climatology\n");
  std::vector<std::string> months;
  const Vgroup *first = nullptr;
  for (const char *m : kMonths)
    for (const Vgroup &g : f.vgroups)
      if (g.name == m) {
        months.push_back(m);
        if (!first) first = &g;
        // Counts a month once even if two Vgroups bear its name.
        break;
      }
  std::vector<int32_t> dims;
  // The first member of the Vgroup that resolves to a data set gives the sizes; members that do
  // not resolve are skipped. If none does, dims stays empty and print_grid says that the grid is
  // unknown.
  if (first)
    for (const std::string &n : first->data_sets)
      if (const DataSet *d = f.data_set(n)) {
        dims = d->dims;
        break;
      }
  print_grid(f, dims);
  // The names are only the first and last month found, so a gap shows in the count alone: January,
  // February and April print as "3 of 12 (January to April)". A single month is named without
  // "to".
  std::printf("  months: %zu of 12 (%s%s)\n", months.size(),
              months.empty() ? "" : months.front().c_str(),
              months.size() > 1 ? (" to " + months.back()).c_str() : "");
  if (first) {
    std::printf("  data sets of %s:\n", first->name.c_str());
    for (const std::string &n : first->data_sets)
      if (const DataSet *d = f.data_set(n))
        std::printf("    %-20s %-8s %s\n", n.c_str(), d->type.c_str(), dims_text(d->dims).c_str());
  }
  print_attributes(f);
  std::vector<Problem> problems = check_climatology(path);
  add_geometry_problem(path, dims, problems);
  return print_problems(problems, "every parameter of every month reads");
}

// Prints what the file holds, then gathers problems from four sources into one list: the period,
// the reads of each parameter found, the geometry and the correction file. The list is printed
// once at the end.
bool describe_near_real_time(const std::string &path, const Hdf4File &f,
                             const std::string &correction) {
  std::printf("  kind: near-real-time\n");
  std::vector<int> parms;
  std::vector<std::string> names;
  std::vector<int32_t> dims;
  for (int k = 0; k < 6; ++k) {
    if (const DataSet *d = f.data_set(kParms[k])) {
      parms.push_back(k);
      names.push_back(kParms[k]);
      // The quality set is listed whether or not it exists; print_data_sets leaves it out when it
      // does not.
      names.push_back(std::string(kParms[k]) + "_QC");
      // The first parameter present gives the grid for the whole file.
      if (dims.empty()) dims = d->dims;
    }
  }
  print_grid(f, dims);
  std::vector<Problem> problems;
  // Called before the period is printed because the Julian days come from its result; any failure
  // also goes into problems.
  const Period p = check_period(path, problems);
  std::printf("  period: %s to %s", attribute_instant(f, "Start").c_str(),
              attribute_instant(f, "End").c_str());
  // The Julian days are meaningful only when the period was read, so p.ok guards them. The
  // calendar dates before them come straight from the attributes and appear either way.
  if (p.ok) std::printf(" (Julian days %.6f to %.6f)", p.start_jd, p.end_jd);
  std::printf("\n");
  if (const Attribute *src = f.attribute("Data Source")) {
    const std::string &s = src->text;
    const bool known = s == "N7TOMS" || s == "EPTOMS" || s == "AURAOMI";
    std::printf("  Data Source: \"%s\" (%s)\n", s.c_str(),
                known ? "an instrument of the ozone correction" : "no ozone correction applies");
  }
  print_data_sets(f, names, "data sets");
  print_attributes(f);
  if (parms.empty()) {
    std::printf("  (no data set of any parameter: %s, z_wind, ... rel_hum)\n", "each named");
    parms.push_back(0);  // the library's reason for the first one
  }
  // Merged place by place, since add_problem takes one place per call and problems already holds
  // what check_period found.
  for (Problem &q : check_near_real_time(path, parms, correction))
    for (const std::string &w : q.where) add_problem(problems, q.reason, w);
  add_geometry_problem(path, dims, problems);
  std::string read;
  for (int k : parms) read += std::string(read.empty() ? "" : ", ") + kParms[k];
  // The correction applies to ozone fields of a known instrument only.
  const Attribute *src = f.attribute("Data Source");
  // All conditions must hold: a correction was named, the file has ozone, and its source is one of
  // the three instruments. Otherwise the correction file is not looked at here, and the ok text
  // says that it does not apply.
  const bool corrected = !correction.empty() && f.data_set("ozone") && src &&
                         (src->text == "N7TOMS" || src->text == "EPTOMS" || src->text == "AURAOMI");
  if (corrected) {
    const std::string why = file_problem(correction);
    if (!why.empty()) add_problem(problems, correction + ": " + why, "the correction file");
  }
  return print_problems(problems,
                        "the library reads " + read +
                            (corrected            ? " (ozone corrected)"
                             : correction.empty() ? ""
                                                  : " (the correction file does not apply)"));
}

// Lists the groups and their periods, then builds test dates for the instruments found and has
// check_correction read the offsets at those dates. A file that does not open still goes on to the
// library check, so that the library's reason is printed as well.
bool describe_correction(const std::string &path) {
  const NcFile f = read_netcdf(path);
  if (!f.open_error.empty()) {
    std::printf("  kind: unreadable netCDF file (%s)\n", f.open_error.c_str());
  } else {
    std::printf("  kind: ozone correction (%s)\n", f.format.c_str());
    std::printf("  groups:\n");
    for (const NcGroup &g : f.groups) {
      std::string line = "    " + g.name;
      const NcVariable *s = g.variable("start_time"), *e = g.variable("end_time"),
                       *a = g.variable("correction_array");
      // Each time is a pair of year and month; a group whose times have any other length is listed
      // without a period.
      if (s && e && s->shorts.size() == 2 && e->shorts.size() == 2) {
        char buf[96];
        // Both end months count, hence the + 1: 2004-10 to 2006-03 is 12 * 2 + (3 - 10) + 1 = 18
        // months.
        const int months = 12 * (e->shorts[0] - s->shorts[0]) + (e->shorts[1] - s->shorts[1]) + 1;
        std::snprintf(buf, sizeof buf, ": %04d-%02d to %04d-%02d (%d months)", s->shorts[0],
                      s->shorts[1], e->shorts[0], e->shorts[1], months);
        line += buf;
      }
      std::printf("%s\n", line.c_str());
      for (const NcVariable &v : g.variables) {
        // Copied into 32-bit sizes only because dims_text takes that type.
        std::vector<int32_t> d(v.dims.begin(), v.dims.end());
        std::printf("      %-18s %-7s %s\n", v.name.c_str(), v.type.c_str(), dims_text(d).c_str());
      }
      if (!a) std::printf("      (no correction_array)\n");
    }
    if (f.groups.empty()) std::printf("    (none)\n");
  }
  // The dates at which each instrument's offsets are read: the first month,
  // and the last one (past it for AURAOMI, which then extrapolates).
  std::vector<CorrectionDate> dates;
  // The index here is the instrument number stored in CorrectionDate, which is also used to look
  // the name up again below.
  const char *const kGroups[3] = {"N7TOMS", "EPTOMS", "AURAOMI"};
  for (int k = 0; k < 3; ++k) {
    const NcGroup *g = f.group(kGroups[k]);
    if (!g) continue;
    const NcVariable *s = g->variable("start_time"), *e = g->variable("end_time");
    // Used when a group has no usable start or end time, so that its offsets are still tried at
    // some date.
    int sy = 2024, sm = 3, ey = 2024, em = 3;
    if (s && s->shorts.size() == 2) sy = s->shorts[0], sm = s->shorts[1];
    if (e && e->shorts.size() == 2) ey = e->shorts[0], em = e->shorts[1];
    auto add = [&](int y, int m, int d) {
      // Impossible months and years outside 1901..2099 are dropped before day_of_year and the
      // casts to 16 bits. If this drops every date, the fallback for an empty list below applies.
      if (y < 1901 || y > 2099 || m < 1 || m > 12) return;
      char label[64];
      std::snprintf(label, sizeof label, "%s at %04d-%02d-%02d", kGroups[k], y, m, d);
      dates.push_back(
          {k, static_cast<int16_t>(y), static_cast<int16_t>(day_of_year(y, m, d)), label});
    };
    // The two days differ, so a group whose first and last month are the same still gives two
    // distinct dates and labels.
    add(sy, sm, 15);
    add(ey, em, 16);
  }
  std::vector<Problem> problems;
  // The fallback date is instrument 2, AURAOMI, on day 75 of 2024: 31 + 29 days of January and
  // February, plus 15, is 15 March.
  if (dates.empty()) {
    // No instrument group: the library's reason for the one in use today.
    problems = check_correction(path, {{2, 2024, 75, "AURAOMI at 2024-03-15"}});
    // Without any date nothing was shown to work, so the file must not pass as ok even if the
    // library raises no objection.
    if (problems.empty())
      add_problem(problems, "no instrument group (N7TOMS, EPTOMS, AURAOMI)", "the groups");
  } else {
    problems = check_correction(path, dates);
  }
  std::string groups;
  // An instrument has up to two dates but is named once; none of the three names is contained in
  // another, so the substring search is enough.
  for (const CorrectionDate &d : dates)
    if (groups.find(kGroups[d.instrument]) == std::string::npos)
      groups += std::string(groups.empty() ? "" : ", ") + kGroups[d.instrument];
  return print_problems(problems, "the library reads the offsets of " + groups);
}

// Picks the description by elimination, and the order matters: the Zarr test first, then special
// files, then what the system says about the path, and only then the content. Each branch prints
// its own kind line and returns true when the file has no problem.
bool describe(const std::string &path, const std::string &correction,
              const std::vector<std::pair<int16_t, std::string>> &variables) {
  std::printf("%s\n", path.c_str());
  if (is_zarr_store(path)) return describe_steps(path, "Zarr store (time steps)", variables);
  if (path.size() > kMaxName)
    add_problem(g_request_problems,
                // The library's text for such a name, and its length.
                "get_ancillary: File name error: filename1 is longer than " +
                    std::to_string(kMaxName) + " characters (this name has " +
                    std::to_string(path.size()) + ")",
                "the file name");
  // Must precede the tests that open the file to look at its content.
  if (is_special_file(path)) {
    // Opening a FIFO would wait for a writer.
    std::printf("  kind: %s\n", file_problem(path).c_str());
    add_problem(g_request_problems, "the library reads regular files only", "opening the file");
    return print_problems({}, "");
  }
  // An empty text means that the system finds nothing wrong; any other text serves as the kind
  // line, and the library's own reason follows it.
  const std::string system_view = file_problem(path);
  if (!system_view.empty()) {
    std::printf("  kind: %s\n", system_view.c_str());
    return print_library_refusal(path, "opening the file");
  }
  const Magic magic = file_magic(path);
  if (magic == Magic::Unreadable) {
    std::printf("  kind: missing or unreadable file\n");
    return print_library_refusal(path, "opening the file");
  }
  if (magic == Magic::Grib2)
    return describe_steps(path, grib_label(path) + " (time steps)", variables);
  if (magic == Magic::NetCdf) {
    const NcFile f = read_netcdf(path);
    // Variables at the root and no groups mean a file of time steps. Everything else goes to
    // describe_correction, including a netCDF file that cannot be opened, whose error is printed
    // there.
    if (f.open_error.empty() && f.groups.empty() && !f.root_variables.empty())
      return describe_steps(path, "CF netCDF (" + f.format + ", time steps)", variables);
    return describe_correction(path);
  }
  if (magic == Magic::Other) {
    std::printf("  kind: neither HDF4 nor netCDF\n");
    // Beside the reason of the exported routine, that of `metoz query`.
    std::vector<Problem> problems;
    // Two routes are asked because either may have its own reason for refusing the same file; the
    // plain text below is used only when both stay silent.
    if (path.size() <= kMaxName) check_period(path, problems, "opening the file");
    if (const std::string why = request_reason(path); !why.empty())
      add_problem(problems, why, "as metoz query does");
    if (problems.empty()) add_problem(problems, "not an ancillary file", "opening the file");
    return print_problems(problems, "");
  }
  const Hdf4File f = read_hdf4(path);
  // Two kinds have a description of their own; any other HDF4 file has its attributes listed and
  // is then reported as a problem.
  const Hdf4Kind kind = classify(f);
  if (kind == Hdf4Kind::Climatology) return describe_climatology(path, f);
  if (kind == Hdf4Kind::NearRealTime) return describe_near_real_time(path, f, correction);
  std::printf(
      "  kind: unknown HDF4 file (no month Vgroups of a climatology, no time attributes\n"
      "        or parameter data sets of a near-real-time file)\n");
  print_attributes(f);
  return print_library_refusal(path, "the file's period");
}

}  // namespace

// Parsing starts at argument 2, after the program and the command name. Each file is described in
// turn, and one with a problem does not stop those after it.
int cmd_info(int argc, char **argv) {
  const ParsedArgs args =
      parse_args(argc, argv, 2, {{"correction", OptionDef::Value}, {"var", OptionDef::Values}});
  const auto variables = variables_from_args(args);
  if (args.has("help")) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  if (args.positional.empty()) throw UsageError("give at least one file");
  const std::string correction = args.value_or("correction", "");
  // Checked once for the whole run, before any file is described, since the same correction file
  // serves them all.
  if (!correction.empty() && is_special_file(correction))
    throw Failure("--correction " + correction + ": " + file_problem(correction) +
                  "; the library reads regular files only");
  bool all_ok = true;
  for (size_t k = 0; k < args.positional.size(); ++k) {
    if (k) std::printf("\n");
    // describe stands on the left of && on purpose: the other way round, the first failure would
    // short-circuit and the remaining files would not be described.
    all_ok = describe(args.positional[k], correction, variables) && all_ok;
  }
  finish_standard_output();
  return all_ok ? kExitOk : kExitFailure;
}

}  // namespace tool

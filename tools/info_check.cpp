// What the library says when it reads a file as a request would: its ERR_MSG
// text and the lines it prints.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "console.hpp"
#include "info.hpp"
#include "metoz.h"
#include "params.hpp"
#include "points.hpp"

namespace tool::info {

namespace {

// Room of the library's largest grid, coordinates and QC arrays.
constexpr size_t kGridValues = 721 * 1441;

// One shared set of arrays for the reads below, each sized for the largest grid: 721 rows by 1441
// columns, or 1,038,961 values per field. The library gets bare pointers into them, so a grid
// beyond these sizes would run past their ends.
struct Buffers {
  std::vector<float> data1 = std::vector<float>(kGridValues),
                     data2 = std::vector<float>(kGridValues);
  std::vector<unsigned char> qc1 = std::vector<unsigned char>(kGridValues),
                             qc2 = std::vector<unsigned char>(kGridValues);
  std::vector<float> lat = std::vector<float>(721), lon = std::vector<float>(1441);
  int32_t dims[2] = {0, 0};
};

// The arrays are allocated on the first call and kept until the program ends, so 72 climatology
// reads reuse the same few megabytes. Each read may overwrite what the last one left; take a value
// out before the next read.
Buffers &buffers() {
  static Buffers b;
  return b;
}

// State that links library_reason, which adds lines through keep_warnings, with take_warnings,
// which empties the list.
std::vector<std::string> &warnings() {
  static std::vector<std::string> w;
  return w;
}

// Keeps the warning lines of a successful read (a request would print them
// and go on).
void keep_warnings(const std::string &printed) {
  const std::string lines = indent_lines(printed, "");
  size_t pos = 0;
  while (pos < lines.size()) {
    const size_t nl = lines.find('\n', pos);
    const std::string line = lines.substr(pos, nl - pos);
    pos = nl + 1;
    if (line.find("WARNING") == std::string::npos) continue;
    // The same warning can come from many reads of one file, so a line is kept once, at the place
    // where it first appeared.
    if (std::find(warnings().begin(), warnings().end(), line) == warnings().end())
      warnings().push_back(line);
  }
}

// Runs one library call with ERR_MSG emptied beforehand, so that a text in it
// afterwards is this call's; gives the reason when the call fails.
template <typename Call>
std::optional<std::string> library_reason(Call call) {
  ERR_MSG[0] = '\0';
  int32_t rc = 0;
  const std::string printed = capture_library_output([&] { rc = call(); });
  // Only 0 counts as success. What a successful read printed is searched for warnings; what a
  // failed read printed becomes part of its reason instead.
  if (rc == 0) {
    keep_warnings(printed);
    return std::nullopt;
  }
  std::string reason;
  if (ERR_MSG[0] != '\0') reason = ERR_MSG;
  const std::string lines = indent_lines(printed, "");
  // ERR_MSG comes first and the printed lines follow on a new line. The last character, the final
  // newline, is cut off so that reasons can be compared and joined.
  if (!lines.empty()) reason += (reason.empty() ? "" : "\n") + lines.substr(0, lines.size() - 1);
  // A failure must never come back as an empty text, since callers show the string as the
  // explanation.
  if (reason.empty()) reason = "the read failed without a reason of its own";
  return reason;
}

const char *const kMonths[12] = {"January",   "February", "March",    "April",
                                 "May",       "June",     "July",     "August",
                                 "September", "October",  "November", "December"};

}  // namespace

// Swapping with an empty list hands over the lines and clears the store in one step, so warnings
// of one file are not reported again for the next.
std::vector<std::string> take_warnings() {
  std::vector<std::string> w;
  w.swap(warnings());
  return w;
}

std::optional<std::string> geometry_problem(const std::string &path,
                                            const std::vector<int32_t> &dims) {
  // These limits are the sizes of b.lat and b.lon. They have to be checked before rdlatlon writes
  // dims[0] latitudes and dims[1] longitudes there.
  if (dims.size() != 2 || dims[0] < 1 || dims[1] < 1 || dims[0] > 721 || dims[1] > 1441)
    return std::nullopt;  // the library's reads say what is wrong
  Buffers &b = buffers();
  int32_t sdfid = -1, fid = -1, rc = -1;
  const int32_t d[2] = {dims[0], dims[1]};
  // The captured output is dropped: rc starts at -1 and stays there when openHDF fails, so a file
  // that cannot be opened leaves this function without a geometry problem.
  capture_library_output([&] {
    if (openHDF(path.c_str(), &sdfid, &fid) < 0) return;
    rc = rdlatlon(sdfid, d, b.lat.data(), b.lon.data());
    closeHDF(sdfid, fid);
  });
  if (rc < 0) return std::nullopt;
  // The coordinates as the library computes them: row 0 northernmost (a
  // south-to-north order is the library's to take or refuse), columns from
  // west to east.
  auto check = [](const float *v, int32_t n, bool west_east, const char *step, const char *sw,
                  const char *what) -> std::optional<std::string> {
    const std::string head = std::string("the grid cannot be placed: the ") + what + "s that \"" +
                             step + "\" and \"" + sw + "\" give ";
    // This test comes before the one on order because every comparison with NaN is false: a NaN
    // would otherwise be reported as a wrong order rather than as a value that is not finite.
    for (int32_t k = 0; k < n; ++k)
      if (!std::isfinite(v[k])) return head + "are not finite numbers";
    // Both flags start true and each neighbouring pair can only clear them. 90, 89, 88 leaves down
    // set; 90, 90, 89 clears both, because equal neighbours are not strictly ordered. A single
    // value has no pair and passes either way.
    bool up = true, down = true;
    for (int32_t k = 1; k < n; ++k) {
      up = up && v[k] > v[k - 1];
      down = down && v[k] < v[k - 1];
    }
    // Longitudes have to increase, while latitudes may run in either direction as long as they
    // never turn or repeat.
    if (west_east ? up : (down || up)) return std::nullopt;
    char first[96];
    std::snprintf(first, sizeof first, " (%.9g, %.9g, ...)", v[0], n > 1 ? v[1] : v[0]);
    return head + "are not strictly " +
           (west_east ? "increasing from the first column" : "decreasing from row 0") + first;
  };
  // Latitudes are tested first, and a problem there is returned without looking at the longitudes.
  if (auto p =
          check(b.lat.data(), dims[0], false, "Latitude Step", "SW Point Latitude", "latitude"))
    return p;
  return check(b.lon.data(), dims[1], true, "Longitude Step", "SW Point Longitude", "longitude");
}

// Reasons are grouped by their exact text: if March z_wind and April z_wind fail with the same
// words, the list holds one Problem with two entries in where. A new reason goes to the end, so
// problems stay in the order they were first met.
void add_problem(std::vector<Problem> &problems, const std::string &reason,
                 const std::string &where) {
  for (Problem &p : problems) {
    if (p.reason == reason) {
      p.where.push_back(where);
      return;
    }
  }
  problems.push_back({reason, {where}});
}

// Tries all 12 months with parameters 0 to 5, which makes 72 separate reads. A failed read does
// not stop the loop, so the result shows whether one field, one month or the whole file is
// affected.
std::vector<Problem> check_climatology(const std::string &path) {
  std::vector<Problem> problems;
  Buffers &b = buffers();
  for (int16_t month = 1; month <= 12; ++month) {
    for (int16_t parm = 0; parm < 6; ++parm) {
      if (auto why = library_reason([&] {
            return read_climatology(path.c_str(), parm, month, b.dims, b.lat.data(), b.lon.data(),
                                    b.data1.data());
          }))
        add_problem(problems, *why, std::string(kMonths[month - 1]) + " " + parameter_name(parm));
    }
  }
  return problems;
}

// The caller must look at ok before using the two dates: on failure the reason goes into problems
// and ok stays false.
Period check_period(const std::string &path, std::vector<Problem> &problems,
                    const std::string &where) {
  Period p;
  if (auto why = library_reason([&] { return anc_get_time(path.c_str(), &p.start_jd, &p.end_jd); }))
    add_problem(problems, *why, where);
  else
    p.ok = true;
  return p;
}

std::vector<Problem> check_near_real_time(const std::string &path, const std::vector<int> &parms,
                                          const std::string &correction) {
  std::vector<Problem> problems;
  Buffers &b = buffers();
  for (int parm : parms) {
    if (auto why = library_reason([&] {
          // The same path fills both file arguments, so the outcome depends on this file and the
          // correction file alone, not on a neighbouring period.
          return read_NRT(path.c_str(), path.c_str(), correction.c_str(),
                          static_cast<int16_t>(parm), 1, b.dims, b.lat.data(), b.lon.data(),
                          b.data1.data(), b.data2.data(), b.qc1.data(), b.qc2.data());
        }))
      add_problem(problems, *why, parameter_name(static_cast<int16_t>(parm)));
  }
  return problems;
}

std::vector<Problem> check_correction(const std::string &path,
                                      const std::vector<CorrectionDate> &dates) {
  std::vector<Problem> problems;
  // A field of one column per 5-degree band; nothing in it is bad.
  int16_t field[36] = {};
  unsigned char qc[36] = {};
  // 36 rows of 5 degrees cover the 180 degrees from pole to pole, and one column is enough to make
  // corr_oz look up every band.
  const int32_t dims[2] = {36, 1};
  for (const CorrectionDate &d : dates) {
    if (auto why = library_reason(
            [&] { return corr_oz(path.c_str(), field, qc, dims, d.year, d.day, d.instrument); }))
      add_problem(problems, *why, d.label);
  }
  return problems;
}

}  // namespace tool::info

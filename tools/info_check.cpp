// What the library says when it reads a file as a request would: its ERR_MSG
// text and the lines it prints.
#include <cstring>
#include <vector>

#include "common.hpp"
#include "info.hpp"
#include "metoz.h"

namespace tool::info {

namespace {

// Room of the library's largest grid, coordinates and QC arrays.
constexpr size_t kGridValues = 721 * 1441;

struct Buffers {
  std::vector<float> data1 = std::vector<float>(kGridValues), data2 = std::vector<float>(kGridValues);
  std::vector<unsigned char> qc1 = std::vector<unsigned char>(kGridValues),
                             qc2 = std::vector<unsigned char>(kGridValues);
  std::vector<float> lat = std::vector<float>(721), lon = std::vector<float>(1441);
  int32_t dims[2] = {0, 0};
};

Buffers &buffers() {
  static Buffers b;
  return b;
}

// Runs one library call with ERR_MSG emptied beforehand, so that a text in it
// afterwards is this call's; gives the reason when the call fails.
template <typename Call>
std::optional<std::string> library_reason(Call call) {
  ERR_MSG[0] = '\0';
  int32_t rc = 0;
  const std::string printed = capture_library_output([&] { rc = call(); });
  if (rc == 0) return std::nullopt;
  std::string reason;
  if (ERR_MSG[0] != '\0') reason = ERR_MSG;
  const std::string lines = indent_lines(printed, "");
  if (!lines.empty()) reason += (reason.empty() ? "" : "\n") + lines.substr(0, lines.size() - 1);
  if (reason.empty()) reason = "the read failed without a reason of its own";
  return reason;
}

const char *const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};

}  // namespace

void add_problem(std::vector<Problem> &problems, const std::string &reason, const std::string &where) {
  for (Problem &p : problems) {
    if (p.reason == reason) {
      p.where.push_back(where);
      return;
    }
  }
  problems.push_back({reason, {where}});
}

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
          return read_NRT(path.c_str(), path.c_str(), correction.c_str(), static_cast<int16_t>(parm),
                          1, b.dims, b.lat.data(), b.lon.data(), b.data1.data(), b.data2.data(),
                          b.qc1.data(), b.qc2.data());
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
  const int32_t dims[2] = {36, 1};
  for (const CorrectionDate &d : dates) {
    if (auto why = library_reason(
            [&] { return corr_oz(path.c_str(), field, qc, dims, d.year, d.day, d.instrument); }))
      add_problem(problems, *why, d.label);
  }
  return problems;
}

}  // namespace tool::info

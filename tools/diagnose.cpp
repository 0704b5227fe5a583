// The tool's own words beside the library's reasons.
#include "diagnose.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "console.hpp"
#include "info.hpp"
#include "metoz.h"
#include "time.hpp"

namespace tool {

namespace {

// Returns null for regular files and directories as well as unknown types, so a null result does
// not mean the file can be read; file_problem tests those cases itself.
const char *special_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return nullptr;
}

// Codes that mean the path leads to no file read as "missing", the others as "not readable".
// EACCES can come from stat too, when a folder on the way may not be searched.
std::string errno_text(int e) {
  switch (e) {
    case ENOENT:
      return "missing (no such file or directory)";
    case ENOTDIR:
      return "missing (a part of its path is not a directory)";
    case EACCES:
      return "not readable (permission denied)";
    case EPERM:
      return "not readable (operation not permitted)";
    case ENAMETOOLONG:
      return "missing (its name is too long for the system)";
    case ELOOP:
      return "missing (too many symbolic links)";
    default:
      return std::string("not readable (") + std::strerror(e) + ")";
  }
}

}  // namespace

std::string file_problem(const std::string &path) {
  struct stat st {};
  // stat follows symbolic links, so a link is judged by its target. The type is settled before
  // open because opening a FIFO for reading would wait for a writer.
  if (stat(path.c_str(), &st) != 0) return errno_text(errno);
  if (S_ISDIR(st.st_mode)) return "a directory, not a file";
  if (const char *kind = special_kind(st.st_mode))
    return std::string("not a regular file (") + kind + ")";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY);
  if (fd < 0) return errno_text(errno);
  close(fd);
  return "";
}

bool is_special_file(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && special_kind(st.st_mode) != nullptr;
}

std::string format_julian(double jd) {
  // The library's calendar: 1 January 1901 00:00 is Julian day 2415385.5 and
  // every year divisible by 4 is a leap year up to 2099.
  if (!std::isfinite(jd)) return "?";
  // Rounding to whole milliseconds before the split into days lets a value just short of midnight
  // carry into the next day. For example, 2415386.75 is 1.25 days after the epoch, 108000000 ms:
  // one whole day and 21600000 ms, giving 1901-01-02T06:00:00.000Z.
  const double ms_total = std::round((jd - 2415385.5) * 86400000.0);
  // Bounds the cast and the year loop below; a value outside is shown as the plain number.
  if (ms_total < 0 || ms_total > 200.0 * 366 * 86400000.0)
    return "Julian day " + std::to_string(jd);
  int64_t ms = static_cast<int64_t>(ms_total);
  int64_t days = ms / 86400000;
  ms %= 86400000;
  int year = 1901;
  for (;;) {
    const int length = year % 4 == 0 ? 366 : 365;
    if (days < length) break;
    days -= length;
    ++year;
  }
  // days counts from 0 within the year, while format_instant takes 1 for 1 January.
  return format_instant(year, static_cast<int>(days) + 1, static_cast<int32_t>(ms));
}

FileKind file_kind(const std::string &path) {
  unsigned char m[4] = {};
  {
    // O_NONBLOCK keeps the open from waiting if the path is a FIFO after all.
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return FileKind::Other;
    const ssize_t n = read(fd, m, sizeof m);
    close(fd);
    if (n != static_cast<ssize_t>(sizeof m)) return FileKind::Other;
  }
  // Classic netCDF files begin with "CDF" and a version byte, which is not checked; netCDF-4 files
  // carry the HDF5 signature. Only group names separate a correction file from time steps.
  if ((m[0] == 'C' && m[1] == 'D' && m[2] == 'F') ||
      (m[0] == 0x89 && m[1] == 'H' && m[2] == 'D' && m[3] == 'F')) {
    for (const info::NcGroup &g : info::read_netcdf(path).groups) {
      if (g.name == "N7TOMS" || g.name == "EPTOMS" || g.name == "AURAOMI")
        return FileKind::Correction;
    }
    return FileKind::Steps;
  }
  if (m[0] == 'G' && m[1] == 'R' && m[2] == 'I' && m[3] == 'B') return FileKind::Steps;
  if (!(m[0] == 0x0e && m[1] == 0x03 && m[2] == 0x13 && m[3] == 0x01)) return FileKind::Other;
  const info::Hdf4File f = info::read_hdf4(path);
  return info::classify(f) == info::Hdf4Kind::Climatology    ? FileKind::Climatology
         : info::classify(f) == info::Hdf4Kind::NearRealTime ? FileKind::NearRealTime
                                                             : FileKind::Other;
}

bool file_period(const std::string &path, double *start, double *end) {
  // Stays -1 unless the call sets it. The captured text is dropped, so a failed probe prints
  // nothing.
  int32_t rc = -1;
  capture_library_output([&] { rc = anc_get_time(path.c_str(), start, end); });
  return rc == 0;
}

namespace {

// "    file 2: 2024-03-15T06:00:00.000Z  NAME": a file's period in the notes.
std::string period_line(size_t k, double start, double end, const std::string &name) {
  // k counts from 0 and is shown from 1; equal start and end print as one instant.
  return "    file " + std::to_string(k + 1) + ": " + format_julian(start) +
         (end != start ? " to " + format_julian(end) : std::string()) + "  " + name + "\n";
}

// The system's reason for each file that cannot be read; all_readable tells
// whether there was none.
std::string file_notes(const std::vector<std::string> &files, const std::string &correction,
                       bool *all_readable) {
  std::string out;
  // The correction file, if given, is checked last, after the ancillary files.
  std::vector<std::string> names = files;
  if (!correction.empty()) names.push_back(correction);
  *all_readable = true;
  for (const std::string &f : names) {
    const std::string why = file_problem(f);
    if (why.empty()) continue;
    *all_readable = false;
    out += "  " + f + ": " + why + "\n";
  }
  return out;
}

const char *const kCorrectionAmongFiles =
    " is a netCDF file; an ozone correction file goes with --correction\n";

}  // namespace

std::string explain_refusal(const std::vector<std::string> &files, const std::string &correction,
                            bool time_refused) {
  bool all_readable = true;
  std::string out = file_notes(files, correction, &all_readable);
  // The later steps open and parse the files, so they run only once every file has passed
  // file_problem.
  if (!all_readable) return out;
  for (const std::string &f : files)
    if (file_kind(f) == FileKind::Correction) out += "  " + f + kCorrectionAmongFiles;
  if (!time_refused) return out;
  for (size_t k = 0; k < files.size(); ++k) {
    double s = 0, e = 0;
    // A file without a readable period is skipped but keeps its number: if the second of three
    // fails, the lines say file 1 and file 3.
    if (file_period(files[k], &s, &e)) out += period_line(k, s, e, files[k]);
  }
  return out;
}

}  // namespace tool

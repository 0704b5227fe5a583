// corr_oz: instrument-, latitude- and month-dependent offsets added to an
// ozone field, from the netCDF-4 correction file.  This file is the library's
// only netCDF translation unit.
#include <netcdf.h>

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/calendar.hpp"
#include "common/conversions.hpp"
#include "common/heap_check.hpp"
#include "common/limits.hpp"
#include "common/names.hpp"
#include "common/opened_file.hpp"
#include "common/report.hpp"
#include "metoz.h"
#include "sources/cf/netcdf_file.hpp"
#include "sources/ozone_correction/correction.hpp"

namespace {

using metoz::kHdfRoutines;
using metoz::kQcBad;
constexpr int kBands = 36;
const auto &kGroups = metoz::names::kInstruments;
const char *const kExtrapGroup = metoz::names::kExtrapolatedGroup;
constexpr metoz::Routine kRoutine("corr_oz");

// A failure of corr_oz prints its line as it always did, and leaves the same
// text in ERR_MSG ("corr_oz: <text>"), so that the request's error line gives
// this reason and not an earlier one: metoz::reader_failure.

// netCDF answers that describe the file itself (a group or variable that is
// not there, values of another type or out of range): a copy of the file may
// remember them.  Any other failure (memory, input/output, the HDF5 layer)
// may be the machine's, and a copy that met one is never kept.
bool answer_of_the_file(int status) {
  switch (status) {
    case NC_NOERR:
    case NC_ENOGRP:
    case NC_ENOTVAR:
    case NC_ENOTATT:
    case NC_EBADDIM:
    case NC_EBADTYPE:
    case NC_ERANGE:
    case NC_ECHAR:
      return true;
    default:
      return false;
  }
}

// The first failure of a copy that says nothing about the file.
struct Copying {
  int cut_short = NC_NOERR;
  bool ok(int status) {
    if (status == NC_NOERR) return true;
    if (!answer_of_the_file(status) && cut_short == NC_NOERR) cut_short = status;
    return false;
  }
};

// A variable that must hold exactly two 16-bit values, in whatever shape.
bool read_pair(int group, const char *name, std::array<short, 2> *pair, Copying &c) {
  int var = 0, ndims = 0;
  if (!c.ok(nc_inq_varid(group, name, &var))) return false;
  if (!c.ok(nc_inq_varndims(group, var, &ndims)) || ndims < 1 || ndims > NC_MAX_VAR_DIMS)
    return false;
  int dim_ids[NC_MAX_VAR_DIMS] = {};
  if (!c.ok(nc_inq_vardimid(group, var, dim_ids))) return false;
  size_t values = 1;
  for (int d = 0; d < ndims; ++d) {
    size_t len = 0;
    if (!c.ok(nc_inq_dimlen(group, dim_ids[d], &len))) return false;
    values *= len;
    if (values > 2) return false;
  }
  if (values != 2) return false;
  return c.ok(nc_get_var_short(group, var, pair->data()));
}

// The 36 x 2 block of band offsets at month columns idx and idx + 1, from a
// correction array of exactly 36 bands and at least idx + 2 month columns.
bool read_block(int group, int idx, std::array<float, kBands * 2> *corr) {
  int var = 0, ndims = 0;
  if (nc_inq_varid(group, "correction_array", &var) != NC_NOERR) return false;
  if (nc_inq_varndims(group, var, &ndims) != NC_NOERR || ndims != 2) return false;
  int dim_ids[2] = {0, 0};
  size_t bands = 0, months = 0;
  if (nc_inq_vardimid(group, var, dim_ids) != NC_NOERR) return false;
  if (nc_inq_dimlen(group, dim_ids[0], &bands) != NC_NOERR) return false;
  if (nc_inq_dimlen(group, dim_ids[1], &months) != NC_NOERR) return false;
  if (bands != kBands || idx < 0 || static_cast<size_t>(idx) + 2 > months) return false;
  const size_t start[2] = {0, static_cast<size_t>(idx)};
  const size_t count[2] = {kBands, 2};
  return nc_get_vars_float(group, var, start, count, nullptr, corr->data()) == NC_NOERR;
}

// What a correction file holds, read once and kept while the file stays as
// it is: the netCDF library keeps some 1.8 KB for every file it opens until
// the process ends, and a job names the same correction file at every ozone
// read.  The copy answers every question of corr_oz as the file would.
struct GroupCopy {
  bool present = false;
  bool start_ok = false, end_ok = false;
  std::array<short, 2> start_time{}, end_time{};
  // The whole correction array when it could be read at once (36 bands by
  // at most kMaxMonths months); otherwise each block is read from the file.
  bool copied = false;
  std::size_t months = 0;
  std::vector<float> values;
};

constexpr std::size_t kMaxMonths = 12 * 1000;
const auto &kAllGroups = metoz::names::kCorrectionGroups;

}  // namespace

struct metoz::ozone::CorrectionCopy::Kept {
  std::string name;
  struct stat st {};
  std::array<GroupCopy, 4> groups;
  // The last file that could not be opened or read as netCDF, until a
  // file is copied.
  std::string unopened;
  const GroupCopy *group(const char *group_name) const {
    for (std::size_t g = 0; g < kAllGroups.size(); ++g) {
      if (std::strcmp(kAllGroups[g], group_name) == 0) {
        return groups[g].present ? &groups[g] : nullptr;
      }
    }
    return nullptr;
  }
};

metoz::ozone::CorrectionCopy::CorrectionCopy() : kept_(std::make_unique<Kept>()) {}
metoz::ozone::CorrectionCopy::~CorrectionCopy() = default;

namespace {

using FileCopy = metoz::ozone::CorrectionCopy::Kept;

bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

GroupCopy copy_group(int file, const char *name, Copying &c) {
  GroupCopy g;
  int group = 0;
  if (!c.ok(nc_inq_grp_ncid(file, name, &group))) return g;
  g.present = true;
  g.start_ok = read_pair(group, "start_time", &g.start_time, c);
  g.end_ok = read_pair(group, "end_time", &g.end_time, c);
  int var = 0, ndims = 0;
  int dim_ids[2] = {0, 0};
  size_t bands = 0, months = 0;
  if (c.ok(nc_inq_varid(group, "correction_array", &var)) &&
      c.ok(nc_inq_varndims(group, var, &ndims)) && ndims == 2 &&
      c.ok(nc_inq_vardimid(group, var, dim_ids)) &&
      c.ok(nc_inq_dimlen(group, dim_ids[0], &bands)) &&
      c.ok(nc_inq_dimlen(group, dim_ids[1], &months)) && bands == kBands && months <= kMaxMonths) {
    g.values.resize(kBands * months);
    g.months = months;
    g.copied = months == 0 || c.ok(nc_get_var_float(group, var, g.values.data()));
    if (!g.copied) g.values.clear();
  }
  return g;
}

// The copy of the file, read if it is not the one kept.  Null when the file
// cannot be opened, or when the copy was cut short by a failure that may be
// the machine's (*cut_short then holds its netCDF status); nothing is kept
// then, so the next call reads the file again.
const FileCopy *correction_copy(FileCopy *kept, const char *cor_file, int *cut_short) {
  *cut_short = NC_NOERR;
  struct stat st {};
  const bool known = ::stat(cor_file, &st) == 0;
  if (known && kept->name == cor_file && same_file(kept->st, st)) return kept;
  // Opened once and checked through its descriptor: a FIFO or a device never
  // reaches netCDF (which would wait on it), and netCDF reads the very file
  // that was identified.
  kept->unopened = cor_file;
  metoz::OpenedFile opened(cor_file);
  if (!opened.regular()) return nullptr;
  st = opened.status();
  // A damaged global heap would crash or hang HDF5 beneath netCDF-C.
  if (!metoz::global_heap_problem(opened.fd()).empty()) return nullptr;
  metoz::formats::NetcdfFile file;
  if (file.open(opened.library_name()) != NC_NOERR) return nullptr;
  Copying copying;
  try {
    FileCopy fresh;
    fresh.name = cor_file;
    fresh.st = st;
    for (std::size_t g = 0; g < kAllGroups.size() && copying.cut_short == NC_NOERR; ++g)
      fresh.groups[g] = copy_group(file.id(), kAllGroups[g], copying);
    if (copying.cut_short != NC_NOERR) {
      *cut_short = copying.cut_short;
      return nullptr;
    }
    *kept = std::move(fresh);
    kept->unopened.clear();
  } catch (const std::bad_alloc &) {
    *cut_short = NC_ENOMEM;
    return nullptr;
  }
  if (!known) kept->name.clear();  // a file that cannot be identified is read every time
  return kept;
}

// The block at idx from the copy, or from the file when the copy holds no
// whole array.
bool copied_block(const char *cor_file, const char *group_name, const GroupCopy &g, int idx,
                  std::array<float, kBands * 2> *corr) {
  if (!g.copied) {
    metoz::OpenedFile opened(cor_file);
    if (!opened.regular() || !metoz::global_heap_problem(opened.fd()).empty()) return false;
    metoz::formats::NetcdfFile file;
    int group = 0;
    if (file.open(opened.library_name()) != NC_NOERR) return false;
    return nc_inq_grp_ncid(file.id(), group_name, &group) == NC_NOERR &&
           read_block(group, idx, corr);
  }
  if (idx < 0 || static_cast<std::size_t>(idx) + 2 > g.months) return false;
  for (int b = 0; b < kBands; ++b) {
    for (int t = 0; t < 2; ++t) {
      (*corr)[static_cast<std::size_t>(b * 2 + t)] =
          g.values[static_cast<std::size_t>(b) * g.months + static_cast<std::size_t>(idx + t)];
    }
  }
  return true;
}

}  // namespace

namespace metoz::ozone {

bool could_not_open(const CorrectionCopy &copy, const char *cor_file) {
  return cor_file != nullptr && copy.kept().unopened == cor_file;
}

int32_t correct(CorrectionCopy &kept, const char *cor_file, int16_t *data, const unsigned char *qc,
                const int32_t *dims, int16_t year, int16_t day, int32_t instrument) {
  if (cor_file == nullptr) cor_file = "";
  if (instrument < 0 || instrument > 2) {
    return metoz::reader_failure(kHdfRoutines, kRoutine, __LINE__,
                                 "Unknown ozone instrument index %d for correction file: %s",
                                 instrument, cor_file);
  }
  const char *group_name = kGroups[static_cast<std::size_t>(instrument)];
  int cut_short = NC_NOERR;
  const FileCopy *copy = correction_copy(&kept.kept(), cor_file, &cut_short);
  if (copy == nullptr && cut_short != NC_NOERR) {
    return metoz::reader_failure(kHdfRoutines, kRoutine, __LINE__,
                                 "Unable to read ozone correction file: %s (%s)", cor_file,
                                 nc_strerror(cut_short));
  }
  if (copy == nullptr)
    return metoz::reader_failure(kHdfRoutines, kRoutine, __LINE__,
                                 "Unable to open ozone correction file: %s", cor_file);
  const GroupCopy *group = copy->group(group_name);
  if (group == nullptr) {
    return metoz::reader_failure(kHdfRoutines, kRoutine, __LINE__,
                                 "Unable to set group: %s for ozone correction file: %s",
                                 group_name, cor_file);
  }
  metoz::reader_info(kHdfRoutines, __LINE__, "Correcting ozone using file:");
  metoz::reader_more("          %s\n", cor_file);
  metoz::reader_more("          ozone inst: %s\n", group_name);

  if (!group->start_ok) {
    return metoz::reader_failure(kHdfRoutines, kRoutine, __LINE__,
                                 "Unable to read 'start_time' from correction file: %s", cor_file);
  }
  if (!group->end_ok) {
    return metoz::reader_failure(kHdfRoutines, kRoutine, __LINE__,
                                 "Unable to read 'end_time' from correction file: %s", cor_file);
  }
  const int sy = group->start_time[0], sm = group->start_time[1];
  const int ey = group->end_time[0], em = group->end_time[1];

  // Each month's value sits at day 15 of the month; every month counts 30 days.
  const metoz::MonthOfDay month = metoz::month_of_day(day, year);
  const int16_t m = month.month;
  const int16_t d = static_cast<int16_t>(day - month.days_before);
  int mf = 0, yf = 0;
  float wf = 0.0f, ws = 0.0f;
  if (d >= 16) {
    mf = m;
    yf = year;
    wf = static_cast<float>((45.0 - d) / 30.0);
    ws = static_cast<float>((d - 15.0) / 30.0);
  } else {
    mf = m == 1 ? 12 : m - 1;
    yf = m == 1 ? year - 1 : year;
    wf = static_cast<float>((15.0 - d) / 30.0);
    ws = static_cast<float>((d + 15.0) / 30.0);
  }

  int idx = 12 * (yf - sy) + (mf - sm);
  const int n = 12 * (ey - sy) + (em - sm) + 1;
  if (idx < 0) {
    idx = 0;
    wf = 1.0f;
    ws = 0.0f;
  } else if (idx >= n - 1) {
    if (instrument == 2) {
      group_name = kExtrapGroup;
      group = copy->group(kExtrapGroup);
      if (group == nullptr) {
        return metoz::reader_failure(kHdfRoutines, kRoutine, __LINE__,
                                     "Unable to set group: %s for ozone correction file: %s",
                                     kExtrapGroup, cor_file);
      }
      metoz::reader_info(kHdfRoutines, __LINE__, "Extrapolated ozone correction used, name: %s",
                         kExtrapGroup);
      idx = mf - 1;
    } else {
      idx = n - 2;
      wf = 0.0f;
      ws = 1.0f;
    }
  }

  std::array<float, kBands * 2> corr{};
  if (!copied_block(cor_file, group_name, *group, idx, &corr)) {
    return metoz::reader_failure(kHdfRoutines, kRoutine, __LINE__,
                                 "Unable to read 'correction_array' from correction file: %s",
                                 cor_file);
  }

  // Rows are equally spaced over the globe, row 0 northernmost, each at the
  // centre of its strip.
  const int32_t nlat = dims[0];
  const int32_t nlon = dims[1];
  if (nlat <= 0) return 0;
  const float step = static_cast<float>(-180.0 / nlat);
  const float lat0 = static_cast<float>(step * 0.5 + 90.0);
  for (int32_t r = 0; r < nlat; ++r) {
    const float lat = static_cast<float>(r) * step + lat0;
    const float y = static_cast<float>((lat + 87.5) / 5.0);
    const int b = static_cast<int>(y + 1.0f) - 1;
    int b0 = 0, b1 = 0;
    float w0 = 0.0f, w1 = 0.0f;
    if (b < 0) {
      b0 = 0, b1 = 1, w0 = 1.0f, w1 = 0.0f;
    } else if (b > 34) {
      b0 = 34, b1 = 35, w0 = 0.0f, w1 = 1.0f;
    } else {
      b0 = b, b1 = b + 1;
      w0 = static_cast<float>(b + 1) - y;
      w1 = y - static_cast<float>(b);
    }
    float v[2];
    for (int t = 0; t < 2; ++t) v[t] = corr[b0 * 2 + t] * w0 + corr[b1 * 2 + t] * w1;
    const float c = ws * v[1] + wf * v[0];
    const double shift = static_cast<double>(c) + 0.5;
    for (int32_t i = 0; i < nlon; ++i) {
      const std::size_t at = static_cast<std::size_t>(r) * static_cast<std::size_t>(nlon) + i;
      if (qc[at] == kQcBad) continue;
      const double corrected = static_cast<double>(data[at]) + shift;
      // Truncated toward zero and stored in 16 bits.
      data[at] = metoz::trunc_to_i16_bits(corrected);
    }
  }
  return 0;
}

}  // namespace metoz::ozone

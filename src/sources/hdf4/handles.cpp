// openHDF and closeHDF, the record of open files and the guards of data-set
// and Vgroup access.
#include "sources/hdf4/handles.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "mfhdf.h"

#include "common/conversions.hpp"
#include "common/err_msg.hpp"
#include "common/limits.hpp"
#include "common/report.hpp"
#include "common/report_line.hpp"
#include "metoz.h"
#include "sources/hdf4/failed_opens.hpp"
#include "sources/hdf4/structure_check.hpp"

namespace metoz::hdf {
namespace {
constexpr Routine kOpenHdf("openHDF");
}  // namespace

SdsAccess::~SdsAccess() { end(); }

void SdsAccess::end() {
  if (id >= 0) SDendaccess(id);
  id = -1;
}

VgroupAccess::~VgroupAccess() {
  if (id >= 0) Vdetach(id);
}

namespace {

// Whether HDF4 still knows a handle of the record (a file may be closed
// other than by close_file).
bool still_open(const FileAccess::OpenRecord &r) {
  char *name = nullptr;
  intn access = 0, attached = 0;
  if (Hfidinquire(r.fid, &name, &access, &attached) != FAIL) return true;
  int32_t datasets = 0, attributes = 0;
  return SDfileinfo(r.sdfid, &datasets, &attributes) != FAIL;
}

}  // namespace

void FileAccess::record_open(int32_t sdfid, int32_t fid, const char *name) {
  std::erase_if(open, [](const OpenRecord &r) { return !still_open(r); });
  open.push_back({sdfid, fid, name});
}

void FileAccess::record_close(int32_t sdfid, int32_t fid) {
  std::erase_if(open, [&](const OpenRecord &r) { return r.sdfid == sdfid || r.fid == fid; });
}

const char *FileAccess::open_file_name(int32_t sdfid) const {
  for (const OpenRecord &r : open) {
    if (r.sdfid == sdfid) return r.name.c_str();
  }
  return nullptr;
}

int32_t open_file(FileAccess &files, const char *file_name, int32_t *sdfid_out, int32_t *fid_out) {
  auto cannot_open = [file_name](const char *step) {
    kOpenHdf.fail("Cannot open file -- %s failed on %s", step, file_name);
    return -1;
  };
  try {
    // The file is opened once: the check reads it through its descriptor, and
    // HDF4 opens the descriptor by a name of its own that HDF4 has never seen
    // (see opened_file.hpp), so that a file put in the place of the name
    // after the check never reaches HDF4.  The descriptor is held until HDF4
    // has opened the file.
    metoz::OpenedFile file(file_name);
    char why[200];
    switch (check_file(file, why, sizeof why)) {
      case FileCheck::kDamaged:
        kOpenHdf.fail("Cannot open file -- %s is truncated or damaged: %s", file_name, why);
        return -1;
      // Files that no HDF4 open could accept get the text that the failing
      // step of the open gave them.
      case FileCheck::kUnreadable:
      case FileCheck::kNotHdf4:
        return cannot_open("SDstart");
      case FileCheck::kNetcdf:
        return cannot_open("Hopen");
      case FileCheck::kIntact:
        break;
    }
    // An intact file that HDF4 could not open is not handed to it again until
    // it changes (see file_check.hpp).
    const struct stat &st = file.status();
    if (const char *step = files.failed.known(st)) return cannot_open(step);
    const char *hdf4_name = file.library_name();
    errno = 0;
    const int32_t sdfid = SDstart(hdf4_name, DFACC_READ);
    if (sdfid < 0) {
      if (!machine_failure(file, errno)) files.failed.remember(st, "SDstart");
      return cannot_open("SDstart");
    }
    errno = 0;
    const int32_t fid = Hopen(hdf4_name, 0, 1);
    if (fid < 0) {
      const int saved = errno;
      // No handle reaches the caller, so the scientific-data access ends here.
      SDend(sdfid);
      if (!machine_failure(file, saved)) files.failed.remember(st, "Hopen");
      return cannot_open("Hopen");
    }
    Vinitialize(fid);
    try {
      files.record_open(sdfid, fid, file_name);
    } catch (...) {
      Vfinish(fid);
      SDend(sdfid);
      Hclose(fid);
      throw;
    }
    *sdfid_out = sdfid;
    *fid_out = fid;
    return 0;
  } catch (const std::bad_alloc &) {
    // The machine, not the file: nothing is remembered.
    kOpenHdf.fail("Cannot open file -- out of memory while checking %s", file_name);
    return -1;
  }
}

int32_t close_file(FileAccess &files, int32_t sdfid, int32_t fid) {
  files.record_close(sdfid, fid);
  if (Vfinish(fid) < 0) metoz::report_perror("closing V file");
  if (SDend(sdfid) < 0) metoz::report_perror("closing SDS");
  const int32_t result = Hclose(fid);
  if (result < 0) metoz::report_perror("closing H file");
  return result;
}

Hdf4File::~Hdf4File() {
  if (open_) close_file(files_, sdfid_, fid_);
}

int32_t Hdf4File::open(const char *name) {
  if (open_) close();
  if (open_file(files_, name, &sdfid_, &fid_) < 0) return -1;
  open_ = true;
  return 0;
}

int32_t Hdf4File::close() {
  if (!open_) return 0;
  open_ = false;
  return close_file(files_, sdfid_, fid_);
}

}  // namespace metoz::hdf

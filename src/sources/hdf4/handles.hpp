// HDF4 access shared by the readers: opening and closing a file (and the
// handle that closes it), and guards that end a data set or Vgroup access
// inside one read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/report.hpp"
#include "sources/hdf4/failed_opens.hpp"

namespace metoz::hdf {

// What the opening of files keeps between calls: the files that open_file
// opened and close_file has not yet closed, by the caller's names (so that a
// message can name the file of a handle), and the files that HDF4 could not
// open (see file_check.hpp).
struct FileAccess {
  struct OpenRecord {
    int32_t sdfid, fid;
    std::string name;  // the caller's name
  };
  std::vector<OpenRecord> open;
  FailedOpens failed;

  // record_open may throw std::bad_alloc.
  void record_open(int32_t sdfid, int32_t fid, const char *name);
  void record_close(int32_t sdfid, int32_t fid);
  // The caller's name of the file open as sdfid, or null when open_file did
  // not open it.
  const char *open_file_name(int32_t sdfid) const;
};

// openHDF: checks the file, opens its scientific-data and H interfaces and
// starts the V interface.  Returns -1 with an ERR_MSG text.
int32_t open_file(FileAccess &files, const char *file_name, int32_t *sdfid, int32_t *fid);

// closeHDF: ends the three interfaces; a failing step prints its perror line.
// Returns the result of the last step.
int32_t close_file(FileAccess &files, int32_t sdfid, int32_t fid);

// A file opened for reading, closed when the object goes (on a failure path:
// the result of that close does not matter).  close() closes it earlier and
// gives the result.
class Hdf4File {
 public:
  explicit Hdf4File(FileAccess &files) : files_(files) {}
  ~Hdf4File();
  Hdf4File(const Hdf4File &) = delete;
  Hdf4File &operator=(const Hdf4File &) = delete;

  int32_t open(const char *name);
  int32_t close();
  int32_t sdfid() const { return sdfid_; }
  int32_t fid() const { return fid_; }

 private:
  FileAccess &files_;
  int32_t sdfid_ = -1;
  int32_t fid_ = -1;
  bool open_ = false;
};

// Ends a selected data set when the read that selected it is over.
struct SdsAccess {
  int32_t id = -1;
  SdsAccess() = default;
  explicit SdsAccess(int32_t sds) : id(sds) {}
  SdsAccess(const SdsAccess &) = delete;
  SdsAccess &operator=(const SdsAccess &) = delete;
  ~SdsAccess();
  void end();
};

// Detaches an attached Vgroup when the read that attached it is over.
struct VgroupAccess {
  int32_t id = -1;
  explicit VgroupAccess(int32_t vgroup) : id(vgroup) {}
  VgroupAccess(const VgroupAccess &) = delete;
  VgroupAccess &operator=(const VgroupAccess &) = delete;
  ~VgroupAccess();
};

}  // namespace metoz::hdf

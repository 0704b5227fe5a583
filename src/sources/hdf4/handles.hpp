// HDF4 access shared by the readers: opening and closing a file (and the
// handle that closes it), the sized attribute reader, the capacity check of a
// data set, the grid geometry, and guards that end a data set or Vgroup
// access inside one read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/report.hpp"
#include "sources/hdf4/file_check.hpp"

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

// rdlatlon: the latitudes (row 0 northernmost) and longitudes of a grid of
// dims[0] x dims[1] values from the geometry attributes of the file; a grid
// that cannot be placed is refused with an ERR_MSG text naming the file, and
// nothing is written.
int32_t place_grid(const FileAccess &files, int32_t sdfid, const int32_t *dims, float *lat,
                   float *lon);

// HDF4 number types that the readers test for.
inline constexpr int32_t kChar8 = 4;
inline constexpr int32_t kFloat32 = 5;
inline constexpr int32_t kInt16 = 22;
inline constexpr int32_t kInt32 = 24;

// Room of the "Data Source" text buffer.
inline constexpr std::size_t kDataSourceRoom = 112;
inline constexpr std::size_t kRoomOfCaller = 0;

// rdancattr with the caller's room in bytes: an attribute whose values need
// more room is refused with an ERR_MSG text and nothing is written.  The
// exported rdancattr cannot know its caller's room and gives kRoomOfCaller:
// at most what the library's own callers size for.
int32_t read_attr(int32_t sdfid, const char *attr_name, void *value, std::size_t room);

// Reads a one-value numeric attribute of any integer or float number type (at
// most eight bytes) and gives its first value as an integer (floats truncated
// toward zero).  Returns the attribute's number type, or -1 with ERR_MSG.
int32_t read_attr_integer(int32_t sdfid, const char *attr_name, int64_t *value);

// Checks that a data set of this shape and number type fits a grid buffer of
// the pool whose elements have elem_size bytes (two dimensions, at most 721 x
// 1441 values).  Writes an ERR_MSG text for routine and returns false if not.
bool fits_grid_buffer(const Routine &routine, const char *sds_name, int32_t rank,
                      const int32_t *dims, int32_t nt, int32_t elem_size);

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

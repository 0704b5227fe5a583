// HDF4 access shared by the readers: the process-wide handle pairs, the sized
// attribute reader, the capacity check of a data set, and guards that end a
// data set or Vgroup access inside one read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace metoz::hdf {

// Handle pair of the first file being read (climatology or first
// near-real-time file) and of the second near-real-time file.
extern int32_t sdfid1, fid1;
extern int32_t sdfid2, fid2;

// The files that openHDF opened and closeHDF has not yet closed, by the
// caller's names.  record_open may throw std::bad_alloc.
void record_open(int32_t sdfid, int32_t fid, const char *name);
void record_close(int32_t sdfid, int32_t fid);
// The caller's name of the file open as sdfid, or null when openHDF did not
// open it.
const char *open_file_name(int32_t sdfid);

// HDF4 number types that the readers test for.
inline constexpr int32_t kChar8 = 4;
inline constexpr int32_t kFloat32 = 5;
inline constexpr int32_t kInt16 = 22;
inline constexpr int32_t kInt32 = 24;

// Room of the "Data Source" text buffer.
inline constexpr std::size_t kDataSourceRoom = 112;

// rdancattr with the caller's room in bytes: an attribute whose values need
// more room is refused with an ERR_MSG text and nothing is written.
int32_t read_attr(int32_t sdfid, const char *attr_name, void *value, std::size_t room);

// Reads a one-value numeric attribute of any integer or float number type (at
// most eight bytes) and gives its first value as an integer (floats truncated
// toward zero).  Returns the attribute's number type, or -1 with ERR_MSG.
int32_t read_attr_integer(int32_t sdfid, const char *attr_name, int64_t *value);

// Checks that a data set of this shape and number type fits a grid buffer of
// the pool whose elements have elem_size bytes (two dimensions, at most 721 x
// 1441 values).  Writes an ERR_MSG text for routine and returns false if not.
bool fits_grid_buffer(const char *routine, const char *sds_name, int32_t rank,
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

// The attributes of an open HDF4 file: the sized attribute reader, the
// integer reader, the capacity check of a data set and the grid geometry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/report.hpp"
#include "sources/hdf4/handles.hpp"

namespace metoz::hdf {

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

}  // namespace metoz::hdf

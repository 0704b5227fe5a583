// A netCDF file (or Zarr store) open for reading, closed when it goes, on
// every path.  Free of netCDF headers; open() and the close call netCDF-C,
// so use it holding the library's lock.
#pragma once

namespace metoz::formats {

class NetcdfFile {
 public:
  NetcdfFile() = default;
  ~NetcdfFile();
  NetcdfFile(const NetcdfFile &) = delete;
  NetcdfFile &operator=(const NetcdfFile &) = delete;

  // Opens `name` (the name netCDF-C is to open) read only, with HDF5's error
  // printing silenced.  Returns netCDF's status: NC_NOERR (0) once open.
  int open(const char *name);
  // The netCDF id, or -1 while not open.
  int id() const { return id_; }

 private:
  int id_ = -1;
};

}  // namespace metoz::formats

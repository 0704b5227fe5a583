// Readers of today's ancillary files: CF-convention netCDF (classic and
// netCDF-4) and GRIB2, alongside the HDF4 files of the older generation.
//
// Three steps, each usable on its own:
//   sniff      the kind of a file, from its first bytes;
//   catalog    for one parameter: the variable or messages that hold it, its
//              grid, its unit and the instants of its time steps;
//   read_step  one time step of a catalogued file, as a grid on the
//              library's layout, in the library's unit, with a QC array.
//
// Free of netCDF, HDF4 and ecCodes headers: any translation unit may include
// it.  Every call into netCDF-C or ecCodes is made under library_lock().
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/file_identity.hpp"
#include "common/grid.hpp"

namespace metoz::formats {

// Every refusal is a metoz::Error (common/error.hpp) whose text names the
// file and what was found: METOZ_ERR_FILE when the file could not be opened
// or read, METOZ_ERR_FORMAT when what it holds is not something the library
// reads; absent() when it holds nothing of the parameter.

// grib2: GRIB of edition 1 or 2, read through the same ecCodes calls.
enum class FileKind { hdf4, netcdf, grib2, unknown };

struct Sniffed {
  FileKind kind = FileKind::unknown;
  // What was found, for messages: "HDF4", "netCDF classic (CDF-1)",
  // "netCDF-4/HDF5", "GRIB edition 2", "GRIB edition 1",
  // "GRIB edition 3, which is not read",
  // "an empty file", "unknown content (first bytes 3c 3f 78 6d ...)".
  std::string found;
};

// Reads the first bytes of `path` (opening it once).  Throws Error
// (file) when it cannot be opened or is not a regular file (a FIFO, a
// device, a folder): such files are never handed to a file library.
Sniffed sniff(const std::string &path);

// One time step: its instant as the library's Julian day, and where it lies
// in the file (netCDF: index along the time dimension; GRIB2: byte offset of
// the message).
struct Step {
  double julian = 0.0;
  int64_t where = 0;
};

// How stored numbers become the library's values: (stored * scale +
// offset) * multiply / divide into the library's unit, computed in double as
// stored * gain + bias (gain = scale * multiply / divide, bias = offset *
// multiply / divide) and rounded to float once.  A stored number equal to a
// fill or missing value, outside [valid_min, valid_max] (both compared with
// the stored numbers, as CF has them), or NaN is a bad grid point.
struct Packing {
  double scale = 1.0, offset = 0.0;
  double multiply = 1.0, divide = 1.0;
  std::vector<double> missing;  // _FillValue (or the type's default fill), missing_value
  double valid_min = -HUGE_VAL, valid_max = HUGE_VAL;
};

struct Catalog {
  std::string path;
  FileIdentity identity;
  FileKind kind = FileKind::unknown;
  int param = 0;         // METOZ_Z_WIND .. METOZ_REL_HUM
  std::string variable;  // netCDF variable name, or GRIB2 shortName
  std::string unit;      // the file's unit text
  Packing packing;
  int32_t nlat = 0, nlon = 0;
  std::vector<float> lat;         // nlat, decreasing (row 0 northernmost)
  std::vector<float> lon;         // nlon, increasing
  bool rows_south_first = false;  // the file stores its rows from the south
  std::vector<Step> steps;        // increasing instants, no two alike
  // netCDF: the variable's rank (3, or 4 with a vertical dimension of one)
  // and its stored type (an nc_type).
  int rank = 0;
  int stored_type = 0;
  // netCDF with a second dimension of experiment versions ("expver": ERA5
  // with ERA5T): their number, each point of a step taken from the first
  // version that holds a value there; 1 otherwise.
  int32_t versions = 1;
  // netCDF forecasts laid out (time, step, ...): the number of lead times,
  // a step's `where` being time index * leads + lead index; 0 otherwise.
  int64_t leads = 0;
};

// Catalogs `path` for parameter `param`.  With an empty `name` the library
// chooses (netCDF: by CF standard_name; GRIB2: by parameter keys and level;
// the rules where several candidates exist are those of catalog_netcdf and
// catalog_grib2 and docs/formats.md); otherwise `name` is the netCDF
// variable or GRIB2 shortName to read.  Throws Error.
Catalog catalog(const std::string &path, int param, std::string_view name = {});

// Reads step `index` of the catalog (one step only, never the whole
// variable) into `values` and `qc` of a Grid: qc is 20 at a bad grid point
// (whose value is NaN), 0 elsewhere.  Throws Error, also when the file is no longer the one
// that was catalogued.
Grid read_step(const Catalog &catalog, std::size_t index);

}  // namespace metoz::formats

// What metoz info learns about a file: its structure, read with the HDF4 or
// netCDF interfaces directly (each in its own source, since their headers
// cannot meet), and what the library says when it reads the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tool::info {

struct Attribute {
  std::string name, type;  // type: "float32", "int16", "char8", ...
  int32_t count = 0;
  std::string text;              // the values as text
  std::optional<double> number;  // the first value of a numeric attribute
};

struct DataSet {
  std::string name, type;
  std::vector<int32_t> dims;
};

struct Vgroup {
  std::string name;
  std::vector<std::string> data_sets;  // names of its data-set members, in order
  int other_members = 0;
};

struct Hdf4File {
  std::string open_error;  // empty when the file opened
  std::vector<Attribute> attributes;
  std::vector<DataSet> data_sets;
  std::vector<Vgroup> vgroups;
  const Attribute *attribute(const std::string &name) const;
  const DataSet *data_set(const std::string &name) const;
};

Hdf4File read_hdf4(const std::string &path);

// What an HDF4 file's structure makes it: a climatology has Vgroups named
// after months; a near-real-time analysis has time attributes or data sets
// named after parameters.
enum class Hdf4Kind { Climatology, NearRealTime, Unknown };
Hdf4Kind classify(const Hdf4File &f);

struct NcVariable {
  std::string name, type;
  std::string units, long_name;  // their attributes, empty when absent
  std::vector<size_t> dims;
  std::vector<int> shorts;  // the values of a short variable of at most two values
};

struct NcGroup {
  std::string name;
  std::vector<NcVariable> variables;
  const NcVariable *variable(const std::string &name) const;
};

struct NcFile {
  std::string open_error;
  std::string format;  // "netCDF-4", "netCDF classic", ...
  std::vector<NcGroup> groups;
  std::vector<NcVariable> root_variables;
  const NcGroup *group(const std::string &name) const;
};

NcFile read_netcdf(const std::string &path);

// Whether `path` names a Zarr store: a folder holding .zgroup, .zarray or
// .zmetadata, or a file:// URL.
bool is_zarr_store(const std::string &path);

// One reason the library gives, and the reads that gave it.
struct Problem {
  std::string reason;              // ERR_MSG and the lines the library printed
  std::vector<std::string> where;  // e.g. "March z_wind"
};

void add_problem(std::vector<Problem> &problems, const std::string &reason,
                 const std::string &where);

// Reads through the library as a request would, and collects what it says.
// The warning lines that successful reads printed since the last call.
std::vector<std::string> take_warnings();
// Why a request could not place pixels on the grid of the file's data sets
// of size dims, from the coordinates that the library computes.
std::optional<std::string> geometry_problem(const std::string &path,
                                            const std::vector<int32_t> &dims);
std::vector<Problem> check_climatology(const std::string &path);
struct Period {
  bool ok = false;
  double start_jd = 0, end_jd = 0;
};
Period check_period(const std::string &path, std::vector<Problem> &problems,
                    const std::string &where = "the file's period");
std::vector<Problem> check_near_real_time(const std::string &path, const std::vector<int> &parms,
                                          const std::string &correction);
struct CorrectionDate {
  int instrument;  // 0 N7TOMS, 1 EPTOMS, 2 AURAOMI
  int16_t year, day;
  std::string label;
};
std::vector<Problem> check_correction(const std::string &path,
                                      const std::vector<CorrectionDate> &dates);

// A CF netCDF or GRIB2 file of time steps (`kind` names which): its
// variables, and for each parameter what the library reads of it or why it
// reads nothing.  False when it reads none of the parameters.
// The reason a request of the context interface (as `metoz query` makes
// one) gives for `path` alone, or empty when it reads the file.
std::string request_reason(const std::string &path);

// `variables`: the --var choices (parameter code, name), handed to the
// library as a request's options would.
bool describe_steps(const std::string &path, const std::string &kind,
                    const std::vector<std::pair<int16_t, std::string>> &variables = {});

// "GRIB edition 1" or "GRIB edition 2", from the file's first message.
std::string grib_label(const std::string &path);

// The messages of a GRIB file grouped by shortName and edition: product,
// level, unit, grid (size, row order, longitudes and their convention) and
// the span of their validity times.  Only for files the library's framing
// check has passed: ecCodes reads the messages by their stated lengths.
void print_grib_messages(const std::string &path);

}  // namespace tool::info

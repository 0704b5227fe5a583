// The structure of a netCDF file: groups and their variables.  This is the
// tool's only netCDF translation unit.
#include <fcntl.h>
#include <netcdf.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "common/heap_check.hpp"
#include "info.hpp"
#include "sources/cf/classic_check.hpp"

namespace tool::info {

namespace {

std::string type_name(nc_type t) {
  switch (t) {
    case NC_BYTE:
      return "byte";
    case NC_CHAR:
      return "char";
    case NC_SHORT:
      return "short";
    case NC_INT:
      return "int";
    case NC_FLOAT:
      return "float";
    case NC_DOUBLE:
      return "double";
    case NC_UBYTE:
      return "ubyte";
    case NC_USHORT:
      return "ushort";
    case NC_UINT:
      return "uint";
    case NC_INT64:
      return "int64";
    case NC_UINT64:
      return "uint64";
    case NC_STRING:
      return "string";
    default:
      // Types outside the list, such as user-defined ones of netCDF-4, appear by their number.
      return "type " + std::to_string(t);
  }
}

// Gives an empty text when the attribute is absent, is not of type char or is longer than 256
// bytes; the length is checked before anything is allocated for it.
std::string text_attribute(int grp, int var, const char *name) {
  nc_type type = NC_NAT;
  size_t len = 0;
  if (nc_inq_att(grp, var, name, &type, &len) != NC_NOERR || type != NC_CHAR || len > 256)
    return {};
  std::string text(len, '\0');
  if (len != 0 && nc_get_att_text(grp, var, name, text.data()) != NC_NOERR) return {};
  // A char attribute may carry a terminating NUL in its stored length; the text is cut at the
  // first one so that it compares and prints as expected.
  return text.substr(0, text.find('\0'));
}

// netCDF-C's name of a Zarr store: a file:// URL with a mode that names its
// storage ("file"), without which netCDF-C 4.9.0 does not return.
std::string open_name(const std::string &path) {
  if (!is_zarr_store(path)) return path;
  if (path.rfind("file://", 0) == 0) {
    const auto mode = path.find("#mode=");
    if (mode == std::string::npos) return path + "#mode=nczarr,zarr,file";
    // Commas are put around the mode list so that "file" matches only as a whole item. For
    // "#mode=zarr" the search in ",zarr," fails and the URL becomes "#mode=zarr,file"; the 6 skips
    // "#mode=".
    if (("," + path.substr(mode + 6) + ",").find(",file,") == std::string::npos)
      return path + ",file";
    return path;
  }
  return "file://" + std::filesystem::absolute(path).lexically_normal().string() +
         "#mode=nczarr,zarr,file";
}

std::vector<NcVariable> read_variables(int grp) {
  std::vector<NcVariable> out;
  int nvars = 0;
  // The first call asks only for the count, and the second fills an array of that size. A group
  // without variables ends here with an empty list.
  if (nc_inq_varids(grp, &nvars, nullptr) != NC_NOERR || nvars <= 0) return out;
  std::vector<int> ids(static_cast<size_t>(nvars));
  nc_inq_varids(grp, &nvars, ids.data());
  for (int id : ids) {
    char name[NC_MAX_NAME + 1] = {};
    nc_type type = 0;
    int ndims = 0;
    int dimids[NC_MAX_VAR_DIMS] = {};
    if (nc_inq_var(grp, id, name, &type, &ndims, dimids, nullptr) != NC_NOERR) continue;
    NcVariable v{name,
                 type_name(type),
                 text_attribute(grp, id, "units"),
                 text_attribute(grp, id, "long_name"),
                 {},
                 {}};
    size_t total = 1;
    for (int d = 0; d < ndims; ++d) {
      size_t len = 0;
      nc_inq_dimlen(grp, dimids[d], &len);
      v.dims.push_back(len);
      total *= len;
    }
    // The size test protects vals, because nc_get_var_short writes the whole variable: total must
    // be known to be at most 2 before the call. Scalars have no dimension and leave shorts empty.
    if (type == NC_SHORT && ndims == 1 && total <= 2) {
      short vals[2] = {0, 0};
      if (nc_get_var_short(grp, id, vals) == NC_NOERR) v.shorts.assign(vals, vals + total);
    }
    out.push_back(std::move(v));
  }
  return out;
}

// What makes netCDF-C misread, crash or hang on the file, as the library
// finds it before it opens one: "" when nothing.
std::string damage(const std::string &path) {
  const metoz::formats::ClassicProblem classic = metoz::formats::classic_problem(path);
  if (!classic.damage.empty()) return "damaged netCDF header: " + classic.damage;
  if (classic.truncated())
    return "truncated: " + std::to_string(classic.size) + " bytes of " +
           std::to_string(classic.needed);
  // O_NONBLOCK keeps the open from waiting when the path is a FIFO. If the open fails the result
  // is empty, and nc_open gives the reason instead.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  std::string why = metoz::global_heap_problem(fd);
  ::close(fd);
  return why.empty() ? why : "damaged netCDF-4 file: " + why;
}

}  // namespace

NcFile read_netcdf(const std::string &path) {
  NcFile f;
  // This has to run before nc_open, because netCDF-C may crash or hang on what it finds. Callers
  // check open_error first; the other members stay empty when it is set.
  f.open_error = damage(path);
  if (!f.open_error.empty()) return f;
  int ncid = 0;
  const int rc = nc_open(open_name(path).c_str(), NC_NOWRITE, &ncid);
  if (rc != NC_NOERR) {
    f.open_error = nc_strerror(rc);
    return f;
  }
  int format = 0;
  nc_inq_format(ncid, &format);
  // Every format other than the two netCDF-4 ones, including the 64-bit variants, is labelled
  // classic.
  f.format = format == NC_FORMAT_NETCDF4           ? "netCDF-4"
             : format == NC_FORMAT_NETCDF4_CLASSIC ? "netCDF-4 classic model"
                                                   : "netCDF classic";
  f.root_variables = read_variables(ncid);
  int ngrps = 0;
  if (nc_inq_grps(ncid, &ngrps, nullptr) == NC_NOERR && ngrps > 0) {
    std::vector<int> ids(static_cast<size_t>(ngrps));
    nc_inq_grps(ncid, &ngrps, ids.data());
    // Only the groups directly below the root are read; groups nested inside them are not visited.
    for (int g : ids) {
      char name[NC_MAX_NAME + 1] = {};
      nc_inq_grpname(g, name);
      f.groups.push_back({name, read_variables(g)});
    }
  }
  nc_close(ncid);
  return f;
}

bool is_zarr_store(const std::string &path) {
  std::string dir = path;
  if (path.rfind("file://", 0) == 0) dir = path.substr(7, path.find('#') - 7);
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error)) return path.rfind("file://", 0) == 0;
  for (const char *m : {".zgroup", ".zarray", ".zmetadata"})
    if (std::filesystem::is_regular_file(dir + "/" + m, error)) return true;
  return false;
}

// The pointer refers into variables, so it is valid only while this group exists and its list is
// unchanged. Null means that no variable has the name.
const NcVariable *NcGroup::variable(const std::string &wanted) const {
  for (const NcVariable &v : variables)
    if (v.name == wanted) return &v;
  return nullptr;
}

const NcGroup *NcFile::group(const std::string &name) const {
  for (const NcGroup &g : groups)
    if (g.name == name) return &g;
  return nullptr;
}

}  // namespace tool::info

// GSHHG's binned shorelines (the format that GMT reads): the globe is cut into
// square bins, row by row from the north pole and from longitude 0 eastwards;
// each bin lists its segments, and each segment its points as 16-bit offsets
// (0..65535 spanning the bin) from the bin's south-west corner.  A segment's
// word holds its point count above bit 9 and its level (1 shore, 2 lake,
// 3 island in a lake, 4 pond in it, 5 and 6 Antarctic ice front and grounding
// line) in bits 6 to 8.  This is one of the tool's two netCDF translation
// units.
#include "coast.hpp"

#include <netcdf.h>

#include <cstdlib>
#include <vector>

namespace tool {

namespace {

template <typename T>
bool read_all(int nc, const char *name, std::vector<T> *out, std::string *why) {
  int var = 0, ndims = 0, dim = 0;
  size_t n = 0;
  if (nc_inq_varid(nc, name, &var) != NC_NOERR || nc_inq_varndims(nc, var, &ndims) != NC_NOERR ||
      ndims != 1 || nc_inq_vardimid(nc, var, &dim) != NC_NOERR ||
      nc_inq_dimlen(nc, dim, &n) != NC_NOERR) {
    *why = std::string("no variable ") + name;
    return false;
  }
  out->resize(n);
  int rc = NC_NOERR;
  if constexpr (sizeof(T) == 2)
    rc = nc_get_var_short(nc, var, reinterpret_cast<short *>(out->data()));
  else
    rc = nc_get_var_int(nc, var, reinterpret_cast<int *>(out->data()));
  if (rc != NC_NOERR) {
    *why = std::string("cannot read ") + name + ": " + nc_strerror(rc);
    return false;
  }
  return true;
}

}  // namespace

std::string gshhg_dir() {
  const char *env = std::getenv("METOZ_GSHHG_DIR");
  return env && *env ? env : "/usr/share/gmt-gshhg";
}

Shore read_shore(char res) {
  Shore shore;
  shore.source = gshhg_dir() + "/binned_GSHHS_" + res + ".nc";
  int nc = 0;
  const int rc = nc_open(shore.source.c_str(), NC_NOWRITE, &nc);
  if (rc != NC_NOERR) {
    shore.missing = shore.source + ": " + nc_strerror(rc);
    return shore;
  }
  std::vector<int> bin_minutes, nx, first_segment, seg_info, seg_start;
  std::vector<short> seg_count, dx, dy;
  std::string why;
  const bool ok = read_all(nc, "Bin_size_in_minutes", &bin_minutes, &why) &&
                  read_all(nc, "N_bins_in_360_longitude_range", &nx, &why) &&
                  read_all(nc, "Id_of_first_segment_in_a_bin", &first_segment, &why) &&
                  read_all(nc, "N_segments_in_a_bin", &seg_count, &why) &&
                  read_all(nc, "Embedded_npts_levels_exit_entry_for_a_segment", &seg_info, &why) &&
                  read_all(nc, "Id_of_first_point_in_a_segment", &seg_start, &why) &&
                  read_all(nc, "Relative_longitude_from_SW_corner_of_bin", &dx, &why) &&
                  read_all(nc, "Relative_latitude_from_SW_corner_of_bin", &dy, &why);
  nc_close(nc);
  if (!ok || bin_minutes.empty() || nx.empty() || bin_minutes[0] <= 0 || nx[0] <= 0 ||
      first_segment.size() != seg_count.size() || seg_info.size() != seg_start.size() ||
      dx.size() != dy.size()) {
    shore.missing =
        shore.source + ": not a binned GSHHG file" + (why.empty() ? "" : " (" + why + ")");
    return shore;
  }
  const double size = bin_minutes[0] / 60.0;
  const long columns = nx[0];
  for (size_t b = 0; b < first_segment.size(); ++b) {
    const double west = static_cast<double>(static_cast<long>(b) % columns) * size;
    const double south = 90.0 - static_cast<double>(static_cast<long>(b) / columns + 1) * size;
    for (long s = first_segment[b]; s < static_cast<long>(first_segment[b]) + seg_count[b]; ++s) {
      if (s < 0 || static_cast<size_t>(s) >= seg_info.size()) break;
      const int info = seg_info[static_cast<size_t>(s)];
      const int level = (info >> 6) & 7;
      const long count = static_cast<unsigned>(info) >> 9;
      if (level != 1 && level != 5) continue;  // lakes and what lies in them, grounding lines
      const long start = seg_start[static_cast<size_t>(s)];
      if (start < 0 || count < 2 || static_cast<size_t>(start + count) > dx.size()) continue;
      std::vector<std::pair<double, double>> line;
      line.reserve(static_cast<size_t>(count));
      for (long k = start; k < start + count; ++k) {
        const double fx = static_cast<unsigned short>(dx[static_cast<size_t>(k)]) / 65535.0;
        const double fy = static_cast<unsigned short>(dy[static_cast<size_t>(k)]) / 65535.0;
        line.emplace_back(west + fx * size, south + fy * size);
      }
      shore.lines.push_back(std::move(line));
    }
  }
  if (shore.lines.empty()) shore.missing = shore.source + ": no shore segments";
  return shore;
}

}  // namespace tool

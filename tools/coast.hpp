// Coastlines from GSHHG's binned netCDF files, as Debian's gmt-gshhg-low
// installs them (/usr/share/gmt-gshhg/binned_GSHHS_{c,l,i}.nc).
#pragma once

#include <string>
#include <vector>

namespace tool {

struct Shore {
  // Polylines of (longitude 0..360 east, latitude) in degrees, each inside
  // one bin of the file; consecutive bins continue each other's lines.
  std::vector<std::vector<std::pair<double, double>>> lines;
  std::string source;   // the file read
  std::string missing;  // why there are none: "" when lines were read
};

// The folder of the GSHHG files: $METOZ_GSHHG_DIR, else /usr/share/gmt-gshhg.
std::string gshhg_dir();
// The shorelines of the land (and the Antarctic ice front) at resolution letter res ('c' crude, 'l'
// low, 'i' intermediate).  Never throws: a missing or unreadable file gives
// no lines and the reason.
Shore read_shore(char res);

}  // namespace tool

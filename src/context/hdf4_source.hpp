// The HDF4 ancillary files as a context reads them: into storage of its own,
// never into the buffers of the exported routines.  Every function takes the
// library lock for its HDF4 and netCDF calls and throws Error.
#pragma once

#include <string>

#include "common/grid.hpp"
#include "context/file_facts.hpp"
#include "context/request_report.hpp"

namespace metoz::context {

// The kind of an HDF4 ancillary file, from its content: a monthly climatology
// holds month Vgroups ("January" .. "December", any of them), a
// near-real-time file the time attributes (whose period is given) and the
// data sets of the parameters it holds (which are told).
FileFacts probe_hdf4(const std::string &name, RequestReport &report);

// One month's field of parameter `param` from a climatology.
Grid read_climatology_grid(const std::string &name, int param, int month, RequestReport &report);

// The field, QC array and grid of parameter `param` from a near-real-time
// file; an ozone field corrected from `correction` ("" for none) as the
// exported reader corrects it.
Grid read_near_real_time_grid(const std::string &name, int param, const std::string &correction,
                              RequestReport &report);

// An ozone grid brought onto the longitudes of `onto` (whose rows it must
// share), as the exported reader brings the first of two files onto the
// second's longitudes.
Grid resample_ozone(const Grid &grid, const Grid &onto, RequestReport &report);

}  // namespace metoz::context

// The grids of one request: from the process-wide cache when resident, read
// otherwise.  Grids read are kept by the request and published only when it
// succeeds, so a failed request changes nothing that is resident.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/grid.hpp"
#include "context/grid_cache.hpp"
#include "context/identify.hpp"
#include "context/memory_source.hpp"
#include "context/request_report.hpp"
#include "sources/cf/formats.hpp"

namespace metoz::context {

struct NamedFile {
  std::string name;
  FileIdentity identity;
};

class GridFetch {
 public:
  // `correction`: the ozone correction file's name, "" for none.
  GridFetch(RequestReport &report, const std::string &correction);

  GridPtr climatology(const NamedFile &file, int param, int month);
  GridPtr near_real_time(const NamedFile &file, int param);
  // Time step `step` of a CF netCDF or GRIB2 file's catalog.
  GridPtr step(const NamedFile &file, const formats::Catalog &catalog, std::size_t step);
  // Step `step` of a field of a caller's grid source.
  GridPtr memory(const MemorySource &source, const metoz_grid_field &field, std::size_t step);
  // The ozone grid of `file` brought onto the longitudes of `onto`'s grid.
  GridPtr resampled(const NamedFile &file, const GridPtr &grid, const NamedFile &onto,
                    const GridPtr &onto_grid);

  // Publishes what was read and marks what was used.
  void publish() const;

 private:
  template <typename Read>
  GridPtr get(const GridKey &key, const NamedFile *file, Read &&read);
  void add_correction(GridKey &key) const;

  RequestReport &report_;
  std::string correction_;
  FileIdentity correction_identity_;
  bool correction_known_ = false;
  std::unordered_map<GridKey, GridPtr, GridKeyHash> held_;  // every grid obtained
  std::vector<std::pair<GridKey, GridPtr>> fresh_;          // those read, in order
  std::vector<GridKey> used_;                               // keys of held_, in order
};

}  // namespace metoz::context

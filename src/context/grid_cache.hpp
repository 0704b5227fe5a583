// The process-wide cache of immutable grids shared by every context, and of
// the facts of files (kind and period), both keyed by the identity of the
// file.  Evicts the least recently used grids once their bytes exceed the
// largest budget of the live contexts; a grid that a running request holds is
// never freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/grid.hpp"
#include "context/file_facts.hpp"
#include "context/identify.hpp"

namespace metoz::context {

enum class GridKind : uint8_t {
  kClimatology,   // one month's field of a monthly climatology
  kNearRealTime,  // the field and QC array of a near-real-time file
  kResampled,     // an ozone field brought onto another file's longitudes
  kStep,          // one time step of a CF netCDF or GRIB2 file's variable
  kMemory,        // one time step of a field of a caller's grid source
};

struct GridKey {
  GridKind kind = GridKind::kNearRealTime;
  int16_t param = 0;
  int16_t month = 0;            // climatology: 1..12
  FileIdentity file;            // the file read (resampled: the file whose field it is)
  FileIdentity onto;            // resampled: the file whose longitudes it is on
  FileIdentity correction;      // ozone: the correction file, zero when none or unknown
  std::string correction_name;  // ozone: the correction file's name when it has no identity
  int32_t step = -1;            // time step: its position among the file's steps
  std::string variable;         // time step: the variable or GRIB2 short name read
  uint64_t source_id = 0;       // memory: the caller's identity of the source
  uint64_t generation = 0;      // memory: the caller's generation of its values
  bool operator==(const GridKey &) const = default;
};

struct GridKeyHash {
  std::size_t operator()(const GridKey &key) const;
};

namespace cache {

// The resident grid of `key`, or null.  Looking does not count as a use:
// only a request that succeeds marks its grids as used (publish).
GridPtr find(const GridKey &key);

// After a successful request: adds the grids it read (a grid that another
// request published meanwhile is kept as it is), marks every grid it used
// as the most recently used, and evicts past the budget.
void publish(const std::vector<std::pair<GridKey, GridPtr>> &fresh,
             const std::vector<GridKey> &used);

// Drops every grid that no request holds, and every file's facts.
void clear();

// Evicts past the budget: after a request has let go of its grids, which
// publish could not evict while the request held them.
void trim();

// Bytes of the grids held.
std::size_t bytes();

// The budgets of the live contexts; the cache keeps the largest.
void add_budget(std::size_t budget);
void remove_budget(std::size_t budget);

bool find_facts(const FileIdentity &file, FileFacts *facts);
void store_facts(const FileIdentity &file, const FileFacts &facts);

}  // namespace cache
}  // namespace metoz::context

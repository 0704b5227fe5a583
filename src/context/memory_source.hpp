// Grids the caller holds in memory (metoz_grid_source): checked once per
// request, and one step of a field copied into a grid of the context.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/grid.hpp"
#include "metoz_context.h"

namespace metoz::context {

struct MemorySource {
  const metoz_grid_source *given = nullptr;
  std::string name;            // for messages
  std::vector<double> julian;  // the instants of its steps, as the library's Julian days
};

// The request's sources, checked: coordinates, instants and fields.  Throws
// Error (argument) naming the source and what is wrong.
std::vector<MemorySource> look_up_sources(const metoz_request &request);

// The field of parameter `param`, or null when the source has none.
const metoz_grid_field *field_of(const MemorySource &source, int param);

// Step `step` of `field` as a grid of the context: rows north first,
// columns west first, NaN and QC 20 at a bad point.  Calls the field's read
// callback when it has one; throws Error (file) when that fails.
Grid read_memory_grid(const MemorySource &source, const metoz_grid_field &field, std::size_t step);

}  // namespace metoz::context

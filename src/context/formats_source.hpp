// Today's files (CF netCDF and GRIB2) as a context reads them: each file's
// catalog for a parameter (its variable or messages, grid, unit and time
// steps), kept by the file's identity, and one time step read into a grid of
// the context.  Every function throws Error.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/grid.hpp"
#include "context/identify.hpp"
#include "sources/cf/formats.hpp"

namespace metoz::context {

using CatalogPtr = std::shared_ptr<const formats::Catalog>;

// Whether the file named `name` is a file of time steps (CF netCDF or GRIB,
// by its content) rather than an HDF4 file.  Throws Error for a file that is
// of no kind the library reads.
bool holds_time_steps(const std::string &name);

// The catalog of `name` (whose identity is `identity`) for parameter
// `param`, reading `variable` when it is not empty; from memory when the
// same file was catalogued for the same parameter and variable before.
// Null when the file holds nothing of the parameter, with the reason
// ("NAME: no variable ...") in `absent`; that answer is remembered too, so
// that a file asked again for a parameter it lacks is not opened again.
CatalogPtr catalog_of(const std::string &name, const FileIdentity &identity, int param,
                      std::string_view variable, std::string *absent);

// Step `step` of the catalog as a grid of the context: float values for
// every parameter, ozone with its fractions of a Dobson unit; QC 20 at a
// bad grid point.
Grid read_step_grid(const formats::Catalog &catalog, std::size_t step);

// Forgets every catalog (with the cache's clear).
void forget_catalogs();

}  // namespace metoz::context

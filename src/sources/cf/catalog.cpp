/*
 * Lists the time steps of a data file and reads them back one at a time, passing both jobs to the
 * netCDF or GRIB2 code that fits the sniffed kind. The catalog carries the file's identity from
 * the listing to each read, where it is compared again, so that stored indices and offsets are not
 * applied to other contents. Step ordering, an empty grid of the catalogued shape and one scratch
 * buffer per thread complete it.
 */
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "sources/cf/formats.hpp"
#include "sources/cf/parameters.hpp"
#include "sources/cf/source_identity.hpp"
#include "sources/cf/step_readers.hpp"

namespace metoz::formats {

Catalog catalog(const std::string &path, int param, std::string_view name) {
  if (parameter_keys(param) == nullptr)
    throw Error(METOZ_ERR_FORMAT, path + ": no parameter of code " + std::to_string(param));
  const Sniffed kind = sniff(path);
  Catalog out;
  out.path = path;
  // Taken before the steps are listed, so that a change made during the listing also shows in the
  // later comparison.
  out.identity = source_identity(path);
  out.kind = kind.kind;
  out.param = param;
  switch (kind.kind) {
    case FileKind::netcdf:
      return catalog_netcdf(std::move(out), name);
    case FileKind::grib2:
      return catalog_grib2(std::move(out), name);
    case FileKind::hdf4:
      throw Error(METOZ_ERR_FORMAT,
                  path + ": HDF4, read by the HDF4 readers and not as a netCDF or GRIB2 file");
    case FileKind::unknown:
      break;
  }
  throw Error(METOZ_ERR_FORMAT, path + ": not a file the library reads: " + kind.found);
}

Grid read_step(const Catalog &catalog, std::size_t index) {
  if (index >= catalog.steps.size())
    throw Error(METOZ_ERR_FORMAT, catalog.path + ": no time step " + std::to_string(index) + " (" +
                                      std::to_string(catalog.steps.size()) + " steps)");
  require_unchanged(catalog);
  // Its destructor runs after either read, on return or on an exception, so an unusually large
  // step does not leave its buffer allocated.
  const struct Trim {
    ~Trim() { trim_scratch(); }
  } trim;
  if (catalog.kind == FileKind::grib2) return read_grib2_step(catalog, index);
  return read_netcdf_step(catalog, index);
}

void order_steps(std::vector<Step> &steps) {
  // Stable, so that among equal instants the step listed first is the one kept: 2, 1, 2 leaves 1
  // and the first 2.
  std::stable_sort(steps.begin(), steps.end(),
                   [](const Step &a, const Step &b) { return a.julian < b.julian; });
  steps.erase(std::unique(steps.begin(), steps.end(),
                          [](const Step &a, const Step &b) { return a.julian == b.julian; }),
              steps.end());
}

namespace {

// Doubles at least, whatever a step is stored in.
thread_local std::vector<double> scratch;

}  // namespace

std::span<unsigned char> scratch_bytes(std::size_t bytes) {
  // Rounded up to whole doubles: 9 bytes take 2 words. The span holds until the buffer next grows
  // or is trimmed on this thread, and may still show an earlier step's bytes.
  const std::size_t words = (bytes + sizeof(double) - 1) / sizeof(double);
  if (scratch.size() < words) scratch.resize(words);
  return {reinterpret_cast<unsigned char *>(scratch.data()), bytes};
}

std::size_t scratch_capacity() { return scratch.capacity() * sizeof(double); }

void trim_scratch() {
  // Swapping with an empty vector releases the memory, where clear() would keep the capacity.
  if (scratch_capacity() > kKeptScratchBytes) std::vector<double>().swap(scratch);
}

Grid empty_grid(const Catalog &catalog) {
  Grid g;
  g.nlat = catalog.nlat;
  g.nlon = catalog.nlon;
  g.lat = catalog.lat;
  g.lon = catalog.lon;
  const auto n = static_cast<std::size_t>(catalog.nlat) * static_cast<std::size_t>(catalog.nlon);
  g.values.resize(n);
  g.qc.resize(n);
  return g;
}

void require_unchanged(const Catalog &catalog) {
  if (source_identity(catalog.path) != catalog.identity)
    throw Error(METOZ_ERR_FILE, catalog.path + ": changed since its time steps were listed");
}

}  // namespace metoz::formats

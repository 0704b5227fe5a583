#include "context/formats_source.hpp"

#include <cmath>
#include <map>
#include <mutex>
#include <new>
#include <tuple>

#include "common/fork_guard.hpp"
#include "context/failure.hpp"
#include "metoz.h"

namespace metoz::context {
namespace {

[[noreturn]] void fail(const formats::FormatError &e) {
  throw Failure(e.failure() == formats::Failure::file ? METOZ_ERR_FILE : METOZ_ERR_FORMAT,
                e.what());
}

// Catalogs by file identity, parameter and variable.  A catalog is some
// kilobytes (coordinates and instants); the bound only keeps a process that
// names ever new files from growing without end.
constexpr std::size_t kMaxCatalogs = 4096;

struct CatalogKey {
  uint64_t device, inode;
  int64_t size, mtime_ns, ctime_ns;
  int param;
  std::string variable;
  auto operator<=>(const CatalogKey &) const = default;
};

struct Catalogs {
  std::mutex mutex;
  std::map<CatalogKey, CatalogPtr> by_key;
};

Catalogs &catalogs() {
  static Catalogs *c = new Catalogs;  // never destroyed: used until the process ends
  return *c;
}

[[maybe_unused]] const bool guarded = [] {
  guard_at_fork({2, [] { catalogs().mutex.lock(); }, [] { catalogs().mutex.unlock(); },
                 [] { new (&catalogs().mutex) std::mutex; }});
  return true;
}();

}  // namespace

bool is_todays_file(const std::string &name) {
  try {
    const formats::Sniffed s = formats::sniff(name);
    switch (s.kind) {
      case formats::FileKind::hdf4:
        return false;
      case formats::FileKind::netcdf:
      case formats::FileKind::grib2:
        return true;
      case formats::FileKind::unknown:
        break;
    }
    throw Failure(METOZ_ERR_FORMAT, name + ": not a file the library reads: " + s.found);
  } catch (const formats::FormatError &e) {
    fail(e);
  }
}

CatalogPtr catalog_of(const std::string &name, const FileIdentity &identity, int param,
                      std::string_view variable) {
  const CatalogKey key{identity.device,   identity.inode, identity.size,        identity.mtime_ns,
                       identity.ctime_ns, param,          std::string(variable)};
  Catalogs &c = catalogs();
  {
    const std::lock_guard<std::mutex> hold(c.mutex);
    if (const auto at = c.by_key.find(key); at != c.by_key.end()) return at->second;
  }
  CatalogPtr made;
  try {
    made = std::make_shared<const formats::Catalog>(formats::catalog(name, param, variable));
  } catch (const formats::FormatError &e) {
    fail(e);
  }
  const std::lock_guard<std::mutex> hold(c.mutex);
  if (c.by_key.size() >= kMaxCatalogs) c.by_key.clear();
  return c.by_key.emplace(key, made).first->second;
}

Grid read_step_grid(const formats::Catalog &catalog, std::size_t step) {
  formats::Grid read;
  try {
    read = formats::read_step(catalog, step);
  } catch (const formats::FormatError &e) {
    fail(e);
  }
  Grid g;
  g.nlat = read.nlat;
  g.nlon = read.nlon;
  g.lat = std::move(read.lat);
  g.lon = std::move(read.lon);
  g.qc = std::move(read.qc);
  if (catalog.param != METOZ_OZONE) {
    g.values = std::move(read.values);
    return g;
  }
  g.values16.resize(read.values.size());
  for (std::size_t i = 0; i < read.values.size(); ++i) {
    const float v = read.values[i];
    // A bad point is marked by its QC byte; its value is never read.
    g.values16[i] =
        std::isfinite(v)
            ? static_cast<int16_t>(std::lround(std::fmin(std::fmax(v, -32768.0f), 32767.0f)))
            : int16_t{0};
  }
  return g;
}

void forget_catalogs() {
  Catalogs &c = catalogs();
  const std::lock_guard<std::mutex> hold(c.mutex);
  c.by_key.clear();
}

}  // namespace metoz::context

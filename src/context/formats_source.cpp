/*
 * Catalogues files of time steps and reads single steps out of them, keeping the catalogs in one
 * process-wide map behind a mutex. catalog_of looks in the map, reads the file with the mutex
 * released, then locks again to store what it found, be it a catalog or the reason there is none.
 * read_step_grid works from such a catalog and keeps nothing itself.
 */
#include "context/formats_source.hpp"

#include <map>
#include <mutex>
#include <new>
#include <tuple>

#include "common/fork_guard.hpp"
#include "context/failure.hpp"
#include "context/grid_sampling.hpp"
#include "metoz.h"

namespace metoz::context {
namespace {

// Catalogs by file identity, parameter and variable.  A catalog is some
// kilobytes (coordinates and instants); the bound only keeps a process that
// names ever new files from growing without end.
constexpr std::size_t kMaxCatalogs = 4096;

// The name is not part of the key: a file rewritten under its old name has another identity and so
// gets an entry of its own.
struct CatalogKey {
  uint64_t device, inode;
  int64_t size, mtime_ns, ctime_ns;
  int param;
  std::string variable;
  auto operator<=>(const CatalogKey &) const = default;
};

// A catalog, or why the file holds nothing of the parameter.
struct Catalogued {
  CatalogPtr catalog;
  std::string absent;
};

struct Catalogs {
  std::mutex mutex;
  std::map<CatalogKey, Catalogued> by_key;
};

Catalogs &catalogs() {
  static Catalogs *c = new Catalogs;  // never destroyed: used until the process ends
  return *c;
}

// Order 2 comes after the grid cache's 1, as cache::clear takes this mutex while it holds that
// one.
[[maybe_unused]] const bool guarded = [] {
  guard_at_fork({2, [] { catalogs().mutex.lock(); }, [] { catalogs().mutex.unlock(); },
                 [] { new (&catalogs().mutex) std::mutex; }});
  return true;
}();

}  // namespace

bool holds_time_steps(const std::string &name) {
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
  throw Error(METOZ_ERR_FORMAT, name + ": not a file the library reads: " + s.found);
}

CatalogPtr catalog_of(const std::string &name, const FileIdentity &identity, int param,
                      std::string_view variable, std::string *absent) {
  const CatalogKey key{identity.device,   identity.inode, identity.size,        identity.mtime_ns,
                       identity.ctime_ns, param,          std::string(variable)};
  Catalogs &c = catalogs();
  const auto answer = [absent](const Catalogued &found) {
    if (!found.catalog) *absent = found.absent;
    return found.catalog;
  };
  {
    const std::lock_guard<std::mutex> hold(c.mutex);
    if (const auto at = c.by_key.find(key); at != c.by_key.end()) return answer(at->second);
  }
  Catalogued made;
  try {
    made.catalog =
        std::make_shared<const formats::Catalog>(formats::catalog(name, param, variable));
  } catch (const Error &e) {
    // Only the lack of the parameter is remembered; any other error passes on, and the next call
    // reads the file again.
    if (!e.absent()) throw;
    made.absent = e.what();
  }
  const std::lock_guard<std::mutex> hold(c.mutex);
  // Catalogs already handed out outlive this, as their callers share ownership.
  if (c.by_key.size() >= kMaxCatalogs) c.by_key.clear();
  // Another thread may have stored the same key during the read; emplace then keeps that entry,
  // and the catalog made here is dropped.
  return answer(c.by_key.emplace(key, made).first->second);
}

Grid read_step_grid(const formats::Catalog &catalog, std::size_t step) {
  Grid g = formats::read_step(catalog, step);
  fold_qc(g, catalog.param);
  return g;
}

void forget_catalogs() {
  Catalogs &c = catalogs();
  const std::lock_guard<std::mutex> hold(c.mutex);
  c.by_key.clear();
}

}  // namespace metoz::context

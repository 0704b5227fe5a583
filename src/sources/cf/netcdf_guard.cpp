#include "sources/cf/netcdf_guard.hpp"

#include <sys/stat.h>

#include <mutex>
#include <set>
#include <tuple>

#include "common/file_descriptor.hpp"
#include "common/heap_check.hpp"
#include "sources/cf/classic_check.hpp"
#include "sources/cf/formats.hpp"
#include "sources/cf/source_identity.hpp"

namespace metoz::formats {

namespace {

// The files whose global heaps passed, by identity: the check reads the
// whole file, and a file is catalogued once for each parameter asked of
// it.  Bounded, so that a process naming ever new files does not grow.
class Passed {
 public:
  bool has(const FileIdentity &id) {
    const std::lock_guard<std::mutex> hold(mutex_);
    return ids_.count(key(id)) != 0;
  }
  void add(const FileIdentity &id) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (ids_.size() >= 4096) ids_.clear();
    ids_.insert(key(id));
  }

 private:
  using Key = std::tuple<uint64_t, uint64_t, int64_t, int64_t>;
  static Key key(const FileIdentity &id) { return {id.device, id.inode, id.size, id.mtime_ns}; }
  std::mutex mutex_;
  std::set<Key> ids_;
};

Passed &passed() {
  static Passed *p = new Passed;  // never destroyed: used until the process ends
  return *p;
}

}  // namespace

void guard_netcdf_open(const std::string &path) {
  const ClassicProblem classic = classic_problem(path);
  if (!classic.damage.empty())
    throw Error(METOZ_ERR_FORMAT, path + ": damaged netCDF header: " + classic.damage);
  if (classic.truncated())
    throw Error(METOZ_ERR_FILE, path + ": truncated: " + std::to_string(classic.size) +
                                    " bytes of " + std::to_string(classic.needed));
  const FileDescriptor f(path);
  struct stat st {};
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0) return;  // netCDF-C's open then says why
  // The identity of the bytes that are checked.
  const FileIdentity id = identity_of(st);
  if (passed().has(id)) return;
  if (const std::string why = global_heap_problem(f.fd); !why.empty())
    throw Error(METOZ_ERR_FORMAT, path + ": damaged netCDF-4 file: " + why);
  passed().add(id);
}

}  // namespace metoz::formats

#include "context/identify.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "common/fork_guard.hpp"
#include "context/failure.hpp"
#include "sources/cf/zarr_store.hpp"

namespace metoz::context {
namespace {

// The identity of each name at its last successful look-up.  Bounded: a
// process that names ever new files forgets the oldest memories first
// (wholesale, which is rare and only costs a removed file's answer).
constexpr std::size_t kMaxRemembered = 4096;

std::mutex memo_mutex;
[[maybe_unused]] const bool guarded = [] {
  guard_at_fork({3, [] { memo_mutex.lock(); }, [] { memo_mutex.unlock(); },
                 [] { new (&memo_mutex) std::mutex; }});
  return true;
}();

std::unordered_map<std::string, FileIdentity> &memo() {
  static auto *names = new std::unordered_map<std::string, FileIdentity>;
  return *names;
}

void remember(const std::string &name, const FileIdentity &id) {
  const std::lock_guard<std::mutex> hold(memo_mutex);
  auto &names = memo();
  if (names.size() >= kMaxRemembered && names.find(name) == names.end()) names.clear();
  names[name] = id;
}

// A Zarr store's identity (formats::store_identity), when `name` is one.
bool store_identity(const std::string &name, FileIdentity *id) {
  const std::string dir = formats::zarr_directory(name);
  if (dir.empty()) return false;
  try {
    // A store is known by its folder, its newest entry and its size, not by
    // the folder's change time.
    *id = formats::store_identity(dir);
    id->ctime_ns = 0;
    return true;
  } catch (const Error &e) {
    throw Error(METOZ_ERR_FILE, "cannot open file " + name + ": " + e.what());
  }
}

bool remembered(const std::string &name, FileIdentity *id) {
  const std::lock_guard<std::mutex> hold(memo_mutex);
  const auto &names = memo();
  const auto at = names.find(name);
  if (at == names.end()) return false;
  *id = at->second;
  return true;
}

}  // namespace

bool identify_now(const std::string &name, FileIdentity *id) {
  try {
    if (store_identity(name, id)) return true;
  } catch (const Error &) {
    return false;
  }
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return false;
  *id = identity_of(st);
  return true;
}

bool try_identify(const std::string &name, FileIdentity *id) {
  if (identify_now(name, id)) {
    remember(name, *id);
    return true;
  }
  return errno == ENOENT && remembered(name, id);
}

FileIdentity identify(const std::string &name) {
  if (FileIdentity store; store_identity(name, &store)) {
    remember(name, store);
    return store;
  }
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode))
      throw Error(METOZ_ERR_FILE, "cannot open file " + name + ": not a regular file");
    const FileIdentity id = identity_of(st);
    remember(name, id);
    return id;
  }
  const int error = errno;
  FileIdentity id;
  if (error == ENOENT && remembered(name, &id)) return id;
  throw Error(METOZ_ERR_FILE, "cannot open file " + name + ": " + std::strerror(error));
}

void restart_if_replaced(const std::string &name, const FileIdentity &id) {
  FileIdentity now;
  if (identify_now(name, &now) && !(now == id)) throw FileChangedDuringRead{};
}

}  // namespace metoz::context

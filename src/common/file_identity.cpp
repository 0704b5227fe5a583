/*
 * Copies a file's status into a FileIdentity and hashes the same five fields that its equality
 * compares, so equal identities have equal hashes.
 */
#include "common/file_identity.hpp"

#include <sys/stat.h>

#include <functional>

namespace metoz {

std::size_t FileIdentityHash::operator()(const FileIdentity &id) const {
  std::size_t h = std::hash<uint64_t>{}(id.device);
  // Multiplying before each exclusive-or makes the result depend on field order, so swapped values
  // hash differently.
  for (const uint64_t v : {id.inode, static_cast<uint64_t>(id.size),
                           static_cast<uint64_t>(id.mtime_ns), static_cast<uint64_t>(id.ctime_ns)})
    h = h * 1000003u ^ std::hash<uint64_t>{}(v);
  return h;
}

FileIdentity identity_of(const struct stat &st) {
  FileIdentity id;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<int64_t>(st.st_size);
  id.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return id;
}

}  // namespace metoz

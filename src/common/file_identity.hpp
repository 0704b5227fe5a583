// The identity of a file: what tells a file apart from another one that later
// takes its name, or from its own earlier content.  The change time is part
// of it: a file rewritten in place with its size and modification time set
// back is still another file.  What it cannot see: a file changed within the
// resolution of the file system's clock, and content changed on a file system
// that keeps no change time.
#pragma once

#include <cstddef>
#include <cstdint>

struct stat;

namespace metoz {

struct FileIdentity {
  uint64_t device = 0, inode = 0;
  int64_t size = 0, mtime_ns = 0;
  int64_t ctime_ns = 0;  // a rewrite in place that restores size and mtime still moves it
  bool operator==(const FileIdentity &) const = default;
};

struct FileIdentityHash {
  std::size_t operator()(const FileIdentity &id) const;
};

// The identity of the file whose status is `st`.
FileIdentity identity_of(const struct stat &st);

}  // namespace metoz

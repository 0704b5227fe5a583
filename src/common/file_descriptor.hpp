// A file opened for reading with the system's own calls (for looking at its
// bytes before a file library sees it), closed when it goes out of scope.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace metoz {

struct FileDescriptor {
  int fd = -1;
  FileDescriptor() = default;
  // Opens `path` read-only, close-on-exec, with `flags` added (O_NONBLOCK so
  // that a FIFO is seen for what it is, O_NOCTTY); fd stays -1 when it
  // cannot be opened, with errno set.
  explicit FileDescriptor(const char *path, int flags = 0) { open(path, flags); }
  explicit FileDescriptor(const std::string &path, int flags = 0)
      : FileDescriptor(path.c_str(), flags) {}
  ~FileDescriptor() { close(); }
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;

  // Opens `path` as the constructor does, in place of any open descriptor.
  bool open(const char *path, int flags = 0) {
    close();
    fd = ::open(path, O_RDONLY | O_CLOEXEC | flags);
    return fd >= 0;
  }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

}  // namespace metoz

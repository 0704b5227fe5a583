// A file opened for reading with the system's own calls (for looking at its
// bytes before a file library sees it), closed when it goes out of scope.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace metoz::formats {

struct FileDescriptor {
  int fd = -1;
  // Opens `path` read-only; fd stays -1 when it cannot be opened.  Without
  // blocking when asked, so that a FIFO is seen for what it is.
  explicit FileDescriptor(const std::string &path, bool nonblocking = false)
      : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | (nonblocking ? O_NONBLOCK : 0))) {}
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
};

}  // namespace metoz::formats

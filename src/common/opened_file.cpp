#include "common/opened_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace metoz {

OpenedFile::OpenedFile(const char *name) : name_(name) {
  // A name that is no regular file is not opened at all: opening a FIFO
  // waits for a writer, and opening a device may act on it.
  struct stat by_name {};
  if (::stat(name, &by_name) == 0 && !S_ISREG(by_name.st_mode)) return;
  if (!file_.open(name, O_NONBLOCK | O_NOCTTY)) {
    error_ = errno;
    return;
  }
  // The descriptor decides: the name may have been given to another file
  // between the stat and the open.
  if (::fstat(file_.fd, &st_) != 0) {
    error_ = errno;
    file_.close();
    return;
  }
  if (!S_ISREG(st_.st_mode)) return;
  // Reads block again as usual (a regular file never waits, but the library
  // that opens the descriptor's name gets a descriptor of its own anyway).
  const int flags = ::fcntl(file_.fd, F_GETFL);
  if (flags >= 0) ::fcntl(file_.fd, F_SETFL, flags & ~O_NONBLOCK);
  name_by_descriptor();
}

void OpenedFile::name_by_descriptor() {
  // One "./" (a 0) or ".//" (a 1) for each bit of the count of files opened
  // so far, lowest first: every name differs from every earlier one, and
  // each resolves to /proc/self/fd itself.
  static std::atomic<unsigned long long> opened{0};
  unsigned long long count = opened.fetch_add(1);
  std::size_t at =
      static_cast<std::size_t>(std::snprintf(proc_name_, sizeof proc_name_, "/proc/self/fd/"));
  for (; count != 0; count >>= 1) {
    const char *step = (count & 1) != 0 ? ".//" : "./";
    at += static_cast<std::size_t>(
        std::snprintf(proc_name_ + at, sizeof proc_name_ - at, "%s", step));
  }
  std::snprintf(proc_name_ + at, sizeof proc_name_ - at, "%d", file_.fd);
  // Only when the name leads to the very file of the descriptor (/proc is
  // mounted and readable); otherwise the caller's name, as before.
  struct stat by_proc {};
  via_proc_ = ::stat(proc_name_, &by_proc) == 0 && by_proc.st_dev == st_.st_dev &&
              by_proc.st_ino == st_.st_ino;
}

}  // namespace metoz

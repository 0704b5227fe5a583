// A file opened once, by name, for a library that then opens it again by a
// name of its own: the checks and the library see the same file.  Free of
// HDF4 and netCDF headers, so that every reader may use it.
#pragma once

#include <sys/stat.h>

#include "common/file_descriptor.hpp"

namespace metoz {

// Opens the named file read only, never blocking and never acquiring a
// terminal: a name that stat already shows to be no regular file (a FIFO, a
// device, a socket, a directory) is not opened at all, and one that turns out
// to be none after the open is refused through its descriptor.  Symbolic
// links are followed as by any open.  The descriptor is closed when the
// object goes, on every path.
//
//   metoz::OpenedFile file(name);
//   if (!file.regular()) ... fail as for a file that cannot be opened ...
//   library_open(file.library_name(), ...);   // while file is alive
//
// library_name() names the descriptor in /proc/self/fd when that leads to
// the very file opened (so a file renamed over the name after the check never
// reaches the library); without /proc it is the caller's name.  It is a name
// that no earlier OpenedFile of the process gave: "/proc/self/fd/N" with a
// run of "./" and ".//" steps before N that counts the files opened (HDF4
// knows an open file by its name and hands it out again for the same name,
// also when a failed open left it behind).  Messages should name the caller's
// file (name()), never library_name().
class OpenedFile {
 public:
  explicit OpenedFile(const char *name);
  OpenedFile(const OpenedFile &) = delete;
  OpenedFile &operator=(const OpenedFile &) = delete;

  // An open descriptor of a regular file whose status was read.
  bool regular() const { return file_.fd >= 0 && S_ISREG(st_.st_mode); }
  int fd() const { return file_.fd; }
  // The errno of a failed open (0 when it opened, or when stat refused it).
  int open_error() const { return error_; }
  // The status of the opened file (device, inode, size, times), valid when
  // regular().
  const struct stat &status() const { return st_; }
  const char *name() const { return name_; }
  const char *library_name() const { return via_proc_ ? proc_name_ : name_; }

 private:
  void name_by_descriptor();

  const char *name_;
  FileDescriptor file_;
  int error_ = 0;
  struct stat st_ {};
  bool via_proc_ = false;
  char proc_name_[256] = {};
};

}  // namespace metoz

/*
 * Writes an output file so that its final name shows either the old content or the complete new
 * one. The constructor resolves symbolic links and creates an empty temporary file in the same
 * directory; commit syncs that file and renames it over the target, and the destructor removes it
 * if commit was never reached. Names of live temporary files are also kept in a small table that a
 * signal handler reads, so an interrupted run cleans up too. Devices and FIFOs are written
 * directly, without a temporary file. Standard output has its own final check.
 */
#include "output_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "errors.hpp"

namespace tool {

namespace {

std::string directory_of(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a chain of symbolic links ends at (which need not exist yet).
std::string follow_links(const std::string &target) {
  std::string at = target;
  // The limit ends a loop of links, such as a to b to a, with the ELOOP message.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    char link[PATH_MAX];
    const ssize_t n = readlink(at.c_str(), link, sizeof link - 1);
    if (n < 0) throw Failure("cannot write " + target + ": " + std::strerror(errno));
    // readlink does not terminate its result; the buffer was passed one byte short to leave room
    // for this.
    link[n] = '\0';
    const std::string dir = directory_of(at);
    // A relative link counts from the directory that holds it: /data/out.png pointing to
    // run1/a.png leads to /data/run1/a.png. For the root, dir becomes empty to avoid a double
    // slash.
    at = link[0] == '/' ? std::string(link) : (dir == "/" ? "" : dir) + "/" + link;
  }
  throw Failure("cannot write " + target + ": " + std::strerror(ELOOP));
}

// The temporary files now reserved, for the signal handler: it may only read
// what is complete, so each slot holds a name or null.
std::array<std::atomic<const char *>, 8> reserved{};

// Uses only atomic loads and calls allowed in a signal handler. Raising the signal again with its
// default action lets the parent process see that it ended by that signal.
extern "C" void remove_and_die(int sig) {
  for (auto &slot : reserved) {
    if (const char *name = slot.load()) unlink(name);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void reserve(const char *name) {
  // The handlers are installed once, at the first reservation. A signal that was already ignored,
  // as under nohup, stays ignored.
  static const bool handled = [] {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction now {};
      if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
      struct sigaction act {};
      act.sa_handler = remove_and_die;
      sigemptyset(&act.sa_mask);
      sigaction(sig, &act, nullptr);
    }
    return true;
  }();
  (void)handled;
  for (auto &slot : reserved) {
    const char *none = nullptr;
    if (slot.compare_exchange_strong(none, name)) return;
  }
}

void release(const char *name) {
  // Slots are compared by pointer, not by text, so this needs the same pointer that reserve got.
  // temp_ must therefore not change or move while it is reserved.
  for (auto &slot : reserved) {
    const char *mine = name;
    if (slot.compare_exchange_strong(mine, nullptr)) return;
  }
}

}  // namespace

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {
  if (target_.empty() || target_.back() == '/')
    throw Failure("cannot write '" + target_ + "': not a file name");
  file_ = follow_links(target_);
  struct stat st {};
  if (stat(file_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw Failure("cannot write " + target_ + ": it is a directory");
    if (!S_ISREG(st.st_mode)) {
      // A device or a FIFO: renaming a file over it would replace the node.
      through_ = true;
      temp_ = file_;
      return;
    }
  }
  const std::string dir = directory_of(file_);
  // ".NAME.PID-N.tmp" beside the file, created here so that no other writer
  // takes the same name; permissions as a new file gets them.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = (dir == "/" ? "" : dir) + "/." + base_of(file_) + "." +
                             std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
    // O_EXCL makes the creation fail if the name exists, and only that error moves on to the next
    // number; others, such as a missing directory, would repeat and are reported at once.
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      temp_ = name;
      reserve(temp_.c_str());
      return;
    }
    if (errno != EEXIST)
      throw Failure("cannot write " + target_ + ": " + std::strerror(errno) + " (in " + dir + ")");
  }
  throw Failure("cannot write " + target_ + ": no free temporary name in " + dir);
}

OutputFile::~OutputFile() {
  if (through_ || temp_.empty()) return;
  // Removal comes before release, so a signal between the two still finds the name in the table.
  if (!done_) std::remove(temp_.c_str());
  release(temp_.c_str());
}

// Call this after the writer has closed the temporary file, since data still in its own buffer
// would miss the fsync and the rename.
void OutputFile::commit() {
  if (through_) {
    done_ = true;
    return;
  }
  const int fd = open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  // Saved before close, which may change errno.
  const int sync_errno = errno;
  if (fd >= 0) close(fd);
  if (!synced) {
    std::remove(temp_.c_str());
    // The temporary file is already gone, so done_ keeps the destructor from removing that name a
    // second time.
    done_ = true;
    throw Failure("cannot write " + target_ + ": " + std::strerror(sync_errno));
  }
  // Both names are in one directory, so rename replaces the target in a single step, and readers
  // never see a partial file.
  if (std::rename(temp_.c_str(), file_.c_str()) != 0) {
    const int e = errno;
    std::remove(temp_.c_str());
    done_ = true;
    throw Failure("cannot write " + target_ + ": " + std::strerror(e));
  }
  done_ = true;
}

void finish_standard_output() {
  // Cleared first because an earlier write may have failed while this flush succeeds: ferror is
  // then set with errno still 0, and the general wording is used instead of an unrelated error.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int e = errno;
  if (flushed && !std::ferror(stdout)) return;
  throw Failure(std::string("cannot write the results to standard output: ") +
                (e != 0 ? std::strerror(e) : "a write failed"));
}

}  // namespace tool

#include "output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {
  if (target_.empty() || target_.back() == '/')
    throw Failure("cannot write '" + target_ + "': not a file name");
  struct stat st {};
  if (stat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw Failure("cannot write " + target_ + ": it is a directory");
  const std::string dir = directory_of(target_);
  // ".NAME.PID-N.tmp" beside the target, created here so that no other
  // writer takes the same name; permissions as a new file gets them.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = (dir == "/" ? "" : dir) + "/." + base_of(target_) + "." +
                             std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      temp_ = name;
      return;
    }
    if (errno != EEXIST)
      throw Failure("cannot write " + target_ + ": " + std::strerror(errno) + " (in " + dir + ")");
  }
  throw Failure("cannot write " + target_ + ": no free temporary name in " + dir);
}

OutputFile::~OutputFile() {
  if (!done_ && !temp_.empty()) std::remove(temp_.c_str());
}

void OutputFile::commit() {
  const int fd = open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  const int sync_errno = errno;
  if (fd >= 0) close(fd);
  if (!synced) {
    std::remove(temp_.c_str());
    done_ = true;
    throw Failure("cannot write " + target_ + ": " + std::strerror(sync_errno));
  }
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int e = errno;
    std::remove(temp_.c_str());
    done_ = true;
    throw Failure("cannot write " + target_ + ": " + std::strerror(e));
  }
  done_ = true;
}

}  // namespace tool

// A file that the tool writes appears under its name complete or not at all:
// it is written under a temporary name beside the target and renamed over it
// once every byte is on disk.  A target that is a symbolic link is followed:
// the file it names is the one replaced, and the link stays.  A target that
// exists and is not a regular file (a device such as /dev/null, a FIFO) is
// written through, never replaced.  A temporary file is removed when the
// tool is interrupted (SIGINT, SIGTERM, SIGHUP).
#pragma once

#include <string>

namespace tool {

class OutputFile {
 public:
  // Reserves a temporary name in the target's directory; throws Failure when
  // the directory does not take new files.
  explicit OutputFile(std::string target);
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  // Removes the temporary file unless commit() succeeded.
  ~OutputFile();
  // The name to write to: the temporary file, or the target itself when it
  // is written through.
  const std::string &temp() const { return temp_; }
  // The target as given.
  const std::string &target() const { return target_; }
  // Flushes the temporary file to disk and renames it to the target; throws
  // Failure (and removes the temporary file) when that fails.  Nothing to do
  // for a target written through.
  void commit();

 private:
  std::string target_, file_, temp_;
  bool through_ = false;
  bool done_ = false;
};

// Flushes standard output; throws Failure with the system's reason when a
// write to it failed (a full device, a closed pipe).
void finish_standard_output();

}  // namespace tool

// A file that the tool writes appears under its name complete or not at all:
// it is written under a temporary name beside the target and renamed over it
// once every byte is on disk.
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
  // The name to write to.
  const std::string &temp() const { return temp_; }
  const std::string &target() const { return target_; }
  // Flushes the temporary file to disk and renames it to the target; throws
  // Failure (and removes the temporary file) when that fails.
  void commit();

 private:
  std::string target_, temp_;
  bool done_ = false;
};

}  // namespace tool

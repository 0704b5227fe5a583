// The library reports on standard output; the tool keeps standard output for
// its results and takes the library's lines aside while it works.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common.hpp"

namespace tool {

std::string capture_library_output(const std::function<void()> &fn) {
  std::fflush(stdout);
  FILE *sink = std::tmpfile();
  const int saved = dup(STDOUT_FILENO);
  if (!sink || saved < 0) {
    if (sink) std::fclose(sink);
    if (saved >= 0) close(saved);
    fn();  // the lines then go where standard output goes
    return "";
  }
  dup2(fileno(sink), STDOUT_FILENO);
  struct Restore {
    int saved;
    ~Restore() {
      std::fflush(stdout);
      dup2(saved, STDOUT_FILENO);
      close(saved);
    }
  };
  {
    Restore restore{saved};
    fn();
  }
  std::string text;
  std::rewind(sink);
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, sink)) > 0) text.append(buf, n);
  std::fclose(sink);
  return text;
}

std::string indent_lines(const std::string &text, const std::string &indent) {
  std::string out;
  size_t pos = 0;
  std::string pending;  // empty lines held back until text follows them
  bool started = false;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    const std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
      if (started) pending += "\n";
      continue;
    }
    out += pending;
    pending.clear();
    out += indent + line + "\n";
    started = true;
  }
  return out;
}

}  // namespace tool

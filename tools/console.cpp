// The library reports on standard output (its failures and notes) and on
// standard error (its warnings), some lines without a newline.  The tool
// keeps standard output for its results: around every library call both
// descriptors go to one temporary file, and the tool decides afterwards where
// the complete lines go (standard error, a failure message, or nowhere with
// --quiet).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "console.hpp"
#include "errors.hpp"

namespace tool {

std::string capture_library_output(const std::function<void()> &fn) {
  std::fflush(stdout);
  std::fflush(stderr);
  FILE *sink = std::tmpfile();
  const int saved_out = dup(STDOUT_FILENO);
  const int saved_err = dup(STDERR_FILENO);
  if (!sink || saved_out < 0 || saved_err < 0) {
    if (sink) std::fclose(sink);
    if (saved_out >= 0) close(saved_out);
    if (saved_err >= 0) close(saved_err);
    throw Failure("cannot set aside what the library prints (no temporary file)");
  }
  dup2(fileno(sink), STDOUT_FILENO);
  dup2(fileno(sink), STDERR_FILENO);
  struct Restore {
    int out, err;
    ~Restore() {
      std::fflush(stdout);
      std::fflush(stderr);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      close(out);
      close(err);
    }
  };
  {
    Restore restore{saved_out, saved_err};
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

void forward_library_lines(const std::string &said) {
  const std::string lines = indent_lines(said, "");
  if (lines.empty()) return;
  std::fflush(stdout);
  std::fputs(lines.c_str(), stderr);
  std::fflush(stderr);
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

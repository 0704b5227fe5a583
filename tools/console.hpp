// What the library prints while the tool calls it, kept off the tool's own
// standard output.
#pragma once

#include <functional>
#include <string>

namespace tool {

// What the library printed on standard output and standard error while fn
// ran, in the order printed.  The library reports through both; the tool
// keeps its own stdout for results, so every library call that prints goes
// through here.  Throws Failure when no temporary file can be had.
std::string capture_library_output(const std::function<void()> &fn);
// Writes the non-empty lines of a capture on standard error, each ended by a
// newline.
void forward_library_lines(const std::string &said);

// Lines of text, each indented, without empty leading and trailing lines.
std::string indent_lines(const std::string &text, const std::string &indent);

}  // namespace tool

// Reading back what a test wrote or a run printed.
#pragma once

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace support {

// The file's bytes ("" when it cannot be read).
inline std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Printed failure lines carry the source line of the report, which is not
// part of their text: "HDFroutines, 123 " and "getanc, 45 " become
// "HDFroutines, # " and "getanc, # ".
inline std::string without_line_numbers(const std::string &printed) {
  return std::regex_replace(printed, std::regex("(HDFroutines|getanc), [0-9]+ "), "$1, # ");
}

}  // namespace support

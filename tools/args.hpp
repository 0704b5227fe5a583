// The command line of a command of the metoz tool: its options and their
// values.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "errors.hpp"

namespace tool {

// Options of one command: "--name value", "--name=value" or a bare flag.
struct OptionDef {
  std::string name;                        // without the leading dashes
  enum Kind { Flag, Value, Values } kind;  // Values: one or more words up to the next option
};

struct ParsedArgs {
  std::map<std::string, std::vector<std::string>> options;
  std::vector<std::string> positional;
  bool has(const std::string &name) const { return options.count(name) != 0; }
  // The value of an option given once; throws UsageError when it is missing
  // and required.
  std::string value(const std::string &name) const;
  std::string value_or(const std::string &name, const std::string &fallback) const;
};

// Parses argv[first..argc) against the options; "-h" and "--help" are always
// flags named "help".  Throws UsageError on an unknown option, a missing
// value or an option given twice.
ParsedArgs parse_args(int argc, char **argv, int first, const std::vector<OptionDef> &options);

}  // namespace tool

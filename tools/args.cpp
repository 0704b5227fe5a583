// Command-line parsing.
#include <cstdio>
#include <cstring>

#include "args.hpp"

namespace tool {

std::string ParsedArgs::value(const std::string &name) const {
  auto it = options.find(name);
  // An option present with an empty list counts as missing here. Flags and "help" are stored that
  // way, so has() is true for them while value() throws.
  if (it == options.end() || it->second.empty()) throw UsageError("--" + name + " is required");
  return it->second.front();
}

std::string ParsedArgs::value_or(const std::string &name, const std::string &fallback) const {
  auto it = options.find(name);
  return it == options.end() || it->second.empty() ? fallback : it->second.front();
}

ParsedArgs parse_args(int argc, char **argv, int first, const std::vector<OptionDef> &options) {
  ParsedArgs out;
  auto find = [&](const std::string &name) -> const OptionDef * {
    for (const OptionDef &s : options)
      if (s.name == name) return &s;
    return nullptr;
  };
  for (int i = first; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      out.options["help"];
      continue;
    }
    // rfind at position 0 tests for the "--" prefix only. Plain words and a lone "-" become
    // positional; "-x" and a bare "--" are rejected as unknown options.
    if (arg.rfind("--", 0) != 0 || arg == "--") {
      if (arg.size() > 1 && arg[0] == '-' && arg != "-") throw UsageError("unknown option " + arg);
      out.positional.push_back(arg);
      continue;
    }
    std::string name = arg.substr(2);
    std::string inline_value;
    bool has_inline = false;
    // The split is at the first '=', so "--var=ozone=o3" gives the name "var" and the value
    // "ozone=o3". "--name=" gives one empty value, which passes the check for a missing value
    // below.
    if (auto eq = name.find('='); eq != std::string::npos) {
      inline_value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_inline = true;
    }
    const OptionDef *option = find(name);
    if (!option) throw UsageError("unknown option --" + name);
    // Must come before operator[] below, which creates the entry and so marks even a flag as
    // given.
    if (out.options.count(name)) throw UsageError("--" + name + " is given twice");
    std::vector<std::string> &values = out.options[name];
    if (option->kind == OptionDef::Flag) {
      if (has_inline) throw UsageError("--" + name + " takes no value");
      continue;
    }
    if (has_inline) {
      values.push_back(inline_value);
    } else {
      // A value may itself start with '-' (a negative number), but not with "--".
      while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
        // Advancing i here keeps the outer loop from parsing the word again as a positional
        // argument.
        values.push_back(argv[++i]);
        if (option->kind == OptionDef::Value) break;
      }
    }
    if (values.empty()) throw UsageError("--" + name + " needs a value");
  }
  return out;
}

}  // namespace tool

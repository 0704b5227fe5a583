// metoz: the command-line face of the library.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "commands.hpp"
#include "errors.hpp"
#include "metoz.h"

namespace {

const char *const kUsage =
    "usage: metoz COMMAND [OPTIONS]\n"
    "\n"
    "Ancillary meteorological and ozone values, interpolated in space and time\n"
    "from climatology and near-real-time files.\n"
    "\n"
    "Commands:\n"
    "  sample DIR    write a small set of sample ancillary files into DIR\n"
    "  query         values at points or on a grid, as CSV, JSON or a table\n"
    "  info FILE...  what an ancillary or correction file holds, and what is wrong\n"
    "                with it\n"
    "  map           a PNG map of the values on a latitude/longitude grid\n"
    "\n"
    "metoz COMMAND --help shows the options of a command; metoz --version the\n"
    "version.\n";

// Maps a command word to its function, whose return value becomes the exit status of the program.
struct Command {
  const char *name;
  int (*run)(int, char **);
};

// The dispatch loop searches this table, so a new command needs an entry here and a line in
// kUsage.
const Command kCommands[] = {{"sample", tool::cmd_sample},
                             {"query", tool::cmd_query},
                             {"info", tool::cmd_info},
                             {"map", tool::cmd_map}};

}  // namespace

int main(int argc, char **argv) {
  // A missing command is a usage error, so the text goes to standard error with a failing status;
  // when help is asked for, the same text goes to standard output with success.
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return tool::kExitUsage;
  }
  const std::string first = argv[1];
  if (first == "--help" || first == "-h" || first == "help") {
    std::fputs(kUsage, stdout);
    return tool::kExitOk;
  }
  if (first == "--version") {
    std::printf("metoz %d.%d.%d\n", METOZ_VERSION_MAJOR, METOZ_VERSION_MINOR, METOZ_VERSION_PATCH);
    return tool::kExitOk;
  }
  for (const Command &c : kCommands) {
    if (first != c.name) continue;
    try {
      // The command gets the full argument list, so its own name is at argv[1] and its options
      // start at argv[2].
      return c.run(argc, argv);
    } catch (const tool::UsageError &e) {
      tool::report(c.name, e.what());
      std::fprintf(stderr, "Try 'metoz %s --help'.\n", c.name);
      return tool::kExitUsage;
    } catch (const tool::Failure &e) {
      tool::report(c.name, e.what());
      return tool::kExitFailure;
    } catch (const std::exception &e) {
      // Handlers are tried from top to bottom, so this general one must stay last. It turns
      // anything else derived from std::exception, such as std::bad_alloc, into a message and a
      // failure status instead of an abort.
      tool::report(c.name, e.what());
      return tool::kExitFailure;
    }
  }
  tool::report("", "unknown command '" + first + "'");
  std::fputs("Try 'metoz --help'.\n", stderr);
  return tool::kExitUsage;
}

/*
 * Flushes pending standard output before the error line; an empty command gives "metoz: message".
 */
#include "errors.hpp"

#include <cstdio>

namespace tool {

void report(const std::string &command, const std::string &message) {
  std::fflush(stdout);
  std::fprintf(stderr, "metoz%s%s: %s\n", command.empty() ? "" : " ", command.c_str(),
               message.c_str());
}

}  // namespace tool

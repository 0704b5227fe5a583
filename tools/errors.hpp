// How a command of the metoz tool ends: its exit status, the two kinds of
// failure it throws, and the line that reports one.
#pragma once

#include <stdexcept>
#include <string>

namespace tool {

// Exit statuses of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the request or a file failed
inline constexpr int kExitUsage = 2;    // the command line is wrong

// A wrong command line: reported with the command's name and a pointer to
// its --help, exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A failure of the work itself (a file, a request): exit status 1.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writes the message as "metoz CMD: message" on standard error.
void report(const std::string &command, const std::string &message);

}  // namespace tool

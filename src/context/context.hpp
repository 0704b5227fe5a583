// What a context owns: its options (with copies of the variable names), the
// status and message of its last request, and the lines of its last request
// for the log callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "context/request_report.hpp"
#include "metoz_context.h"

namespace metoz::context {

struct Options {
  std::size_t memory_budget = 0;  // as given; 0 is the cache's default
  unsigned threads = 1;           // resolved: at least 1
  metoz_log_fn log = nullptr;
  void *log_user = nullptr;
  std::vector<std::pair<int32_t, std::string>> variables;
  double nearest_within = 0.0;  // seconds, 0 or more (infinite: any instant)
};

// Options checked and copied; false when they are invalid.
bool take_options(const metoz_options *given, Options *options);

}  // namespace metoz::context

struct metoz_context {
  metoz::context::Options options;
  int status = METOZ_OK;
  std::string message;
  metoz::context::LogLines log_lines;
};

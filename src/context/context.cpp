#include "context/context.hpp"

#include <thread>

namespace metoz::context {

bool take_options(const metoz_options *given, Options *options) {
  if (given == nullptr) {
    options->threads = std::max(1u, std::thread::hardware_concurrency());
    return true;
  }
  if (given->nvariables > 0 && given->variables == nullptr) return false;
  if (!(given->nearest_within >= 0.0)) return false;  // negative or NaN
  for (std::size_t k = 0; k < given->nvariables; ++k) {
    const metoz_variable &v = given->variables[k];
    if (v.param < METOZ_Z_WIND || v.param > METOZ_REL_HUM || v.name == nullptr || v.name[0] == '\0')
      return false;
    options->variables.emplace_back(v.param, v.name);
  }
  options->memory_budget = given->memory_budget;
  options->threads =
      given->threads == 0 ? std::max(1u, std::thread::hardware_concurrency()) : given->threads;
  options->log = given->log;
  options->log_user = given->log_user;
  options->nearest_within = given->nearest_within;
  return true;
}

}  // namespace metoz::context

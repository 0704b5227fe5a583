/*
 * Validates the caller's options and copies them into the context's own form. The result is to be
 * used only when true is returned: a refusal partway can leave some variables already added.
 */
#include "context/context.hpp"

#include <string>
#include <thread>

#include "common/names.hpp"

namespace metoz::context {

bool take_options(const metoz_options *given, Options *options) {
  if (given == nullptr) {
    // hardware_concurrency() may return 0 when the count is unknown; max keeps the promise of at
    // least one thread.
    options->threads = std::max(1u, std::thread::hardware_concurrency());
    return true;
  }
  if (given->nvariables > 0 && given->variables == nullptr) return false;
  if (!(given->nearest_within >= 0.0)) return false;  // negative or NaN
  for (std::size_t k = 0; k < given->nvariables; ++k) {
    const metoz_variable &v = given->variables[k];
    if (v.param < METOZ_Z_WIND || v.param > METOZ_REL_HUM || v.name == nullptr || v.name[0] == '\0')
      return false;
    // Two names for one parameter leave the choice open: refused, and said.
    for (const auto &[param, name] : options->variables) {
      // Each name is compared with those already accepted, so the finished list has at most one
      // entry per parameter.
      if (param != v.param) continue;
      // The caller's own callback is used here because options->log is not set until every check
      // has passed.
      if (given->log != nullptr) {
        const std::string line = "metoz_context_new: the variables name " +
                                 std::string(names::kParameters[static_cast<std::size_t>(param)]) +
                                 " twice (\"" + name + "\" and \"" + v.name + "\")";
        given->log(given->log_user, METOZ_LOG_ERROR, line.c_str());
      }
      return false;
    }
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

/*
 * Holds the one default State behind a function-local static pointer.
 */
#include "legacy/state.hpp"

#include <mutex>

#include "common/library_lock.hpp"

namespace metoz {
namespace {

State *&default_slot() {
  static State *state = nullptr;
  return state;
}

}  // namespace

State &default_state() {
  State *&state = default_slot();
  if (state == nullptr) state = new State;
  return *state;
}

void reset_default_state() {
  const std::lock_guard<std::recursive_mutex> hold(library_lock());
  State *&state = default_slot();
  delete state;
  // Nulled before the steps that follow, so that an exception there leaves default_state a slot to
  // refill.
  state = nullptr;
  hdf::reset_process_records();
  state = new State;
}

}  // namespace metoz

#pragma once

#include <mutex>

namespace simcam {

// The simulated SDKs keep their test controls in one record guarded by its `mutex`; these
// set and read one field of it under that lock.
template <typename State, typename T, typename V>
void assign_locked(State& state, T State::*field, V value) {
  std::lock_guard lock(state.mutex);
  state.*field = value;
}

template <typename State, typename T>
T read_locked(State& state, T State::*field) {
  std::lock_guard lock(state.mutex);
  return state.*field;
}

}  // namespace simcam

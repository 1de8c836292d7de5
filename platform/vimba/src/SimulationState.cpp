#include "SimulationState.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "simcam/EnvironmentCount.h"
#include "simcam/LockedField.h"
#include "vimba_sim/VimbaSimulation.h"

namespace vimba_sim {

namespace {

struct State {
  std::mutex mutex;
  std::optional<unsigned> camera_count;
  simcam::StreamSettings stream;
  VmbErrorType startup = VmbErrorSuccess;
  VmbErrorType open = VmbErrorSuccess;
  VmbErrorType start_capture = VmbErrorSuccess;
  VmbErrorType feature_write = VmbErrorSuccess;
  VmbErrorType frame_read = VmbErrorSuccess;
  unsigned frame_read_count = 0;
  bool without_interface = false;
  std::chrono::milliseconds requeue_delay{0};
  std::vector<std::string> calls;
  std::atomic<std::uint64_t> delivered{0};
  std::atomic<std::uint64_t> lost{0};
  std::atomic<std::uint64_t> exceptions{0};
  std::atomic<int> in_callback{0};
};

State& state() {
  static State s;
  return s;
}

VmbErrorType environment_startup_error() {
  const char* value = std::getenv("MORVALEN_SIM_VIMBA_STARTUP_ERROR");
  if (value == nullptr || *value == '\0') {
    return VmbErrorSuccess;
  }
  return static_cast<VmbErrorType>(std::atoi(value));
}

template <typename T, typename V>
void assign(T State::*field, V value) {
  simcam::assign_locked(state(), field, value);
}

template <typename T>
T read(T State::*field) {
  return simcam::read_locked(state(), field);
}

}  // namespace

void set_camera_count(unsigned count) { assign(&State::camera_count, std::optional<unsigned>(count)); }

unsigned camera_count() {
  std::lock_guard lock(state().mutex);
  if (!state().camera_count) {
    state().camera_count = simcam::environment_count("MORVALEN_SIM_VIMBA_CAMERAS");
  }
  return *state().camera_count;
}

void set_stream_settings(const simcam::StreamSettings& settings) { assign(&State::stream, settings); }

void fail_startup(VmbErrorType code) { assign(&State::startup, code); }

void fail_open(VmbErrorType code) { assign(&State::open, code); }

void fail_start_capture(VmbErrorType code) { assign(&State::start_capture, code); }

void fail_feature_writes(VmbErrorType code) { assign(&State::feature_write, code); }

void fail_frame_reads(VmbErrorType code, unsigned count) {
  std::lock_guard lock(state().mutex);
  state().frame_read = code;
  state().frame_read_count = count;
}

void set_cameras_without_interface(bool without) { assign(&State::without_interface, without); }

void set_requeue_delay(std::chrono::milliseconds delay) { assign(&State::requeue_delay, delay); }

void reset_controls() {
  std::lock_guard lock(state().mutex);
  State& s = state();
  s.startup = s.open = s.start_capture = s.feature_write = s.frame_read = VmbErrorSuccess;
  s.frame_read_count = 0;
  s.without_interface = false;
  s.requeue_delay = std::chrono::milliseconds(0);
  s.calls.clear();
}

std::vector<std::string> calls() {
  std::lock_guard lock(state().mutex);
  return state().calls;
}

void clear_calls() {
  std::lock_guard lock(state().mutex);
  state().calls.clear();
}

std::uint64_t frames_delivered() { return state().delivered.load(); }
std::uint64_t frames_lost() { return state().lost.load(); }
std::uint64_t callback_exceptions() { return state().exceptions.load(); }
int callbacks_running() { return state().in_callback.load(); }

namespace detail {

void record_call(const std::string& call) {
  std::lock_guard lock(state().mutex);
  state().calls.push_back(call);
}

VmbErrorType startup_error() {
  std::lock_guard lock(state().mutex);
  return state().startup != VmbErrorSuccess ? state().startup : environment_startup_error();
}

VmbErrorType open_error() { return read(&State::open); }

VmbErrorType start_capture_error() { return read(&State::start_capture); }

VmbErrorType feature_write_error() { return read(&State::feature_write); }

VmbErrorType take_frame_read_error() {
  std::lock_guard lock(state().mutex);
  if (state().frame_read_count == 0) {
    return VmbErrorSuccess;
  }
  --state().frame_read_count;
  return state().frame_read;
}

bool without_interface() { return read(&State::without_interface); }

std::chrono::milliseconds requeue_delay() { return read(&State::requeue_delay); }

simcam::StreamSettings stream_settings() { return read(&State::stream); }

void count_delivered() { state().delivered.fetch_add(1); }
void count_lost() { state().lost.fetch_add(1); }
void count_callback_exception() { state().exceptions.fetch_add(1); }
void callback_entered() { state().in_callback.fetch_add(1); }
void callback_left() { state().in_callback.fetch_sub(1); }

VmbErrorType read_string(const std::string& text, char* buffer, VmbUint32_t& length) {
  VmbUint32_t needed = static_cast<VmbUint32_t>(text.size() + 1);
  if (buffer == nullptr) {
    length = needed;
    return VmbErrorSuccess;
  }
  if (length < needed) {
    length = needed;
    return VmbErrorMoreData;
  }
  std::memcpy(buffer, text.c_str(), needed);
  length = needed;
  return VmbErrorSuccess;
}

}  // namespace detail
}  // namespace vimba_sim

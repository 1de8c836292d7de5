/*
 * Keeps the process-wide state that the test controls write and the SDK classes consult on their
 * calls. It also records which device is connected under which ID, so that a second camera object
 * is turned away. One mutex guards everything except the atomic image counter. It is not
 * recursive, so code that holds it must not call the functions here that lock it themselves.
 */
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "Device.h"
#include "neoapi/NeoException.hpp"
#include "neoapi_sim/NeoAPISimulation.h"
#include "simcam/EnvironmentCount.h"
#include "simcam/LockedField.h"

namespace neoapi_sim {

namespace {

struct State {
  std::mutex mutex;
  // Empty until the count is set or first needed, so a count set early keeps the environment from
  // being read.
  std::optional<unsigned> camera_count;
  simcam::StreamSettings stream;
  bool fail_refresh = false;
  bool fail_connect = false;
  bool fail_writes = false;
  bool fail_reads = false;
  unsigned get_image_failures = 0;
  // These three maps hold overrides only; a name that is missing gets the default of the function
  // that looks it up.
  std::map<std::string, bool> available;
  std::map<std::string, bool> writable;
  std::map<std::string, std::string> representation;
  // Weak references, so this table does not keep a device alive: a camera is free again once its
  // last holder lets go.
  std::map<std::string, std::weak_ptr<detail::Device>> connected;
  // Atomic, so that streaming cameras can count images without taking the mutex.
  std::atomic<std::uint64_t> streamed{0};
};

// Built on the first call, so it is ready even when another static object's constructor uses a
// control.
State& state() {
  static State s;
  return s;
}

// The caller must hold the mutex. connect_device uses this because camera_count would lock it a
// second time.
unsigned count_locked(State& s) {
  if (!s.camera_count) {
    s.camera_count = simcam::environment_count("MORVALEN_SIM_NEOAPI_CAMERAS");
  }
  return *s.camera_count;
}

std::string camera_id(unsigned i) { return "700000" + std::to_string(i); }

// The pointer to member picks the field, so one helper serves fields of different types.
template <typename T, typename V>
void assign(T State::*field, V value) {
  simcam::assign_locked(state(), field, value);
}

template <typename T>
T read(T State::*field) {
  return simcam::read_locked(state(), field);
}

}  // namespace

// An explicit 0 is stored as a set value and does not fall back to the environment.
void set_camera_count(unsigned count) { assign(&State::camera_count, std::optional<unsigned>(count)); }

unsigned camera_count() {
  std::lock_guard lock(state().mutex);
  return count_locked(state());
}

void set_stream_settings(const simcam::StreamSettings& settings) { assign(&State::stream, settings); }

void fail_refresh(bool fail) { assign(&State::fail_refresh, fail); }

void fail_connect(bool fail) { assign(&State::fail_connect, fail); }

void fail_feature_writes(bool fail) { assign(&State::fail_writes, fail); }

void fail_feature_reads(bool fail) { assign(&State::fail_reads, fail); }

// Replaces what is left of an earlier count instead of adding to it.
void fail_get_image(unsigned count) { assign(&State::get_image_failures, count); }

void set_feature_available(const std::string& name, bool available) {
  std::lock_guard lock(state().mutex);
  state().available[name] = available;
}

void set_feature_writable(const std::string& name, bool writable) {
  std::lock_guard lock(state().mutex);
  state().writable[name] = writable;
}

void set_feature_representation(const std::string& name, const std::string& representation) {
  std::lock_guard lock(state().mutex);
  state().representation[name] = representation;
}

// Stream settings, connected devices and the image total are left alone too.
void reset_controls() {
  std::lock_guard lock(state().mutex);
  State& s = state();
  s.fail_refresh = s.fail_connect = s.fail_writes = s.fail_reads = false;
  s.get_image_failures = 0;
  s.available.clear();
  s.writable.clear();
  s.representation.clear();
}

std::uint64_t images_streamed() { return state().streamed.load(); }

namespace detail {

std::shared_ptr<Device> connect_device(const std::string& id) {
  State& s = state();
  // Held until the device is registered, so two threads cannot both find the same camera free.
  std::unique_lock lock(s.mutex);
  if (s.fail_connect) {
    throw NeoAPI::NotConnectedException("connecting camera " + id + " failed");
  }
  unsigned index = 0;
  unsigned count = count_locked(s);
  // IDs are compared as text: "7000002" stops at index 2 when there are three cameras, but with
  // two the loop runs to index == count and the connect fails.
  while (index < count && camera_id(index) != id) {
    ++index;
  }
  if (index == count) {
    throw NeoAPI::NotConnectedException("no camera with id " + id);
  }
  // Looking up an ID that was never connected adds an empty weak reference, which counts as
  // expired and so passes.
  if (!s.connected[id].expired()) {
    throw NeoAPI::NoAccessException("camera " + id + " is held by another camera object");
  }
  simcam::StreamSettings stream = s.stream;
  // Changes the local copy only, giving each camera its own seed: with a base seed of 5, camera 2
  // gets 7.
  stream.seed += index;
  // Streaming starts while the mutex is still held; the frame callback does not need it, because
  // it only touches the atomic counter here.
  auto device = std::make_shared<Device>(id, stream);
  s.connected[id] = device;
  return device;
}

bool refresh_fails() { return read(&State::fail_refresh); }

bool connect_fails() { return read(&State::fail_connect); }

bool feature_writes_fail() { return read(&State::fail_writes); }

bool feature_reads_fail() { return read(&State::fail_reads); }

// Testing and counting down under one lock makes a count of 2 fail exactly two calls, even when
// several threads fetch images.
bool take_get_image_failure() {
  std::lock_guard lock(state().mutex);
  if (state().get_image_failures == 0) {
    return false;
  }
  --state().get_image_failures;
  return true;
}

bool feature_available(const std::string& name) {
  std::lock_guard lock(state().mutex);
  auto it = state().available.find(name);
  return it == state().available.end() || it->second;
}

bool feature_writable(const std::string& name) {
  std::lock_guard lock(state().mutex);
  auto it = state().writable.find(name);
  return it == state().writable.end() || it->second;
}

// An override wins over the built-in answers, even if it is an empty string.
std::string feature_representation(const std::string& name) {
  std::lock_guard lock(state().mutex);
  auto it = state().representation.find(name);
  if (it != state().representation.end()) {
    return it->second;
  }
  if (name == "ExposureTime") {
    return "Logarithmic";
  }
  return name == "DeviceClockFrequency" ? "PureNumber" : "Linear";
}

void count_streamed() { state().streamed.fetch_add(1); }

std::vector<NeoAPI::CamInfo> listed_cameras() {
  // This check and camera_count below each take the mutex, so it must not be held on entry.
  if (refresh_fails()) {
    throw NeoAPI::NeoException("refreshing the camera list failed");
  }
  std::vector<NeoAPI::CamInfo> entries;
  unsigned count = camera_count();
  for (unsigned i = 0; i < count; ++i) {
    entries.emplace_back(camera_id(i), "VCXG-SIM", "Baumer", "SIM" + std::to_string(i), "GEV");
  }
  return entries;
}

}  // namespace detail
}  // namespace neoapi_sim

// Host platform internals shared by the runtime, driver and executor sources.
#pragma once

#include <cuda.h>
#include <cuda_runtime_api.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace host_platform {

constexpr int kDeviceCount = 1;
constexpr const char* kDeviceName = "host CPU";

// Driver contexts. Destroyed contexts are kept (marked dead) so a stale handle is detected
// rather than dereferenced after free.
struct Context {
  CUdevice device = 0;
  bool primary = false;
  std::atomic<bool> alive{true};
};

// Returns the context current on this thread. When none is, the runtime's rule applies:
// the primary context of the thread's device becomes current.
CUcontext runtime_context();
bool context_alive(CUcontext ctx);
// Frees every allocation of a context being destroyed.
void release_context_memory(CUcontext ctx);

// Records `error` as this thread's last error (cudaSuccess leaves it) and returns it.
cudaError_t set_error(cudaError_t error);

// Streams: a queue of operations. Immediate mode runs each operation in submit(); deferred
// mode keeps them until a synchronisation drains the stream.
struct Stream {
  CUcontext context = nullptr;
  unsigned int flags = 0;
  bool special = false;  // legacy or per-thread default stream: never destroyed
  std::mutex queue_mutex;
  std::deque<std::pair<uint64_t, std::function<void()>>> queue;
  uint64_t submitted = 0;  // sequence number of the last submitted operation
  std::atomic<uint64_t> completed{0};
  std::mutex run_mutex;  // held while draining, so the operations run in order
};

// Resolves a handle (0, cudaStreamLegacy, cudaStreamPerThread or a created stream);
// nullptr when it names no live stream.
Stream* resolve_stream(cudaStream_t handle);
// Queues (or runs) an operation; returns its sequence number on the stream. An operation on
// the legacy stream first completes the work of every blocking stream, as the runtime's
// legacy default stream synchronises with them.
uint64_t submit(Stream* stream, std::function<void()> op);
// Runs the stream's queued operations up to and including sequence number `upto`.
void drain(Stream* stream, uint64_t upto = UINT64_MAX);
// Drains every stream (device-wide synchronisation).
void drain_all();

using Clock = std::chrono::steady_clock;

}  // namespace host_platform

// Host platform: streams and events. Operations run in the calling thread before the call
// returns, unless deferred execution is on (host_platform/Control.h); events take the
// steady-clock time when their record operation runs.
#include <cuda_runtime_api.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "State.h"
#include "host_platform/Control.h"

namespace host_platform {
namespace {

// MORVALEN_DEFERRED_EXECUTION=1 starts the process in deferred mode, so that whole test
// suites and program runs can be checked for missing synchronisations.
bool deferred_from_environment() {
  // Only the exact value "1" turns deferred mode on; unset, "true" or "01" all leave it off.
  const char* env = std::getenv("MORVALEN_DEFERRED_EXECUTION");
  return env != nullptr && std::string(env) == "1";
}

std::atomic<bool> deferred{deferred_from_environment()};

struct StreamRegistry {
  std::recursive_mutex mutex;  // drain_all holds it while draining; a drained legacy op may drain again
  std::unordered_set<Stream*> streams;
};

// Never deleted, so threads that end late and static destructors can still lock it.
StreamRegistry& streams() {
  static auto* r = new StreamRegistry();
  return *r;
}

Stream* legacy_stream() {
  static Stream* s = [] {
    auto* st = new Stream();
    st->special = true;
    std::lock_guard lock(streams().mutex);
    streams().streams.insert(st);
    return st;
  }();
  return s;
}

// The per-thread default stream lives as long as its thread; its pending work runs when
// the thread ends.
struct PerThreadStream {
  Stream* stream = nullptr;
  // Created on first use, so a thread that never names this stream adds nothing to the registry.
  Stream* get() {
    if (!stream) {
      stream = new Stream();
      stream->special = true;
      std::lock_guard lock(streams().mutex);
      streams().streams.insert(stream);
    }
    return stream;
  }
  ~PerThreadStream() {
    if (!stream) return;
    // Pending work has to run before the stream leaves the registry, because drain_all can no
    // longer reach it afterwards. The delete below still happens under the registry lock, which
    // drain_all holds for its whole walk.
    drain(stream);
    std::lock_guard lock(streams().mutex);
    streams().streams.erase(stream);
    delete stream;
  }
};
thread_local PerThreadStream per_thread_stream;

// State of the latest record only. Each record raises `generation`, so when an event is recorded
// twice before a drain, the first operation carries 1, finds 2 and leaves time and completion to
// the second.
struct Event {
  unsigned int flags = 0;
  std::mutex mutex;
  bool recorded = false;
  bool complete = false;
  uint64_t generation = 0;
  Clock::time_point time{};
  Stream* stream = nullptr;
  uint64_t seq = 0;
};

struct EventRegistry {
  std::mutex mutex;
  std::unordered_map<cudaEvent_t, std::shared_ptr<Event>> events;
};

EventRegistry& events() {
  static auto* r = new EventRegistry();
  return *r;
}

// The returned reference keeps the event alive for the caller even if cudaEventDestroy removes it
// meanwhile.
std::shared_ptr<Event> find_event(cudaEvent_t handle) {
  if (!handle) return nullptr;
  EventRegistry& r = events();
  std::lock_guard lock(r.mutex);
  auto it = r.events.find(handle);
  return it == r.events.end() ? nullptr : it->second;
}

// Runs operations from the front while their number is at most `upto`: with 3, 4, 5 queued and
// upto 4, it runs 3 and 4 and leaves 5. A second drainer waits on run_mutex until the first is
// done. queue_mutex is released before the operation runs, so submitting to the stream is not
// blocked by a long operation.
void run_ops(Stream* stream, uint64_t upto) {
  std::lock_guard run(stream->run_mutex);
  for (;;) {
    std::pair<uint64_t, std::function<void()>> op;
    {
      std::lock_guard lock(stream->queue_mutex);
      if (stream->queue.empty() || stream->queue.front().first > upto) return;
      op = std::move(stream->queue.front());
      stream->queue.pop_front();
    }
    op.second();
    // Stored only after the operation has returned; cudaStreamQuery relies on this to notice one
    // that is off the queue but still running.
    stream->completed = op.first;
  }
}

}  // namespace

void set_deferred_execution(bool on) {
  // Drain while still deferred: immediate submits bypass the queue, so work left in it would be
  // overtaken by newer operations.
  if (!on) drain_all();
  deferred = on;
}

bool deferred_execution() { return deferred.load(std::memory_order_relaxed); }

Stream* resolve_stream(cudaStream_t handle) {
  if (handle == nullptr || handle == cudaStreamLegacy) return legacy_stream();
  if (handle == cudaStreamPerThread) return per_thread_stream.get();
  // The handle is only compared as an address until the registry confirms it, so a stale one is
  // not dereferenced here.
  auto* s = reinterpret_cast<Stream*>(handle);
  std::lock_guard lock(streams().mutex);
  return streams().streams.count(s) ? s : nullptr;
}

uint64_t submit(Stream* stream, std::function<void()> op) {
  // Immediate mode touches neither queue nor counters. Queued operations are numbered from 1, so
  // draining up to the returned 0 runs nothing.
  if (!deferred_execution()) {
    op();
    return 0;
  }
  if (stream == legacy_stream()) {
    // The legacy default stream waits for every blocking stream's earlier work.
    std::lock_guard lock(streams().mutex);
    // This happens at submission, not when the legacy operation runs. Non-blocking streams are
    // skipped, and the legacy stream's own earlier work simply stays ahead in its queue.
    for (Stream* s : streams().streams) {
      if (s != stream && !(s->flags & cudaStreamNonBlocking)) run_ops(s, UINT64_MAX);
    }
  }
  std::lock_guard lock(stream->queue_mutex);
  // Numbering and queueing share one lock, which keeps the queue ascending; run_ops stops at the
  // first larger number and depends on that.
  uint64_t seq = ++stream->submitted;
  stream->queue.emplace_back(seq, std::move(op));
  return seq;
}

void drain(Stream* stream, uint64_t upto) { run_ops(stream, upto); }

void drain_all() {
  std::lock_guard lock(streams().mutex);
  for (Stream* s : streams().streams) run_ops(s, UINT64_MAX);
}

}  // namespace host_platform

using namespace host_platform;

extern "C" {

cudaError_t cudaStreamCreateWithFlags(cudaStream_t* stream, unsigned int flags) {
  if (!stream || flags > cudaStreamNonBlocking) return set_error(cudaErrorInvalidValue);
  auto* s = new Stream();
  s->context = runtime_context();
  s->flags = flags;
  {
    std::lock_guard lock(streams().mutex);
    streams().streams.insert(s);
  }
  *stream = reinterpret_cast<cudaStream_t>(s);
  return cudaSuccess;
}

cudaError_t cudaStreamCreate(cudaStream_t* stream) { return cudaStreamCreateWithFlags(stream, cudaStreamDefault); }

cudaError_t cudaStreamDestroy(cudaStream_t handle) {
  if (handle == nullptr || handle == cudaStreamLegacy || handle == cudaStreamPerThread) {
    return set_error(cudaErrorInvalidResourceHandle);
  }
  Stream* s = resolve_stream(handle);
  if (!s) return set_error(cudaErrorInvalidResourceHandle);
  // Queued operations are completed, not dropped, before the stream is deleted.
  drain(s);
  {
    std::lock_guard lock(streams().mutex);
    if (!streams().streams.erase(s)) return set_error(cudaErrorInvalidResourceHandle);
  }
  delete s;
  return cudaSuccess;
}

cudaError_t cudaStreamSynchronize(cudaStream_t handle) {
  Stream* s = resolve_stream(handle);
  if (!s) return set_error(cudaErrorInvalidResourceHandle);
  drain(s);
  return cudaSuccess;
}

cudaError_t cudaStreamQuery(cudaStream_t handle) {
  Stream* s = resolve_stream(handle);
  if (!s) return set_error(cudaErrorInvalidResourceHandle);
  std::lock_guard lock(s->queue_mutex);
  // An empty queue alone is not enough: while operation 3 of 3 runs, the queue is empty but
  // `completed` is still 2. A query runs nothing itself, so deferred work stays not ready until
  // something drains it.
  return s->queue.empty() && s->completed == s->submitted ? cudaSuccess : cudaErrorNotReady;
}

cudaError_t cudaStreamWaitEvent(cudaStream_t handle, cudaEvent_t event, unsigned int flags) {
  Stream* s = resolve_stream(handle);
  if (!s) return set_error(cudaErrorInvalidResourceHandle);
  auto e = find_event(event);
  if (!e) return set_error(cudaErrorInvalidResourceHandle);
  if (flags != 0) return set_error(cudaErrorInvalidValue);
  Stream* source = nullptr;
  uint64_t seq = 0;
  {
    // Copy the target under the lock and drain after releasing it, since the record operation
    // takes the same mutex. An event never recorded, or already complete, needs no wait.
    std::lock_guard lock(e->mutex);
    if (e->recorded && !e->complete) {
      source = e->stream;
      seq = e->seq;
    }
  }
  // Completing the recorded work now orders it before everything queued on `s` later.
  if (source) drain(source, seq);
  return cudaSuccess;
}

cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags) {
  if (!event || flags > (cudaEventBlockingSync | cudaEventDisableTiming | 0x04)) {
    return set_error(cudaErrorInvalidValue);
  }
  auto e = std::make_shared<Event>();
  e->flags = flags;
  // The handle is the event's own address, which stays fixed while the map holds the shared
  // pointer.
  auto handle = reinterpret_cast<cudaEvent_t>(e.get());
  {
    std::lock_guard lock(events().mutex);
    events().events[handle] = std::move(e);
  }
  *event = handle;
  return cudaSuccess;
}

cudaError_t cudaEventCreate(cudaEvent_t* event) { return cudaEventCreateWithFlags(event, cudaEventDefault); }

cudaError_t cudaEventDestroy(cudaEvent_t event) {
  // This drops only the registry's reference; a record operation still queued holds its own.
  std::lock_guard lock(events().mutex);
  if (!event || !events().events.erase(event)) return set_error(cudaErrorInvalidResourceHandle);
  return cudaSuccess;
}

cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t handle) {
  auto e = find_event(event);
  if (!e) return set_error(cudaErrorInvalidResourceHandle);
  Stream* s = resolve_stream(handle);
  if (!s) return set_error(cudaErrorInvalidResourceHandle);
  uint64_t generation;
  {
    std::lock_guard lock(e->mutex);
    // Reset before submitting: in immediate mode the operation completes the event inside
    // submit(), and a later reset would erase that. Until the real number is known, UINT64_MAX
    // makes a waiter drain the whole stream.
    e->recorded = true;
    e->complete = false;
    generation = ++e->generation;
    e->stream = s;
    e->seq = UINT64_MAX;
  }
  uint64_t seq = submit(s, [e, generation] {
    // Read the clock before locking, so waiting for the mutex does not count as elapsed time.
    auto now = Clock::now();
    std::lock_guard lock(e->mutex);
    if (e->generation != generation) return;  // recorded again since
    e->time = now;
    e->complete = true;
  });
  std::lock_guard lock(e->mutex);
  // A newer record may have taken over the event meanwhile; its number must not be replaced by
  // this older one.
  if (e->generation == generation) e->seq = seq;
  return cudaSuccess;
}

cudaError_t cudaEventQuery(cudaEvent_t event) {
  auto e = find_event(event);
  if (!e) return set_error(cudaErrorInvalidResourceHandle);
  std::lock_guard lock(e->mutex);
  // An event that was never recorded counts as complete.
  return (!e->recorded || e->complete) ? cudaSuccess : cudaErrorNotReady;
}

cudaError_t cudaEventSynchronize(cudaEvent_t event) {
  auto e = find_event(event);
  if (!e) return set_error(cudaErrorInvalidResourceHandle);
  Stream* source = nullptr;
  uint64_t seq = 0;
  {
    std::lock_guard lock(e->mutex);
    if (!e->recorded || e->complete) return cudaSuccess;
    source = e->stream;
    seq = e->seq;
  }
  drain(source, seq);
  return cudaSuccess;
}

cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end) {
  if (!ms) return set_error(cudaErrorInvalidValue);
  auto a = find_event(start);
  auto b = find_event(end);
  if (!a || !b) return set_error(cudaErrorInvalidResourceHandle);
  std::unique_lock lock_a(a->mutex, std::defer_lock);
  std::unique_lock lock_b(b->mutex, std::defer_lock);
  // The mutex is not recursive, so the same event passed twice is locked once. For two events,
  // std::lock avoids a deadlock with a call that names them in the opposite order.
  if (a == b) {
    lock_a.lock();
  } else {
    std::lock(lock_a, lock_b);
  }
  if ((a->flags | b->flags) & cudaEventDisableTiming) return set_error(cudaErrorInvalidResourceHandle);
  if (!a->recorded || !b->recorded) return set_error(cudaErrorInvalidResourceHandle);
  // Pending events are reported, not drained. Once both are complete, the result is negative if
  // `end` ran before `start`.
  if (!a->complete || !b->complete) return set_error(cudaErrorNotReady);
  *ms = std::chrono::duration<float, std::milli>(b->time - a->time).count();
  return cudaSuccess;
}

}  // extern "C"

namespace host_platform {

cudaError_t run_on_stream(cudaStream_t handle, std::function<void()> work) {
  Stream* s = resolve_stream(handle);
  if (!s) return set_error(cudaErrorInvalidResourceHandle);
  // Called for its effect: it makes a context current on this thread before the work is submitted.
  // In deferred mode the work runs later, on whichever thread drains the stream, so what it
  // captures must live until then.
  runtime_context();
  submit(s, std::move(work));
  return cudaSuccess;
}

}  // namespace host_platform

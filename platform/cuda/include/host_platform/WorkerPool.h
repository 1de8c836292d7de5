// Host platform: the one process-wide pool of worker threads. Kernel blocks and the
// optical-flow estimator share it, so they never compete with a second pool for the cores.
#pragma once

#include <cstddef>
#include <functional>

namespace host_platform {

// Runs body(0) .. body(n - 1), spread over the workers and the calling thread, and returns
// when all have finished. The calling thread takes part, so a nested call from inside a
// body (or from a worker) cannot deadlock. The first exception thrown by a body is
// rethrown here after the others have finished.
void parallel_for(size_t n, const std::function<void(size_t)>& body);

// Threads that run bodies at once: the workers plus the caller. MORVALEN_WORKERS overrides
// the hardware thread count.
size_t worker_count();

// While one exists on a thread, the parallel_for calls of that thread go ahead of the others
// in the workers' queue: a worker looking for work takes theirs before any queued earlier.
// The optical-flow stand-in uses one, as the chain waits for its field (on a GPU the
// accelerator does not queue behind the kernels). Scopes nest.
class UrgentWorkScope {
 public:
  UrgentWorkScope();
  ~UrgentWorkScope();
  UrgentWorkScope(const UrgentWorkScope&) = delete;
  UrgentWorkScope& operator=(const UrgentWorkScope&) = delete;
};

}  // namespace host_platform

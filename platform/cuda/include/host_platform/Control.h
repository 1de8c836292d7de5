// Host platform: settings that only the CPU stand-in has, for tests and benchmarks.
#pragma once

#include <cstddef>

namespace host_platform {

// Deferred execution: queued operations (copies, memsets, kernels, event records) wait
// until their stream is synchronised, an event recorded after them is synchronised or
// waited on, or a synchronous call needs them; a missing synchronisation then shows up as
// wrong data. Off by default (everything runs before the call returns); on from the start
// when MORVALEN_DEFERRED_EXECUTION=1.
void set_deferred_execution(bool on);
bool deferred_execution();

// Strict kernel checks, for tests. Every __syncthreads() must be reached by every thread of
// its block: a barrier that some threads reach after others of the block have left the
// kernel is reported on the error stream and the process aborts (on a GPU it hangs or
// corrupts the block's state). And each block starts with its __shared__ memory filled with
// kSharedPoison, so a read before any write shows (NaN floats, -1 integers). Off by
// default; MORVALEN_STRICT_KERNELS=1 switches it on at start-up.
void set_strict_kernels(bool on);
bool strict_kernels();
inline constexpr unsigned char kSharedPoison = 0xff;

// Size of the device memory; allocations beyond it fail with cudaErrorMemoryAllocation.
// Default 8 GiB, or MORVALEN_DEVICE_MEMORY_MB.
void set_device_memory_size(size_t bytes);
size_t device_memory_size();
// Bytes of device memory currently allocated.
size_t device_memory_in_use();

// The device's UUID as NVML prints it ("GPU-xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx").
const char* device_uuid_text();

}  // namespace host_platform

#include <functional>

#include "../driver_types.h"

namespace host_platform {

// Queues host work on a CUDA stream in stream order (immediately in the default mode), as
// the stand-in libraries (NPP, optical flow) run their work.
cudaError_t run_on_stream(cudaStream_t stream, std::function<void()> work);

// Whether [p, p + bytes) lies inside one live device allocation of the calling thread's
// context (the check copies make).
bool is_device_range(const void* p, size_t bytes);

}  // namespace host_platform

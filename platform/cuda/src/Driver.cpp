// Host platform: the driver API (initialisation, the one device, contexts) and the
// runtime's device calls, error names and per-thread last error.
#include <cuda.h>
#include <cuda_runtime_api.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "State.h"
#include "host_platform/Control.h"

namespace host_platform {
namespace {

// Answers the driver (cu) and runtime (cuda) device calls for the host device. The driver calls,
// apart from the version query, demand an earlier cuInit and return their error directly; the
// runtime calls need no cuInit and record failures in a per-thread last error. Both families share
// the calling thread's current context, which the driver side sets explicitly and the runtime side
// fills with the primary context on demand. Context objects sit in one mutex-guarded list and are
// marked dead rather than deleted, so a handle can be checked at any time.
std::atomic<bool> driver_initialised{false};
thread_local CUcontext current_context = nullptr;
// Contexts displaced by cuCtxPushCurrent, newest last. An entry may be null, when nothing was
// current at the push.
thread_local std::vector<CUcontext> context_stack;
// Set by cudaSetDevice and read by cudaGetDevice only while the thread has no current context.
thread_local int current_device = 0;
thread_local cudaError_t last_error = cudaSuccess;

// Guards the list itself. The alive flag of a context is read and written atomically, so
// cuCtxDestroy changes it without this lock.
std::mutex contexts_mutex;
// Callers must hold contexts_mutex. Entries are never removed: were a destroyed Context deleted, a
// new one could get the same address and a stale handle would look valid again.
std::vector<Context*>& all_contexts() {
  static auto* contexts = new std::vector<Context*>();  // never freed: handles stay checkable
  return *contexts;
}

// The static initialiser runs once, even when several threads arrive together. It takes
// contexts_mutex, which is not recursive, so this must not be called with that lock held.
Context* primary_context() {
  static Context* primary = [] {
    auto* c = new Context();
    c->primary = true;
    std::lock_guard lock(contexts_mutex);
    all_contexts().push_back(c);
    return c;
  }();
  return primary;
}

// Fixed identity of the host device. Bytes above 0x7f on purpose: the UUID is printed
// byte by byte, and a signed char must not leak a sign extension into the text.
constexpr unsigned char kUuid[16] = {0x6d, 0x6f, 0x72, 0x76, 0xa1, 0x1e, 0x4e, 0x8a,
                                     0x9c, 0x30, 0xd5, 0xf2, 0x07, 0xb4, 0xe6, 0x5b};

}  // namespace

// Compares the handle with the known addresses and never dereferences it, so an arbitrary pointer
// just yields false. Null and destroyed contexts yield false too. The answer holds only for the
// moment of the call, since the lock is released on return.
bool context_alive(CUcontext ctx) {
  if (ctx == nullptr) return false;
  std::lock_guard lock(contexts_mutex);
  for (Context* c : all_contexts()) {
    if (reinterpret_cast<CUcontext>(c) == ctx) return c->alive.load();
  }
  return false;
}

// Makes the primary context current on a thread that has none, as runtime calls work without
// explicit context setup. A context already set through the driver calls is kept.
CUcontext runtime_context() {
  if (current_context == nullptr) current_context = reinterpret_cast<CUcontext>(primary_context());
  return current_context;
}

// Returns its argument so a caller can record and return in one statement. Success does not clear
// an earlier error: after a failed cudaSetDevice(-1), a successful cudaGetDeviceCount still leaves
// cudaErrorInvalidDevice to be fetched.
cudaError_t set_error(cudaError_t error) {
  if (error != cudaSuccess) last_error = error;
  return error;
}

// Formats the text on first use and keeps it in a static string, so the returned pointer stays
// valid between calls and must not be freed.
const char* device_uuid_text() {
  static const std::string text = [] {
    // The text needs 41 bytes: 4 for the prefix, 32 hex digits, 4 dashes and the terminator.
    char buf[48];
    std::snprintf(buf, sizeof buf, "GPU-%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  kUuid[0], kUuid[1], kUuid[2], kUuid[3], kUuid[4], kUuid[5], kUuid[6], kUuid[7], kUuid[8],
                  kUuid[9], kUuid[10], kUuid[11], kUuid[12], kUuid[13], kUuid[14], kUuid[15]);
    return std::string(buf);
  }();
  return text.c_str();
}

}  // namespace host_platform

using namespace host_platform;

extern "C" {

// Repeated calls are harmless, since the flag is only ever set to true. Non-zero flags are refused
// and leave it unchanged.
CUresult cuInit(unsigned int flags) {
  if (flags != 0) return CUDA_ERROR_INVALID_VALUE;
  driver_initialised = true;
  return CUDA_SUCCESS;
}

// Has no REQUIRE_INIT, so the version can be asked for before cuInit.
CUresult cuDriverGetVersion(int* version) {
  if (!version) return CUDA_ERROR_INVALID_VALUE;
  *version = CUDA_VERSION;
  return CUDA_SUCCESS;
}

// Returns from the enclosing function, so it fits only functions that return CUresult. Placed
// first, it makes a missing cuInit win over any bad argument.
#define REQUIRE_INIT() \
  if (!driver_initialised) return CUDA_ERROR_NOT_INITIALIZED

// The device handle is the ordinal itself, which is why the later calls validate dev with the same
// range check. On failure the output is left untouched.
CUresult cuDeviceGet(CUdevice* device, int ordinal) {
  REQUIRE_INIT();
  if (!device) return CUDA_ERROR_INVALID_VALUE;
  if (ordinal < 0 || ordinal >= kDeviceCount) return CUDA_ERROR_INVALID_DEVICE;
  *device = ordinal;
  return CUDA_SUCCESS;
}

CUresult cuDeviceGetCount(int* count) {
  REQUIRE_INIT();
  if (!count) return CUDA_ERROR_INVALID_VALUE;
  *count = kDeviceCount;
  return CUDA_SUCCESS;
}

CUresult cuDeviceGetName(char* name, int len, CUdevice dev) {
  REQUIRE_INIT();
  // A positive len is required before the cast to size_t below, where a negative one would become
  // a huge buffer size.
  if (!name || len <= 0) return CUDA_ERROR_INVALID_VALUE;
  if (dev < 0 || dev >= kDeviceCount) return CUDA_ERROR_INVALID_DEVICE;
  // len counts the terminator, so a short buffer gets a truncated but still terminated name: len 4
  // leaves room for three characters.
  std::snprintf(name, static_cast<size_t>(len), "%s", kDeviceName);
  return CUDA_SUCCESS;
}

CUresult cuDeviceGetUuid(CUuuid* uuid, CUdevice dev) {
  REQUIRE_INIT();
  if (!uuid) return CUDA_ERROR_INVALID_VALUE;
  if (dev < 0 || dev >= kDeviceCount) return CUDA_ERROR_INVALID_DEVICE;
  // Copies the 16 raw bytes without a terminator; cudaGetDeviceProperties reports the same bytes,
  // so both APIs identify the same device.
  std::memcpy(uuid->bytes, kUuid, 16);
  return CUDA_SUCCESS;
}

CUresult cuDeviceTotalMem(size_t* bytes, CUdevice dev) {
  REQUIRE_INIT();
  if (!bytes) return CUDA_ERROR_INVALID_VALUE;
  if (dev < 0 || dev >= kDeviceCount) return CUDA_ERROR_INVALID_DEVICE;
  *bytes = device_memory_size();
  return CUDA_SUCCESS;
}

CUresult cuCtxCreate(CUcontext* pctx, CUctxCreateParams* params, unsigned int flags, CUdevice dev) {
  REQUIRE_INIT();
  // 0x1f admits any combination of the five lowest flag bits. The flags are checked but not stored
  // in the context.
  if (!pctx || flags > 0x1f) return CUDA_ERROR_INVALID_VALUE;
  // Null params, or params that ask for nothing special, are accepted; an affinity or cigParams
  // request is refused instead of being silently ignored.
  if (params && (params->numExecAffinityParams != 0 || params->cigParams)) return CUDA_ERROR_NOT_SUPPORTED;
  if (dev < 0 || dev >= kDeviceCount) return CUDA_ERROR_INVALID_DEVICE;
  auto* c = new Context();
  c->device = dev;
  {
    // The lock covers only the list insertion. From here on, context_alive can find the handle
    // from any thread.
    std::lock_guard lock(contexts_mutex);
    all_contexts().push_back(c);
  }
  *pctx = reinterpret_cast<CUcontext>(c);
  current_context = *pctx;  // a new context is made current on the calling thread
  return CUDA_SUCCESS;
}

// The order matters: the handle is checked before it is dereferenced, pending work is drained
// before the memory it may use is released, and only then is the context marked dead.
CUresult cuCtxDestroy(CUcontext ctx) {
  REQUIRE_INIT();
  if (!context_alive(ctx)) return CUDA_ERROR_INVALID_CONTEXT;
  auto* c = reinterpret_cast<Context*>(ctx);
  // The primary context is shared by every runtime call through a static pointer that is never
  // rebuilt, so it cannot be destroyed here.
  if (c->primary) return CUDA_ERROR_INVALID_CONTEXT;
  drain_all();
  release_context_memory(ctx);
  // The object stays allocated and listed, so a second destroy of the same handle fails cleanly
  // with an invalid-context error.
  c->alive = false;
  // Clears only the calling thread's current context; another thread's thread_local copy cannot be
  // reached from here.
  if (current_context == ctx) current_context = nullptr;
  return CUDA_SUCCESS;
}

CUresult cuCtxSetCurrent(CUcontext ctx) {
  REQUIRE_INIT();
  // Null is let through on purpose: it detaches the thread from its context. The push stack is not
  // touched either way.
  if (ctx != nullptr && !context_alive(ctx)) return CUDA_ERROR_INVALID_CONTEXT;
  current_context = ctx;
  return CUDA_SUCCESS;
}

// Having no current context is not an error here: the call succeeds and stores null.
CUresult cuCtxGetCurrent(CUcontext* pctx) {
  REQUIRE_INIT();
  if (!pctx) return CUDA_ERROR_INVALID_VALUE;
  *pctx = current_context;
  return CUDA_SUCCESS;
}

// Null is rejected, unlike in cuCtxSetCurrent, because context_alive(nullptr) is false.
CUresult cuCtxPushCurrent(CUcontext ctx) {
  REQUIRE_INIT();
  if (!context_alive(ctx)) return CUDA_ERROR_INVALID_CONTEXT;
  // Saved even when null, so that the matching pop restores the state of having no context.
  context_stack.push_back(current_context);
  current_context = ctx;
  return CUDA_SUCCESS;
}

// With nothing current, pushing A and then B saves null and A. The first pop hands back B and
// makes A current, the second hands back A and leaves null, and a third fails with an
// invalid-context error.
CUresult cuCtxPopCurrent(CUcontext* pctx) {
  REQUIRE_INIT();
  if (current_context == nullptr) return CUDA_ERROR_INVALID_CONTEXT;
  if (pctx) *pctx = current_context;
  // An empty stack means the context was set without a push, so popping it simply leaves the
  // thread without one.
  if (context_stack.empty()) {
    current_context = nullptr;
  } else {
    current_context = context_stack.back();
    context_stack.pop_back();
  }
  return CUDA_SUCCESS;
}

CUresult cuCtxGetDevice(CUdevice* device) {
  REQUIRE_INIT();
  if (!device) return CUDA_ERROR_INVALID_VALUE;
  // Must come before the cast and dereference below, since a thread starts with a null context.
  if (current_context == nullptr) return CUDA_ERROR_INVALID_CONTEXT;
  *device = reinterpret_cast<Context*>(current_context)->device;
  return CUDA_SUCCESS;
}

// The current context only decides whether the call is allowed; drain_all takes no context
// argument.
CUresult cuCtxSynchronize(void) {
  REQUIRE_INIT();
  if (current_context == nullptr) return CUDA_ERROR_INVALID_CONTEXT;
  drain_all();
  return CUDA_SUCCESS;
}

// Keeps no usage count, so each retain yields the same handle. It does not make the context
// current; that takes a cuCtxSetCurrent or cuCtxPushCurrent.
CUresult cuDevicePrimaryCtxRetain(CUcontext* pctx, CUdevice dev) {
  REQUIRE_INIT();
  if (!pctx) return CUDA_ERROR_INVALID_VALUE;
  if (dev < 0 || dev >= kDeviceCount) return CUDA_ERROR_INVALID_DEVICE;
  *pctx = reinterpret_cast<CUcontext>(primary_context());
  return CUDA_SUCCESS;
}

// Only validates the ordinal. The primary context stays alive, so handles from an earlier retain
// remain usable.
CUresult cuDevicePrimaryCtxRelease(CUdevice dev) {
  REQUIRE_INIT();
  if (dev < 0 || dev >= kDeviceCount) return CUDA_ERROR_INVALID_DEVICE;
  return CUDA_SUCCESS;
}

// One table feeds both the name and the text lookup, so a code added here appears in both. A code
// listed twice would fail to compile as a duplicate case label.
#define DRIVER_ERRORS(X)                                  \
  X(CUDA_SUCCESS, "no error")                             \
  X(CUDA_ERROR_INVALID_VALUE, "invalid argument")         \
  X(CUDA_ERROR_OUT_OF_MEMORY, "out of memory")            \
  X(CUDA_ERROR_NOT_INITIALIZED, "initialization error")   \
  X(CUDA_ERROR_DEINITIALIZED, "driver shutting down")     \
  X(CUDA_ERROR_NO_DEVICE, "no CUDA-capable device is detected") \
  X(CUDA_ERROR_INVALID_DEVICE, "invalid device ordinal")  \
  X(CUDA_ERROR_INVALID_CONTEXT, "invalid device context") \
  X(CUDA_ERROR_CONTEXT_ALREADY_IN_USE, "context already in use") \
  X(CUDA_ERROR_INVALID_HANDLE, "invalid resource handle") \
  X(CUDA_ERROR_NOT_FOUND, "named symbol not found")       \
  X(CUDA_ERROR_NOT_READY, "device not ready")             \
  X(CUDA_ERROR_NOT_SUPPORTED, "operation not supported")  \
  X(CUDA_ERROR_UNKNOWN, "unknown error")

// An unlisted code sets the output to null and returns CUDA_ERROR_INVALID_VALUE, so callers must
// check before printing. The strings are literals and must not be freed.
CUresult cuGetErrorName(CUresult error, const char** str) {
  if (!str) return CUDA_ERROR_INVALID_VALUE;
  switch (error) {
// The # operator turns the enumerator's own spelling into the string, so the name cannot drift
// from the code.
#define NAME_CASE(code, text) \
  case code: *str = #code; return CUDA_SUCCESS;
    DRIVER_ERRORS(NAME_CASE)
#undef NAME_CASE
  }
  *str = nullptr;
  return CUDA_ERROR_INVALID_VALUE;
}

CUresult cuGetErrorString(CUresult error, const char** str) {
  if (!str) return CUDA_ERROR_INVALID_VALUE;
  switch (error) {
// The same table expanded with its second column, the readable text.
#define TEXT_CASE(code, text) \
  case code: *str = text; return CUDA_SUCCESS;
    DRIVER_ERRORS(TEXT_CASE)
#undef TEXT_CASE
  }
  *str = nullptr;
  return CUDA_ERROR_INVALID_VALUE;
}

// ---- runtime: errors and device ----

cudaError_t cudaGetLastError(void) {
  cudaError_t e = last_error;
  // Clearing makes each error visible once: a second call right after this one returns
  // cudaSuccess. The state is per thread, so one thread never fetches another's error.
  last_error = cudaSuccess;
  return e;
}

// Reads without clearing, so a later cudaGetLastError still sees the error.
cudaError_t cudaPeekAtLastError(void) { return last_error; }

// Texts are not unique: cudaErrorInvalidKernelImage and cudaErrorInvalidSource share one, so only
// the name identifies a code.
#define RUNTIME_ERRORS(X)                                                    \
  X(cudaSuccess, "no error")                                                 \
  X(cudaErrorInvalidValue, "invalid argument")                               \
  X(cudaErrorMemoryAllocation, "out of memory")                              \
  X(cudaErrorInitializationError, "initialization error")                    \
  X(cudaErrorCudartUnloading, "driver shutting down")                        \
  X(cudaErrorInvalidConfiguration, "invalid configuration argument")         \
  X(cudaErrorInvalidPitchValue, "invalid pitch argument")                    \
  X(cudaErrorInvalidDeviceFunction, "invalid device function")               \
  X(cudaErrorInvalidSymbol, "invalid device symbol")                         \
  X(cudaErrorInvalidHostPointer, "invalid host pointer")                     \
  X(cudaErrorInvalidDevicePointer, "invalid device pointer")                 \
  X(cudaErrorInvalidTexture, "invalid texture reference")                    \
  X(cudaErrorInvalidMemcpyDirection, "invalid copy direction for memcpy")    \
  X(cudaErrorInvalidResourceHandle, "invalid resource handle")               \
  X(cudaErrorIllegalState, "the operation cannot be performed in the present state") \
  X(cudaErrorNotFound, "named symbol not found")                             \
  X(cudaErrorNotReady, "device not ready")                                   \
  X(cudaErrorIllegalAddress, "an illegal memory access was encountered")     \
  X(cudaErrorLaunchOutOfResources, "too many resources requested for launch") \
  X(cudaErrorLaunchFailure, "unspecified launch failure")                    \
  X(cudaErrorInvalidDevice, "invalid device ordinal")                        \
  X(cudaErrorNoDevice, "no CUDA-capable device is detected")                 \
  X(cudaErrorInvalidKernelImage, "device kernel image is invalid")           \
  X(cudaErrorDeviceUninitialized, "invalid device context")                  \
  X(cudaErrorMapBufferObjectFailed, "mapping of buffer object failed")       \
  X(cudaErrorUnmapBufferObjectFailed, "unmapping of buffer object failed")   \
  X(cudaErrorArrayIsMapped, "array is mapped")                               \
  X(cudaErrorAlreadyMapped, "resource already mapped")                       \
  X(cudaErrorAlreadyAcquired, "resource already acquired")                   \
  X(cudaErrorNotMapped, "resource not mapped")                               \
  X(cudaErrorNotMappedAsArray, "resource not mapped as array")               \
  X(cudaErrorInvalidGraphicsContext, "invalid OpenGL or DirectX context")    \
  X(cudaErrorInvalidSource, "device kernel image is invalid")                \
  X(cudaErrorOperatingSystem, "OS call failed or operation not supported on this OS") \
  X(cudaErrorNotSupported, "operation not supported")                        \
  X(cudaErrorUnknown, "unknown error")

// Unlike the driver lookup, an unlisted code gives a fixed text instead of null, so the result can
// be printed directly. The last error is not touched.
const char* cudaGetErrorName(cudaError_t error) {
  switch (error) {
#define NAME_CASE(code, text) \
  case code: return #code;
    RUNTIME_ERRORS(NAME_CASE)
#undef NAME_CASE
  }
  return "unrecognized error code";
}

const char* cudaGetErrorString(cudaError_t error) {
  switch (error) {
#define TEXT_CASE(code, text) \
  case code: return text;
    RUNTIME_ERRORS(TEXT_CASE)
#undef TEXT_CASE
  }
  return "unrecognized error code";
}

cudaError_t cudaGetDeviceCount(int* count) {
  if (!count) return set_error(cudaErrorInvalidValue);
  *count = kDeviceCount;
  return cudaSuccess;
}

cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device) {
  if (!prop) return set_error(cudaErrorInvalidValue);
  if (device < 0 || device >= kDeviceCount) return set_error(cudaErrorInvalidDevice);
  // Zeroing first means every property not assigned below reads as 0 rather than as leftover
  // caller memory.
  std::memset(prop, 0, sizeof *prop);
  std::snprintf(prop->name, sizeof prop->name, "%s", kDeviceName);
  std::memcpy(prop->uuid.bytes, kUuid, 16);
  prop->totalGlobalMem = device_memory_size();
  prop->sharedMemPerBlock = 48 * 1024;
  prop->regsPerBlock = 65536;
  prop->warpSize = 32;
  prop->memPitch = SIZE_MAX;
  // This total applies along with the per-dimension limits that follow: 64 by 64 by 1 fits each
  // dimension, but its 4096 threads exceed 1024.
  prop->maxThreadsPerBlock = 1024;
  prop->maxThreadsDim[0] = 1024;
  prop->maxThreadsDim[1] = 1024;
  prop->maxThreadsDim[2] = 64;
  prop->maxGridSize[0] = 0x7fffffff;
  prop->maxGridSize[1] = 65535;
  prop->maxGridSize[2] = 65535;
  prop->totalConstMem = 64 * 1024;
  // Major and minor together read as compute capability 8.6.
  prop->major = 8;
  prop->minor = 6;
  prop->textureAlignment = 512;
  prop->multiProcessorCount = 1;
  prop->integrated = 1;
  prop->canMapHostMemory = 1;
  prop->concurrentKernels = 1;
  prop->asyncEngineCount = 1;
  prop->unifiedAddressing = 1;
  prop->memoryBusWidth = 64;
  prop->maxThreadsPerMultiProcessor = 1024;
  prop->sharedMemPerMultiprocessor = 48 * 1024;
  prop->regsPerMultiprocessor = 65536;
  return cudaSuccess;
}

// Records the choice for this thread only and creates no context. If a context is already current,
// cudaGetDevice goes on reporting that context's device.
cudaError_t cudaSetDevice(int device) {
  if (device < 0 || device >= kDeviceCount) return set_error(cudaErrorInvalidDevice);
  current_device = device;
  return cudaSuccess;
}

cudaError_t cudaGetDevice(int* device) {
  if (!device) return set_error(cudaErrorInvalidValue);
  *device = current_context ? reinterpret_cast<Context*>(current_context)->device : current_device;
  return cudaSuccess;
}

cudaError_t cudaDeviceSynchronize(void) {
  // Called for its side effect: the thread has a current context afterwards, even if this is its
  // first runtime call.
  runtime_context();
  drain_all();
  return cudaSuccess;
}

cudaError_t cudaMemGetInfo(size_t* free, size_t* total) {
  if (!free || !total) return set_error(cudaErrorInvalidValue);
  *total = device_memory_size();
  // Usage is clamped before subtracting, as the sizes are unsigned: with 1000 total, 300 used
  // gives 700 free, while 1200 used gives 0 instead of wrapping to a huge number.
  size_t used = device_memory_in_use();
  *free = used > *total ? 0 : *total - used;
  return cudaSuccess;
}

cudaError_t cudaDriverGetVersion(int* version) {
  if (!version) return set_error(cudaErrorInvalidValue);
  *version = CUDA_VERSION;
  return cudaSuccess;
}

// Reports the same constant as the driver version calls, so a driver-against-runtime comparison
// always finds them equal.
cudaError_t cudaRuntimeGetVersion(int* version) {
  if (!version) return set_error(cudaErrorInvalidValue);
  *version = CUDA_VERSION;
  return cudaSuccess;
}

// Validates the arguments and stores nothing, so the cache preference has no effect on later
// launches. The typed template in KernelLaunch.h casts its function pointer and ends up here.
cudaError_t cudaFuncSetCacheConfig(const void* func, enum cudaFuncCache config) {
  if (!func) return set_error(cudaErrorInvalidDeviceFunction);
  if (config < cudaFuncCachePreferNone || config > cudaFuncCachePreferEqual) return set_error(cudaErrorInvalidValue);
  return cudaSuccess;
}

}  // extern "C"

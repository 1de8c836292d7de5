// Host platform: NVML over the one host device, found by the UUID text the runtime's
// device properties give.
#include <nvml.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "host_platform/Control.h"

// A handle is the address of the single static instance, and the calls below recognise it by
// comparing addresses.
struct nvmlDevice_st {
  unsigned int index;
};

namespace {
// Number of initialisations not yet matched by a shutdown. Queries are refused while it is zero,
// so nested users can each pair their own init and shutdown.
std::atomic<int> init_count{0};
nvmlDevice_st host_device{0};
}  // namespace

extern "C" {

nvmlReturn_t nvmlInit_v2(void) {
  ++init_count;
  return NVML_SUCCESS;
}

nvmlReturn_t nvmlShutdown(void) {
  int n = init_count.load();
  // Decrements without ever going below zero. If two threads shut down at a count of 1, one swaps
  // it to 0; the other's exchange fails, reloads n as 0, ends the loop and reports uninitialised.
  while (n > 0 && !init_count.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0 ? NVML_SUCCESS : NVML_ERROR_UNINITIALIZED;
}

nvmlReturn_t nvmlDeviceGetCount_v2(unsigned int* count) {
  if (init_count.load() == 0) return NVML_ERROR_UNINITIALIZED;
  if (!count) return NVML_ERROR_INVALID_ARGUMENT;
  *count = 1;
  return NVML_SUCCESS;
}

nvmlReturn_t nvmlDeviceGetHandleByIndex_v2(unsigned int index, nvmlDevice_t* device) {
  if (init_count.load() == 0) return NVML_ERROR_UNINITIALIZED;
  if (!device || index != 0) return NVML_ERROR_INVALID_ARGUMENT;
  *device = &host_device;
  return NVML_SUCCESS;
}

nvmlReturn_t nvmlDeviceGetHandleByUUID(const char* uuid, nvmlDevice_t* device) {
  if (init_count.load() == 0) return NVML_ERROR_UNINITIALIZED;
  if (!uuid || !device) return NVML_ERROR_INVALID_ARGUMENT;
  // The text must match exactly, including case; it is the same text that nvmlDeviceGetUUID
  // returns.
  if (std::strcmp(uuid, host_platform::device_uuid_text()) != 0) return NVML_ERROR_NOT_FOUND;
  *device = &host_device;
  return NVML_SUCCESS;
}

nvmlReturn_t nvmlDeviceGetName(nvmlDevice_t device, char* name, unsigned int length) {
  if (init_count.load() == 0) return NVML_ERROR_UNINITIALIZED;
  // The handle is checked by address and not dereferenced, so a foreign or null handle yields an
  // error.
  if (device != &host_device || !name) return NVML_ERROR_INVALID_ARGUMENT;
  const char* text = "host CPU";
  // One more byte for the terminator: the 8 characters here need a length of at least 9. A shorter
  // buffer is left unwritten, not filled with a truncated name.
  if (length < std::strlen(text) + 1) return NVML_ERROR_INSUFFICIENT_SIZE;
  std::snprintf(name, length, "%s", text);
  return NVML_SUCCESS;
}

nvmlReturn_t nvmlDeviceGetUUID(nvmlDevice_t device, char* uuid, unsigned int length) {
  if (init_count.load() == 0) return NVML_ERROR_UNINITIALIZED;
  if (device != &host_device || !uuid) return NVML_ERROR_INVALID_ARGUMENT;
  const char* text = host_platform::device_uuid_text();
  if (length < std::strlen(text) + 1) return NVML_ERROR_INSUFFICIENT_SIZE;
  std::snprintf(uuid, length, "%s", text);
  return NVML_SUCCESS;
}

const char* nvmlErrorString(nvmlReturn_t result) {
  switch (result) {
    case NVML_SUCCESS: return "Success";
    case NVML_ERROR_UNINITIALIZED: return "Uninitialized";
    case NVML_ERROR_INVALID_ARGUMENT: return "Invalid Argument";
    case NVML_ERROR_NOT_SUPPORTED: return "Not Supported";
    case NVML_ERROR_NO_PERMISSION: return "Insufficient Permissions";
    case NVML_ERROR_ALREADY_INITIALIZED: return "Already Initialized";
    case NVML_ERROR_NOT_FOUND: return "Not Found";
    case NVML_ERROR_INSUFFICIENT_SIZE: return "Insufficient Size";
    case NVML_ERROR_DRIVER_NOT_LOADED: return "Driver Not Loaded";
    case NVML_ERROR_UNKNOWN: return "Unknown Error";
  }
  // Reached for numbers outside the enum, such as 8. Every result is a string literal, so callers
  // must not free it.
  return "Unknown Error";
}

}  // extern "C"

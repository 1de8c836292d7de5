#pragma once

#include <array>
#include <string>
#include <vector>

// Small CUDA helpers of the entry; every call goes through the runtime or driver check.

// Names of all CUDA devices, in device order.
std::vector<std::string> list_cuda_gpus();
void set_cuda_device(int i);
int get_cuda_device();
// True when the calling thread has a current (non-null) driver context; false when the
// driver is not initialised or no context is current.
bool has_current_cuda_context();

// "GPU-" and the 16 UUID bytes as lower-case hexadecimal in groups of 4, 2, 2, 2 and 6 bytes.
std::string format_gpu_uuid(const std::array<unsigned char, 16>& bytes);

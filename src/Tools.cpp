#include "Tools.h"

#include <cuda.h>
#include <cuda_runtime.h>

#include <cstdio>

#include "CheckError.h"

std::vector<std::string> list_cuda_gpus() {
    int nDevices = 0;
    CHECK_CUDA(cudaGetDeviceCount(&nDevices));
    std::vector<std::string> names;
    for (int i = 0; i < nDevices; ++i) {
        cudaDeviceProp prop{};
        CHECK_CUDA(cudaGetDeviceProperties(&prop, i));
        names.emplace_back(prop.name);
    }
    return names;
}

void set_cuda_device(int i) { CHECK_CUDA(cudaSetDevice(i)); }

int get_cuda_device() {
    int device = 0;
    CHECK_CUDA(cudaGetDevice(&device));
    return device;
}

bool has_current_cuda_context() {
    CUcontext context = nullptr;
    const CUresult err = cuCtxGetCurrent(&context);
    if (err == CUDA_ERROR_NOT_INITIALIZED)
        return false;
    CHECK_CU(err);
    // A thread without a current context gets success and a null handle.
    return context != nullptr;
}

std::string format_gpu_uuid(const std::array<unsigned char, 16>& b) {
    // Unsigned bytes: a byte of 0x80 or more prints as two digits, never sign-extended.
    char text[41];
    std::snprintf(text, sizeof text,
                  "GPU-%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2],
                  b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

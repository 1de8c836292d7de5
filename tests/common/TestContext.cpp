/*
 * Creates one CUDA context for the whole process and hands it to each calling thread, turning CUDA
 * errors into exceptions.
 */
#include "TestContext.h"

#include <mutex>
#include <stdexcept>
#include <string>

namespace {

void require(CUresult status, const char* what) {
    if (status != CUDA_SUCCESS) {
        const char* name = nullptr;
        cuGetErrorName(status, &name);
        throw std::runtime_error(std::string(what) + " failed: " + (name ? name : "unknown CUresult"));
    }
}

}  // namespace

CUcontext make_test_context_current() {
    static std::once_flag once;
    static CUcontext context = nullptr;
    std::call_once(once, [] {
        require(cuInit(0), "cuInit(0)");
        CUdevice device = 0;
        require(cuDeviceGet(&device, 0), "cuDeviceGet(&device, 0)");
        require(cuCtxCreate(&context, nullptr, 0, device), "cuCtxCreate(&context, nullptr, 0, device)");
    });
    // This stays outside the once block because the current context is a per-thread setting: later
    // threads skip the creation but still need this call.
    require(cuCtxSetCurrent(context), "cuCtxSetCurrent(context)");
    return context;
}

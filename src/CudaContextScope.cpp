/*
 * Pushes a CUDA context for the length of a scope; `pushed` tells the destructor whether a pop is
 * owed.
 */
#include "CudaContextScope.h"

#include "CheckError.h"

CUcontext CudaContextScope::current() {
    CUcontext context = nullptr;
    const CUresult status = cuCtxGetCurrent(&context);
    if (status == CUDA_ERROR_NOT_INITIALIZED) {
        return nullptr;
    }
    check_cu(status, "cuCtxGetCurrent(&context)", __FILE__, __LINE__);
    return context;
}

CudaContextScope::CudaContextScope(CUcontext context) {
    // Null is tested first, so a null context costs no driver query.
    if (context == nullptr || current() == context) {
        return;
    }
    CHECK_CU(cuCtxPushCurrent(context));
    pushed = true;
}

// Without a push, the caller's own context stays current.
CudaContextScope::~CudaContextScope() {
    if (!pushed) {
        return;
    }
    try {
        CUcontext popped = nullptr;
        CHECK_CU(cuCtxPopCurrent(&popped));
    } catch (...) {
        // Logged by the check; a destructor must not throw.
    }
}

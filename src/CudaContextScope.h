#pragma once

#include <cuda.h>

#include <exception>
#include <utility>

#include "Log.h"

// Keeps a CUDA context current on the calling thread for the lifetime of the scope. The
// context is pushed only when it is not current already, and popped again at the end.
// Owners of device resources record the context they allocated in and release inside it:
// the thread that drops the last reference (a sink, a saver writer, the main thread while
// emptying a queue) may have no context, or another one, current.
class CudaContextScope {
public:
    // The calling thread's current context; null when none is, or when the driver was never
    // initialised (the runtime then works in its own primary context on every thread).
    static CUcontext current();

    // A null context leaves the thread as it is.
    explicit CudaContextScope(CUcontext context);
    // Pops what the constructor pushed; a failure is logged, never thrown.
    ~CudaContextScope();

    CudaContextScope(const CudaContextScope&) = delete;
    CudaContextScope& operator=(const CudaContextScope&) = delete;

private:
    bool pushed = false;
};

// For destructors: runs `release` with `context` current. A failure has been logged by the
// check helpers; it is noted with `owner` and swallowed, since a destructor must not throw.
template <typename Release>
void release_in_context(CUcontext context, const char* owner, Release&& release) noexcept {
    try {
        CudaContextScope scope(context);
        std::forward<Release>(release)();
    } catch (const std::exception& e) {
        try {
            LogLine() << owner << ": release failed: " << e.what();
        } catch (...) {
        }
    } catch (...) {
    }
}

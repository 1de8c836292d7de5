#pragma once

#include <cuda.h>

// Creates (once per process) a CUDA context on device 0 and makes it current on the calling
// thread; returns it. Every test thread that touches device memory calls this first.
CUcontext make_test_context_current();

#pragma once

#include <memory>
#include <mutex>

#include <cuda.h>

#include "BufferPool.h"
#include "NvOF.h"

// One accelerator instance with its pools, sized for one image size. Its owner
// synchronises the output stream before destroying it.
struct NvofaState {
    NvofaState(NvOFObj instance, CUcontext context, CUstream input_stream, CUstream output_stream);
    // Lets go of the output pool, then the input pool, then the instance.
    ~NvofaState();

    NvofaState(const NvofaState&) = delete;
    NvofaState& operator=(const NvofaState&) = delete;

    // Shared with the pools: the instance lives until its last buffer is back.
    std::shared_ptr<NvOF> nvof;
    // Serialises Init and Execute.
    std::mutex mutex;
    std::shared_ptr<BufferPool> input_pool;
    std::shared_ptr<BufferPool> output_pool;
    CUcontext context;
    CUstream input_stream;
    CUstream output_stream;
};

#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include <cuda.h>

#include "CudaImageRef.h"
#include "NvOF.h"

// A pool of accelerator buffers of one usage. Buffers handed out keep the pool alive
// (see Buffer), and the pool keeps the accelerator instance alive, so a buffer that comes
// back after a re-initialisation lands in live memory and the instance that created it
// is destroyed only after its last buffer.
class BufferPool {
public:
    BufferPool(std::shared_ptr<NvOF> instance, CUcontext context, CUstream stream);
    ~BufferPool();

    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    // Takes the oldest returned buffer; empty when the pool holds none.
    NvOFBufferObj take();
    void put(NvOFBufferObj buffer);
    // Returns a buffer handed out earlier.
    void give_back(NvOFBufferObj buffer);
    size_t size();

    // The owner lets go of the pool: logs when buffers are still out. The memory itself
    // stays until the last of them is back.
    void retire();

    // The device image view of one of this pool's buffers, on the pool's stream.
    CudaImageRef view_of(NvOFBuffer& buffer) const;

    std::atomic<int64_t> alloc_count{0};

private:
    std::shared_ptr<NvOF> instance;
    CUcontext context;
    CUstream stream;
    std::deque<NvOFBufferObj> buffers;
    std::mutex mutex;
};

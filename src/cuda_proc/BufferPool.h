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
// is destroyed only after its last buffer. Buffers still out when the engine lets go of
// the pool (frames in flight at a size change) are therefore no fault; one still counted
// out when the pool itself is destroyed is.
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

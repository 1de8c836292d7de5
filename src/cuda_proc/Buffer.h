#pragma once

#include <memory>
#include <utility>

#include "BufferPool.h"
#include "VecEngineBuffer.h"

// One accelerator buffer handed out by a pool; goes back to that pool when the last
// shared pointer to it is released, on whatever thread that happens.
template <typename Owner>
class Buffer final : public VecEngineBuffer {
public:
    Buffer(std::shared_ptr<BufferPool> pool, Owner buffer)
        : pool(std::move(pool)), buffer(std::move(buffer)) {}
    ~Buffer() override { pool->give_back(std::move(buffer)); }

    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    CudaImageRef image_ref() override { return pool->view_of(*buffer); }

    NvOFBuffer* get() const { return buffer.get(); }
    const std::shared_ptr<BufferPool>& owner() const { return pool; }

private:
    std::shared_ptr<BufferPool> pool;
    Owner buffer;
};

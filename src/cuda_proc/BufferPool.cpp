/*
 * Keeps idle accelerator buffers in a first-in, first-out queue under one mutex, while the atomic
 * alloc_count, outside that mutex, tracks those handed out. take and put move ownership of a
 * buffer out of and into the queue and leave the count alone; give_back is put plus the decrement.
 * The pool shares ownership of the instance, so its destructor can release the queued buffers
 * first.
 */
#include "BufferPool.h"

#include "CudaContextScope.h"

#include <stdexcept>
#include <string>

#include "CheckError.h"
#include "Log.h"
#include "NvOFCuda.h"

BufferPool::BufferPool(std::shared_ptr<NvOF> instance, CUcontext context, CUstream stream)
    : instance(std::move(instance)), context(context), stream(stream) {}

BufferPool::~BufferPool() {
    int64_t count = alloc_count.load();
    if (count != 0) {
        LogLine() << "BufferPool destructed with " << count
                  << " buffers still alive, memory corruption likely";
    }
    // The last buffer may come back on a thread that never made the engine's context
    // current (renderer, saver); the accelerator's memory belongs to that context.
    release_in_context(context, "BufferPool", [this] {
        // Buffers go first: they belong to the instance released next.
        buffers.clear();
        instance.reset();
    });
}

NvOFBufferObj BufferPool::take() {
    std::lock_guard lock(mutex);
    if (buffers.empty()) {
        return nullptr;
    }
    NvOFBufferObj buffer = std::move(buffers.front());
    buffers.pop_front();
    return buffer;
}

void BufferPool::put(NvOFBufferObj buffer) {
    std::lock_guard lock(mutex);
    buffers.push_back(std::move(buffer));
}

void BufferPool::give_back(NvOFBufferObj buffer) {
    put(std::move(buffer));
    // fetch_sub returns the value before the subtraction: 2 means one buffer is still out, while 0
    // means the count was already used up and is now -1.
    if (alloc_count.fetch_sub(1) == 0) {
        LogLine() << "BufferPool alloc_count going negative";
    }
}

size_t BufferPool::size() {
    std::lock_guard lock(mutex);
    return buffers.size();
}

static PixelFormat pixel_format_of(NV_OF_BUFFER_FORMAT format) {
    switch (format) {
    case NV_OF_BUFFER_FORMAT_GRAYSCALE8:
    case NV_OF_BUFFER_FORMAT_UINT8:
        return PixelFormat::U8;
    case NV_OF_BUFFER_FORMAT_SHORT:
        return PixelFormat::U16;
    case NV_OF_BUFFER_FORMAT_SHORT2:
        return PixelFormat::S16x2;
    default:
        throw std::invalid_argument("unknown buffer format " +
                                    std::to_string(static_cast<int>(format)));
    }
}

CudaImageRef BufferPool::view_of(NvOFBuffer& buffer) const {
    // The reference cast throws std::bad_cast for a buffer that is not a CUDA device pointer
    // buffer.
    auto& device_buffer = dynamic_cast<NvOFBufferCudaDevicePtr&>(buffer);
    NV_OF_CUDA_BUFFER_STRIDE_INFO stride = device_buffer.getStrideInfo();
    ImageFormat format(buffer.getWidth(), buffer.getHeight(), pixel_format_of(buffer.getBufferFormat()),
                       stride.strideInfo[0].strideXInBytes);
    return CudaImageRef(reinterpret_cast<void*>(device_buffer.getCudaDevicePtr()), stream, format);
}

/*
 * Gives each test object one CUDA allocation that is freed with it. A device buffer is filled from
 * a vector, passed to a kernel or copy through get(), and read back into a new vector with
 * blocking copies, while pinned memory is read and written directly by the host. CUDA failures are
 * recorded as gtest failures instead of being thrown.
 */
#pragma once

// Device and pinned buffers for the platform tests, released at scope end.

#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

template <typename T>
class DeviceBuffer {
public:
    explicit DeviceBuffer(size_t count) : count_(count) {
        EXPECT_EQ(cudaMalloc(reinterpret_cast<void**>(&ptr_), count * sizeof(T)), cudaSuccess);
    }
    // ASSERT_EQ works only in functions returning void, so the copy sits in upload().
    explicit DeviceBuffer(const std::vector<T>& host) : DeviceBuffer(host.size()) { upload(host); }
    ~DeviceBuffer() { cudaFree(ptr_); }
    DeviceBuffer(const DeviceBuffer&) = delete;
    DeviceBuffer& operator=(const DeviceBuffer&) = delete;

    T* get() const { return ptr_; }
    size_t bytes() const { return count_ * sizeof(T); }
    // Writes from the start of the buffer; host must not hold more than count_ elements.
    void upload(const std::vector<T>& host) {
        ASSERT_EQ(cudaMemcpy(ptr_, host.data(), host.size() * sizeof(T), cudaMemcpyHostToDevice), cudaSuccess);
    }
    std::vector<T> download() const {
        std::vector<T> host(count_);
        EXPECT_EQ(cudaMemcpy(host.data(), ptr_, bytes(), cudaMemcpyDeviceToHost), cudaSuccess);
        return host;
    }

private:
    size_t count_;
    T* ptr_ = nullptr;
};

template <typename T>
class PinnedBuffer {
public:
    explicit PinnedBuffer(size_t count) : count_(count) {
        EXPECT_EQ(cudaMallocHost(reinterpret_cast<void**>(&ptr_), count * sizeof(T)), cudaSuccess);
    }
    ~PinnedBuffer() { cudaFreeHost(ptr_); }
    PinnedBuffer(const PinnedBuffer&) = delete;
    PinnedBuffer& operator=(const PinnedBuffer&) = delete;

    T* get() const { return ptr_; }
    T& operator[](size_t i) const { return ptr_[i]; }
    size_t bytes() const { return count_ * sizeof(T); }

private:
    size_t count_;
    T* ptr_ = nullptr;
};

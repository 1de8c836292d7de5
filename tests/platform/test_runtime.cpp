// Runtime and driver of the host platform: checked copies, contexts, errors, streams, events.

#include <cuda.h>
#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "DeviceBuffer.h"
#include "TestContext.h"
#include "TestKernels.h"
#include "host_platform/Control.h"

namespace {

// Checks the CUDA runtime and driver calls of the host platform: which copies, frees and memsets
// are rejected, who owns device memory, how errors are kept per thread, and when queued work runs.
// The fixture makes the test context current and clears the thread's last error, because tests
// compare that error exactly. Copy rules run from a table through CopyChecks, the rest as single
// tests. Tests of ordering switch on deferred execution, which holds work back until something
// forces it, so a lost dependency shows as a wrong value; TearDown switches it off again.
class Runtime : public ::testing::Test {
protected:
    void SetUp() override {
        make_test_context_current();
        // Comes after the context set-up, so an error left by that or by an earlier test is not
        // taken for one of this test.
        cudaGetLastError();
    }
    void TearDown() override { host_platform::set_deferred_execution(false); }
};

// Which pointer a copy case uses on each side.
enum class Ptr { DeviceStart, DeviceMiddle, DeviceFreed, Pinned, Pageable, Null };

// One row of the copy table: the two ends, the size, the direction and the result expected from
// both the synchronous and the asynchronous copy.
struct CopyCase {
    // Also becomes the test's name, so it must stay unique after its punctuation is replaced by
    // underscores.
    const char* name;
    Ptr dst;
    Ptr src;
    // Counted from the chosen pointer: from DeviceMiddle, 500 bytes reach the end of the block.
    size_t bytes;
    cudaMemcpyKind kind;
    cudaError_t expected;
};

class CopyChecks : public Runtime, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyChecks, RejectsWhatTheRuntimeRejects) {
    const CopyCase& c = GetParam();
    // The sizes in the table and the offset of DeviceMiddle depend on this value, so they have to
    // change together.
    constexpr size_t kSize = 1000;
    void* device = nullptr;
    void* freed = nullptr;
    void* pinned = nullptr;
    ASSERT_EQ(cudaMalloc(&device, kSize), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&freed, kSize), cudaSuccess);
    // The stale address is kept on purpose. No device block is allocated after this point, so it
    // cannot come to name a live one.
    ASSERT_EQ(cudaFree(freed), cudaSuccess);
    ASSERT_EQ(cudaMallocHost(&pinned, kSize), cudaSuccess);
    // Twice the block size, so in the 1001-byte upload only the device side is too small.
    std::vector<unsigned char> pageable(2 * kSize);
    // Turns the symbolic end of a case into an address of this run; the table is built before any
    // of these blocks exist.
    auto pick = [&](Ptr p) -> void* {
        switch (p) {
            case Ptr::DeviceStart: return device;
            case Ptr::DeviceMiddle: return static_cast<char*>(device) + 500;
            case Ptr::DeviceFreed: return freed;
            case Ptr::Pinned: return pinned;
            case Ptr::Pageable: return pageable.data();
            case Ptr::Null: return nullptr;
        }
        return nullptr;
    };
    EXPECT_EQ(cudaMemcpy(pick(c.dst), pick(c.src), c.bytes, c.kind), c.expected) << c.name;
    // The failed call must also leave its code as the thread's last error, and a successful one
    // must leave cudaSuccess.
    EXPECT_EQ(cudaGetLastError(), c.expected) << c.name;
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "cudaGetLastError clears the error";
    // The asynchronous copy has to reject bad arguments at the call itself, not later when the
    // stream runs.
    EXPECT_EQ(cudaMemcpyAsync(pick(c.dst), pick(c.src), c.bytes, c.kind, cudaStreamPerThread), c.expected) << c.name;
    cudaGetLastError();
    cudaFree(device);
    cudaFreeHost(pinned);
}

constexpr cudaError_t kOk = cudaSuccess;
constexpr cudaError_t kBad = cudaErrorInvalidValue;

// Sizes come in pairs around a limit: from the middle 500 bytes fit and 501 do not, and 600 bytes
// into the middle would end at 1100 of 1000. The device-to-device copy that passes moves bytes
// 500..999 to 0..499, which touch but do not overlap. The direction value 7 lies outside the
// enumeration and has its own error code.
INSTANTIATE_TEST_SUITE_P(
    Table, CopyChecks,
    ::testing::Values(
        CopyCase{"upload whole block", Ptr::DeviceStart, Ptr::Pageable, 1000, cudaMemcpyHostToDevice, kOk},
        CopyCase{"upload one byte past the end", Ptr::DeviceStart, Ptr::Pageable, 1001, cudaMemcpyHostToDevice, kBad},
        CopyCase{"upload tail from the middle", Ptr::DeviceMiddle, Ptr::Pinned, 500, cudaMemcpyHostToDevice, kOk},
        CopyCase{"overrun from the middle", Ptr::DeviceMiddle, Ptr::Pinned, 501, cudaMemcpyHostToDevice, kBad},
        CopyCase{"download after free", Ptr::Pageable, Ptr::DeviceFreed, 10, cudaMemcpyDeviceToHost, kBad},
        CopyCase{"upload after free", Ptr::DeviceFreed, Ptr::Pageable, 10, cudaMemcpyHostToDevice, kBad},
        CopyCase{"host pointer as device source", Ptr::Pageable, Ptr::Pageable, 10, cudaMemcpyDeviceToHost, kBad},
        CopyCase{"device pointer as host source", Ptr::DeviceMiddle, Ptr::DeviceStart, 10, cudaMemcpyHostToDevice,
                 kBad},
        CopyCase{"pinned pointer as device target", Ptr::Pinned, Ptr::Pageable, 10, cudaMemcpyHostToDevice, kBad},
        CopyCase{"past the end of pinned memory", Ptr::DeviceStart, Ptr::Pinned, 1001, cudaMemcpyHostToDevice, kBad},
        CopyCase{"device to device inside", Ptr::DeviceStart, Ptr::DeviceMiddle, 500, cudaMemcpyDeviceToDevice, kOk},
        CopyCase{"device to device overrun", Ptr::DeviceMiddle, Ptr::DeviceStart, 600, cudaMemcpyDeviceToDevice,
                 kBad},
        CopyCase{"inferred kinds", Ptr::Pinned, Ptr::DeviceStart, 1000, cudaMemcpyDefault, kOk},
        CopyCase{"null source", Ptr::DeviceStart, Ptr::Null, 10, cudaMemcpyHostToDevice, kBad},
        CopyCase{"unknown direction", Ptr::DeviceStart, Ptr::Pageable, 10, static_cast<cudaMemcpyKind>(7),
                 cudaErrorInvalidMemcpyDirection}),
    [](const auto& info) {
        std::string n = info.param.name;
        // gtest accepts only letters, digits and underscores in parameter names, so "null source"
        // becomes null_source. The cast is needed because isalnum is undefined for negative char
        // values.
        for (char& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

TEST_F(Runtime, FreesAndMemsetsAreChecked) {
    void* device = nullptr;
    void* pinned = nullptr;
    ASSERT_EQ(cudaMalloc(&device, 256), cudaSuccess);
    ASSERT_EQ(cudaMallocHost(&pinned, 256), cudaSuccess);
    EXPECT_EQ(cudaFree(pinned), kBad) << "pinned memory is not device memory";
    EXPECT_EQ(cudaFreeHost(device), kBad) << "device memory is not pinned memory";
    // Rejected frees must leave the block alive, since the memsets below still use it.
    EXPECT_EQ(cudaFree(static_cast<char*>(device) + 1), kBad) << "only the start of a block can be freed";
    EXPECT_EQ(cudaMemset(device, 1, 257), kBad);
    // Ends exactly at the block's end: 200 + 56 = 256.
    EXPECT_EQ(cudaMemsetAsync(static_cast<char*>(device) + 200, 1, 56, cudaStreamPerThread), kOk);
    EXPECT_EQ(cudaMemset(pinned, 1, 16), kBad) << "memset targets device memory only";
    // A width of 17 exceeds the pitch of 16, which gives the pitch error although the two rows
    // would fit in the block.
    EXPECT_EQ(cudaMemset2D(device, 16, 0, 17, 2), cudaErrorInvalidPitchValue);
    EXPECT_EQ(cudaMemset2D(device, 64, 0, 64, 5), kBad) << "five rows of 64 do not fit in 256 bytes";
    // Four rows of 64 fill the 256 bytes exactly, the largest case that passes.
    EXPECT_EQ(cudaMemset2D(device, 64, 0, 64, 4), kOk);
    EXPECT_EQ(cudaFree(device), kOk);
    EXPECT_EQ(cudaFree(device), kBad) << "double free";
    EXPECT_EQ(cudaFreeHost(pinned), kOk);
    // Freeing null is a successful no-op, as with free().
    EXPECT_EQ(cudaFree(nullptr), kOk);
    cudaGetLastError();
}

TEST_F(Runtime, Copy2DChecksEveryRowAndKeepsPitches) {
    constexpr int kWidth = 5, kHeight = 3, kPitch = 8;
    void* device = nullptr;
    // 8 * 2 + 5 = 21 bytes. A check that counted three full pitches, 24 bytes, would wrongly
    // reject the copy below.
    ASSERT_EQ(cudaMalloc(&device, kPitch * (kHeight - 1) + kWidth), cudaSuccess);  // last row unpadded
    std::vector<unsigned char> host(kWidth * kHeight);
    for (size_t i = 0; i < host.size(); ++i) host[i] = static_cast<unsigned char>(i + 1);
    // The marker 0xee does not occur in the host data, which runs from 1 to 15, so a copy that
    // wrote into the padding would show.
    ASSERT_EQ(cudaMemset(device, 0xee, kPitch * (kHeight - 1) + kWidth), cudaSuccess);
    ASSERT_EQ(cudaMemcpy2D(device, kPitch, host.data(), kWidth, kWidth, kHeight, cudaMemcpyHostToDevice), kOk);
    std::vector<unsigned char> raw(kPitch * (kHeight - 1) + kWidth);
    ASSERT_EQ(cudaMemcpy(raw.data(), device, raw.size(), cudaMemcpyDeviceToHost), kOk);
    for (int y = 0; y < kHeight; ++y) {
        // The second condition ends the last row at column 5, where the block ends.
        for (int x = 0; x < kPitch && y * kPitch + x < static_cast<int>(raw.size()); ++x) {
            const unsigned char expected = x < kWidth ? host[y * kWidth + x] : 0xee;
            EXPECT_EQ(raw[y * kPitch + x], expected) << "row " << y << " column " << x;
        }
    }
    // A fourth row would need 8 * 3 + 5 = 29 bytes of the 21.
    EXPECT_EQ(cudaMemcpy2D(device, kPitch, host.data(), kWidth, kWidth, kHeight + 1, cudaMemcpyHostToDevice), kBad);
    // A pitch of 4 is smaller than the row width of 5, so rows would overlap.
    EXPECT_EQ(cudaMemcpy2D(device, 4, host.data(), kWidth, kWidth, 1, cudaMemcpyHostToDevice),
              cudaErrorInvalidPitchValue);
    cudaFree(device);
    cudaGetLastError();
}

TEST_F(Runtime, DeviceMemoryBelongsToItsContext) {
    CUcontext test_context = make_test_context_current();
    void* device = nullptr;
    void* pinned = nullptr;
    ASSERT_EQ(cudaMalloc(&device, 64), cudaSuccess);
    ASSERT_EQ(cudaMallocHost(&pinned, 64), cudaSuccess);
    std::vector<unsigned char> host(64, 3);

    // Each variable starts with a value its check would reject, so a call that never ran cannot
    // pass.
    cudaError_t without_context = cudaSuccess, other_context = cudaSuccess, made_current = cudaErrorUnknown;
    cudaError_t pinned_elsewhere = cudaErrorUnknown, last_error_elsewhere = cudaErrorUnknown;
    // The current context belongs to a thread, so a new thread starts without one. It is joined at
    // once, and the captured results are read only after it has ended.
    std::thread([&] {
        // No context: the runtime binds the primary context, which does not own the block.
        without_context = cudaMemcpy(device, host.data(), 64, cudaMemcpyHostToDevice);
        last_error_elsewhere = cudaGetLastError();
        CUcontext other = nullptr;
        // Creating a context also makes it current on this thread, so the next copy runs in a
        // context that does not own the block.
        cuCtxCreate(&other, nullptr, 0, 0);
        other_context = cudaMemcpy(device, host.data(), 64, cudaMemcpyHostToDevice);
        pinned_elsewhere = cudaMemcpy(pinned, host.data(), 64, cudaMemcpyHostToHost);
        cuCtxDestroy(other);
        // The same copy succeeds once the owning context is current, which shows that the context
        // and not the thread decides.
        cuCtxSetCurrent(test_context);
        made_current = cudaMemcpy(device, host.data(), 64, cudaMemcpyHostToDevice);
    }).join();
    EXPECT_EQ(without_context, kBad);
    EXPECT_EQ(last_error_elsewhere, kBad);
    EXPECT_EQ(other_context, kBad);
    EXPECT_EQ(pinned_elsewhere, kOk) << "pinned memory is not tied to a context";
    EXPECT_EQ(made_current, kOk);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "the other thread's errors are its own";
    cudaFree(device);
    cudaFreeHost(pinned);
}

TEST_F(Runtime, DestroyingAContextReleasesItsMemory) {
    CUcontext test_context = make_test_context_current();
    CUcontext other = nullptr;
    ASSERT_EQ(cuCtxCreate(&other, nullptr, 0, 0), CUDA_SUCCESS);
    CUcontext current = nullptr;
    ASSERT_EQ(cuCtxGetCurrent(&current), CUDA_SUCCESS);
    EXPECT_EQ(current, other) << "a new context becomes current";
    void* device = nullptr;
    ASSERT_EQ(cudaMalloc(&device, 128), cudaSuccess);
    // Taken after the allocation, so it includes the 128 bytes that destroying the context has to
    // give back.
    const size_t used = host_platform::device_memory_in_use();
    ASSERT_EQ(cuCtxDestroy(other), CUDA_SUCCESS);
    EXPECT_EQ(host_platform::device_memory_in_use(), used - 128);
    // The destroyed handle is used again on purpose: both calls must recognise it as no longer
    // valid.
    EXPECT_EQ(cuCtxDestroy(other), CUDA_ERROR_INVALID_CONTEXT);
    EXPECT_EQ(cuCtxSetCurrent(other), CUDA_ERROR_INVALID_CONTEXT);
    // The context that was current is gone, so the test context is restored before the calls that
    // follow.
    ASSERT_EQ(cuCtxSetCurrent(test_context), CUDA_SUCCESS);
    // The block went with its context, so its old address is no longer something to free.
    EXPECT_EQ(cudaFree(device), kBad);
    cudaGetLastError();
}

TEST_F(Runtime, AllocationBeyondTheDeviceMemoryFails) {
    const size_t saved = host_platform::device_memory_size();
    // The limit is set relative to current use, so blocks still held elsewhere do not matter:
    // exactly 1 MiB is left.
    host_platform::set_device_memory_size(host_platform::device_memory_in_use() + (1 << 20));
    void* a = nullptr;
    void* b = nullptr;
    EXPECT_EQ(cudaMalloc(&a, 768 << 10), cudaSuccess);
    // 768 KiB are taken, and another 512 KiB would make 1280 of 1024. The asynchronous allocation
    // must report this at the call and leave the pointer null.
    EXPECT_EQ(cudaMallocAsync(&b, 512 << 10, cudaStreamPerThread), cudaErrorMemoryAllocation);
    EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(cudaMalloc(&b, size_t(1) << 62), cudaErrorMemoryAllocation);
    size_t free_bytes = 0, total = 0;
    ASSERT_EQ(cudaMemGetInfo(&free_bytes, &total), cudaSuccess);
    EXPECT_EQ(total - free_bytes, host_platform::device_memory_in_use());
    EXPECT_EQ(cudaFreeAsync(a, cudaStreamPerThread), cudaSuccess);
    // With the 768 KiB returned, 512 KiB fit into the same limit.
    EXPECT_EQ(cudaMalloc(&b, 512 << 10), cudaSuccess) << "freed memory counts again";
    cudaFree(b);
    // The limit is shared by the whole process, so later tests need the saved value back.
    host_platform::set_device_memory_size(saved);
    cudaGetLastError();
}

#if !defined(__SANITIZE_ADDRESS__)  // there every block stays in the heap, for its checks
// Reads the second field of statm, the resident pages, and counts 4096 bytes for each. Returns -1
// if the file cannot be opened or parsed; the test's check for a positive value catches that.
long resident_bytes() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return -1;
    const int read = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return read == 2 ? resident * 4096 : -1;
}

TEST_F(Runtime, FreedImageSizedBlocksAreReusedAndOnlyABoundedAmountStaysResident) {
    // A large block freed first raises the C library's own mapping threshold above image size,
    // after which blocks of image size, once freed, would stay in the heap.
    void* large = nullptr;
    ASSERT_EQ(cudaMalloc(&large, 16 << 20), cudaSuccess);
    ASSERT_EQ(cudaFree(large), cudaSuccess);
    // Far more than the 64 MB of freed blocks the runtime keeps for reuse.
    std::vector<void*> blocks(160);
    for (void*& p : blocks) {
        ASSERT_EQ(cudaMalloc(&p, 1 << 20), cudaSuccess);
        // Writing every byte makes the pages resident; untouched pages would not count in the
        // measurement.
        ASSERT_EQ(cudaMemset(p, 1, 1 << 20), cudaSuccess);
    }
    const long with_blocks = resident_bytes();
    ASSERT_GT(with_blocks, 0);
    for (void* p : blocks) ASSERT_EQ(cudaFree(p), cudaSuccess);
    const long after_free = resident_bytes();
    // Of 160 MiB freed, at most 64 may stay, so at least 96 should go. Asking for 88 leaves 8 MiB
    // for other changes in the process.
    EXPECT_LT(after_free, with_blocks - (88 << 20));
    // The blocks kept are handed out again: allocating and using as many as were kept adds
    // nothing to the resident memory.
    std::vector<void*> again(48);
    // 48 blocks of 1 MiB stay under the 64 MB kept, so all of them can come from there. Growth of
    // 4 MiB or more would mean fresh memory was used.
    for (void*& p : again) {
        ASSERT_EQ(cudaMalloc(&p, 1 << 20), cudaSuccess);
        ASSERT_EQ(cudaMemset(p, 2, 1 << 20), cudaSuccess);
    }
    EXPECT_LT(resident_bytes(), after_free + (4 << 20));
    for (void* p : again) ASSERT_EQ(cudaFree(p), cudaSuccess);
}
#endif

TEST_F(Runtime, ErrorNamesAreTheDocumentedOnes) {
    const std::pair<cudaError_t, const char*> runtime[] = {
        {cudaSuccess, "cudaSuccess"},
        {cudaErrorInvalidValue, "cudaErrorInvalidValue"},
        {cudaErrorMemoryAllocation, "cudaErrorMemoryAllocation"},
        {cudaErrorInvalidConfiguration, "cudaErrorInvalidConfiguration"},
        {cudaErrorInvalidResourceHandle, "cudaErrorInvalidResourceHandle"},
        {cudaErrorNotReady, "cudaErrorNotReady"},
        {cudaErrorInvalidDevice, "cudaErrorInvalidDevice"},
    };
    for (const auto& [code, name] : runtime) EXPECT_STREQ(cudaGetErrorName(code), name);
    EXPECT_STREQ(cudaGetErrorString(cudaErrorMemoryAllocation), "out of memory");
    // The runtime function returns a string for an unknown code as well, so callers never have to
    // handle null here.
    EXPECT_STREQ(cudaGetErrorName(static_cast<cudaError_t>(12345)), "unrecognized error code");

    const char* name = nullptr;
    EXPECT_EQ(cuGetErrorName(CUDA_ERROR_NOT_INITIALIZED, &name), CUDA_SUCCESS);
    EXPECT_STREQ(name, "CUDA_ERROR_NOT_INITIALIZED");
    EXPECT_EQ(cuGetErrorName(CUDA_ERROR_INVALID_CONTEXT, &name), CUDA_SUCCESS);
    EXPECT_STREQ(name, "CUDA_ERROR_INVALID_CONTEXT");
    // The driver function reports an unknown code through its status and resets the name, which
    // still held the previous string.
    EXPECT_EQ(cuGetErrorName(static_cast<CUresult>(4242), &name), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(name, nullptr);
}

TEST_F(Runtime, LastErrorIsPerThreadAndPeekKeepsIt) {
    // Device 0 is the only one, so selecting device 3 fails and leaves an error to observe.
    EXPECT_EQ(cudaSetDevice(3), cudaErrorInvalidDevice);
    cudaError_t seen_elsewhere = cudaErrorUnknown;
    std::thread([&] { seen_elsewhere = cudaGetLastError(); }).join();
    EXPECT_EQ(seen_elsewhere, cudaSuccess);
    // Peeking leaves the error in place, so the next call still returns it; that call clears it
    // and the one after sees success.
    EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

TEST_F(Runtime, OneDeviceWithItsIdentity) {
    int count = 0;
    ASSERT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
    EXPECT_EQ(count, 1);
    cudaDeviceProp prop;
    ASSERT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
    EXPECT_STREQ(prop.name, "host CPU");
    EXPECT_EQ(prop.maxThreadsPerBlock, 1024);
    EXPECT_EQ(prop.totalGlobalMem, host_platform::device_memory_size());
    // The UUID used below comes from the first call, so this failing call must leave prop
    // unchanged.
    EXPECT_EQ(cudaGetDeviceProperties(&prop, 1), cudaErrorInvalidDevice);
    cudaGetLastError();

    char text[41];
    const auto* b = reinterpret_cast<const unsigned char*>(prop.uuid.bytes);
    std::snprintf(text, sizeof text, "GPU-%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    EXPECT_STREQ(text, host_platform::device_uuid_text());
    CUuuid driver_uuid;
    ASSERT_EQ(cuDeviceGetUuid(&driver_uuid, 0), CUDA_SUCCESS);
    // Runtime and driver must report the same 16 bytes, or code that matches devices across the
    // two would not find its device.
    EXPECT_EQ(std::memcmp(driver_uuid.bytes, prop.uuid.bytes, 16), 0);
}

TEST_F(Runtime, EventsMeasureTheWorkBetweenThem) {
    cudaStream_t stream;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    cudaEvent_t start, end;
    ASSERT_EQ(cudaEventCreate(&start), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&end), cudaSuccess);
    float ms = -1.0f;
    EXPECT_EQ(cudaEventElapsedTime(&ms, start, end), cudaErrorInvalidResourceHandle) << "never recorded";
    ASSERT_EQ(cudaEventRecord(start, stream), cudaSuccess);
    EXPECT_EQ(cudaEventElapsedTime(&ms, start, end), cudaErrorInvalidResourceHandle) << "end never recorded";
    // The sleep is queued as work of the stream between the two records, so the measured time has
    // to include it.
    host_platform::run_on_stream(stream, [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); });
    ASSERT_EQ(cudaEventRecord(end, stream), cudaSuccess);
    // Both events must have completed before the elapsed time can be read.
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    ASSERT_EQ(cudaEventElapsedTime(&ms, start, end), cudaSuccess);
    // The 1 ms of slack allows for timer resolution. There is no upper bound, since a busy machine
    // may take longer.
    EXPECT_GE(ms, 29.0f) << "the 30 ms of work lie between the events";
    float reverse = 0.0f;
    // Swapping the events gives the same interval with a negative sign.
    ASSERT_EQ(cudaEventElapsedTime(&reverse, end, start), cudaSuccess);
    EXPECT_FLOAT_EQ(reverse, -ms);

    cudaEvent_t untimed;
    ASSERT_EQ(cudaEventCreateWithFlags(&untimed, cudaEventDisableTiming), cudaSuccess);
    ASSERT_EQ(cudaEventRecord(untimed, stream), cudaSuccess);
    // The event was recorded and is valid, but it carries no time, so measuring with it fails.
    EXPECT_EQ(cudaEventElapsedTime(&ms, start, untimed), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventDestroy(untimed), cudaSuccess);
    EXPECT_EQ(cudaEventDestroy(untimed), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventRecord(untimed, stream), cudaErrorInvalidResourceHandle);
    cudaEventDestroy(start);
    cudaEventDestroy(end);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
    EXPECT_EQ(cudaStreamSynchronize(stream), cudaErrorInvalidResourceHandle) << "destroyed stream";
    // cudaStreamPerThread is a built-in handle that no caller created, so it cannot be destroyed.
    EXPECT_EQ(cudaStreamDestroy(cudaStreamPerThread), cudaErrorInvalidResourceHandle);
    cudaGetLastError();
}

// Deferred mode: work waits for a synchronisation, so a missing one shows up as stale data.
TEST_F(Runtime, DeferredWorkRunsAtSynchronisationInStreamOrder) {
    host_platform::set_deferred_execution(true);
    cudaStream_t stream;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    constexpr int kCount = 300;
    // Pinned memory is read and written when the queued copy runs, so its contents show which
    // steps have happened. Element 7 is followed below.
    PinnedBuffer<float> host(kCount);
    for (int i = 0; i < kCount; ++i) host[i] = float(i);
    float* device = nullptr;
    ASSERT_EQ(cudaMallocAsync(reinterpret_cast<void**>(&device), kCount * sizeof(float), stream), cudaSuccess);
    ASSERT_EQ(cudaMemcpyAsync(device, host.get(), kCount * sizeof(float), cudaMemcpyHostToDevice, stream), kOk);
    // 3 blocks of 128 threads give 384, enough for the 300 elements. Element 7 should go from 7 to
    // 14.
    ASSERT_EQ(launch_scale(device, kCount, 2.0f, dim3(3), dim3(128), 0, stream), cudaSuccess);
    cudaEvent_t after_scale;
    ASSERT_EQ(cudaEventCreate(&after_scale), cudaSuccess);
    // Marks the point between the scaling and the memset, the only moment at which the device
    // holds the scaled data.
    ASSERT_EQ(cudaEventRecord(after_scale, stream), cudaSuccess);
    ASSERT_EQ(cudaMemsetAsync(device, 0, kCount * sizeof(float), stream), kOk);
    // Once this runs it overwrites host with zeros, so host[7] tells whether the end of the queue
    // was reached.
    ASSERT_EQ(cudaMemcpyAsync(host.get(), device, kCount * sizeof(float), cudaMemcpyDeviceToHost, stream), kOk);
    EXPECT_EQ(cudaStreamQuery(stream), cudaErrorNotReady);
    EXPECT_EQ(cudaEventQuery(after_scale), cudaErrorNotReady);
    EXPECT_EQ(host[7], 7.0f) << "nothing ran before a synchronisation";

    // A second stream that reads the data must wait for the event, or it sees stale memory.
    cudaStream_t reader;
    ASSERT_EQ(cudaStreamCreate(&reader), cudaSuccess);
    PinnedBuffer<float> seen(kCount);
    // Makes the reader depend on the first stream up to the event and no further. Synchronising
    // the reader then forces the upload and the scaling but leaves the memset queued.
    ASSERT_EQ(cudaStreamWaitEvent(reader, after_scale, 0), cudaSuccess);
    ASSERT_EQ(cudaMemcpyAsync(seen.get(), device, kCount * sizeof(float), cudaMemcpyDeviceToHost, reader), kOk);
    ASSERT_EQ(cudaStreamSynchronize(reader), cudaSuccess);
    EXPECT_EQ(seen[7], 14.0f) << "the reader saw the scaled data, not the later memset";
    EXPECT_EQ(cudaEventQuery(after_scale), cudaSuccess);
    EXPECT_EQ(host[7], 7.0f) << "work after the event still waits";

    // Runs what is left, the memset and then the download, so host[7] goes from 7 to 0.
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    EXPECT_EQ(host[7], 0.0f);
    EXPECT_EQ(cudaStreamQuery(stream), cudaSuccess);
    cudaFreeAsync(device, stream);
    // The asynchronous free is queued as well, so the stream is drained before it is destroyed.
    cudaStreamSynchronize(stream);
    cudaEventDestroy(after_scale);
    cudaStreamDestroy(reader);
    cudaStreamDestroy(stream);
}

TEST_F(Runtime, DeferredUploadFromPageableMemoryTakesTheDataAtTheCall) {
    host_platform::set_deferred_execution(true);
    std::vector<int> pageable(16, 5);
    DeviceBuffer<int> device(16);
    // 16 ints of 4 bytes are 64 bytes. The upload stays queued, yet the caller may change the
    // vector as soon as the call returns.
    ASSERT_EQ(cudaMemcpyAsync(device.get(), pageable.data(), 64, cudaMemcpyHostToDevice, cudaStreamPerThread), kOk);
    std::fill(pageable.begin(), pageable.end(), 9);  // the runtime staged the old contents
    std::vector<int> back(16, 0);
    // No synchronisation follows. The copy itself must run the queued upload first and then
    // deliver the 5s; reading the vector late would give 9, and not waiting would give 0.
    ASSERT_EQ(cudaMemcpyAsync(back.data(), device.get(), 64, cudaMemcpyDeviceToHost, cudaStreamPerThread), kOk);
    EXPECT_EQ(back[3], 5) << "a download into pageable memory is complete on return";
}

TEST_F(Runtime, SynchronousCopyWaitsForEveryBlockingStream) {
    host_platform::set_deferred_execution(true);
    cudaStream_t stream;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    DeviceBuffer<unsigned char> device(32);
    // The memset is only queued on the new stream; nothing in the test synchronises that stream
    // explicitly.
    ASSERT_EQ(cudaMemsetAsync(device.get(), 0x5a, 32, stream), kOk);
    std::vector<unsigned char> back(32, 0);
    // cudaMemcpy names no stream, but it has to wait for work on streams created without the
    // non-blocking flag. If it did not, the copy would miss the 0x5a bytes.
    ASSERT_EQ(cudaMemcpy(back.data(), device.get(), 32, cudaMemcpyDeviceToHost), kOk);
    EXPECT_EQ(back[31], 0x5a);
    cudaStreamDestroy(stream);
}

}  // namespace

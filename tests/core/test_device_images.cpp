/*
 * Exercises images in device memory: upload, download, clone, copy, fill, and release from
 * whichever thread holds the last reference. A byte pattern written on the host and checked after
 * the round trip reveals wrong pitches, shifted rows or shared memory. Much of the work is queued
 * on the fixture's stream, and its order there is what lets one step see the result of the step
 * before. The later tests drop owners on threads with no context or a foreign one, and compare the
 * log, the current context and the device memory in use.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

#include "CPUImageOwned.h"
#include "CaptureLog.h"
#include "CheckError.h"
#include "CudaImageOwned.h"
#include "CudaImageRef.h"
#include "OpticalFlowImage.h"
#include "StreamTest.h"
#include "cuda_proc/CudaPerformanceMonitor.h"
#include "host_platform/Control.h"

namespace {

class DeviceImages : public StreamTest {
protected:
    // A host image whose byte (row, column) is row * 16 + column (mod 256).
    static std::shared_ptr<MallocImageOwned> pattern(const ImageFormat& format) {
        // The whole buffer is first filled with 0xEE, so padding taken for pixels shows up as a
        // mismatch. Only the width in bytes of each row then gets the pattern; row 3, byte 5, for
        // example, is 53.
        auto image = std::make_shared<MallocImageOwned>(format);
        std::memset(image->data, 0xEE, format.total_size());
        for (uint32_t y = 0; y < format.height; ++y) {
            for (uint64_t x = 0; x < format.width_bytes(); ++x) {
                image->data[y * format.pitch + x] = static_cast<uint8_t>(y * 16 + x);
            }
        }
        return image;
    }
    static void expect_pattern(const CPUImageOwned& image) {
        // Rows are found by the image's own pitch, so the same check fits padded and packed
        // copies. A failed ASSERT leaves this helper only; the calling test goes on.
        for (uint32_t y = 0; y < image.format.height; ++y) {
            for (uint64_t x = 0; x < image.format.width_bytes(); ++x) {
                ASSERT_EQ(image.data[y * image.format.pitch + x], static_cast<uint8_t>(y * 16 + x))
                    << "row " << y << " byte " << x;
            }
        }
    }
};

}  // namespace

TEST_F(DeviceImages, UploadIsPackedAndDownloadRoundTrips) {
    // Host rows padded to 32 bytes; the device copy is packed, so is the download.
    auto host = pattern(ImageFormat(5, 4, PixelFormat::U16, 32, 1023));
    // Five pixels of 2 bytes make rows of 10 bytes, so the 22 bytes of host padding per row are
    // dropped. The host's largest value, 1023, is not carried over either.
    auto device = std::make_shared<CudaImageOwned>(host, stream);
    EXPECT_EQ(device->format, ImageFormat(5, 4, PixelFormat::U16, 10, 65535)) << "largest value: the kind's default";
    EXPECT_EQ(device->stream, stream);
    auto back = CudaImageRef(device).download();
    EXPECT_EQ(back->format, device->format);
    expect_pattern(*back);
}

TEST_F(DeviceImages, PaddedDeviceImageDownloadsPackedAndClonesWithItsPitch) {
    ImageFormat padded(6, 3, PixelFormat::U8, 64);
    auto device = std::make_shared<CudaImageOwned>(padded, stream);
    CudaImageRef view(device);
    view.fill(0);
    auto host = pattern(padded);
    // Uploads 6 bytes for each of 3 rows and keeps the 64-byte pitch on both sides. The download
    // below uses the same stream and therefore runs after this copy.
    CHECK_CUDA(cudaMemcpy2DAsync(device->device_ptr, padded.pitch, host->data, padded.pitch, 6, 3,
                                 cudaMemcpyHostToDevice, stream));
    auto packed = view.download();
    EXPECT_EQ(packed->format, padded.packed());
    EXPECT_EQ(packed->format.pitch, 6u);
    expect_pattern(*packed);

    // Unlike a download, a clone keeps the padding: its pitch stays 64 rather than shrinking to 6.
    auto clone = view.clone();
    EXPECT_EQ(clone->format, padded);
    EXPECT_EQ(clone->stream, stream);
    EXPECT_NE(clone->device_ptr, device->device_ptr);
    view.fill(0x55);  // the clone is a copy, not a view
    expect_pattern(*CudaImageRef(clone).download());
    auto filled = view.download();
    // The download is packed, so total_size covers pixel bytes alone and the loop meets no
    // padding.
    for (uint64_t i = 0; i < filled->format.total_size(); ++i) {
        ASSERT_EQ(filled->data[i], 0x55);
    }
}

TEST_F(DeviceImages, CopyToAViewOrAPointer) {
    auto source = std::make_shared<CudaImageOwned>(pattern(ImageFormat(8, 5, PixelFormat::U8)), stream);
    // The target's rows are 24 bytes apart and the source's 8, so the copy has to step through
    // each image by its own pitch.
    auto wide = std::make_shared<CudaImageOwned>(ImageFormat(8, 5, PixelFormat::U8, 24), stream);
    CudaImageRef(source).copy_to(CudaImageRef(wide));
    expect_pattern(*CudaImageRef(wide).download());

    auto other = std::make_shared<CudaImageOwned>(ImageFormat(8, 5, PixelFormat::U8), stream);
    // This form receives just a pointer and a pitch. The number of rows and bytes comes from the
    // source, and the caller must provide enough room.
    CudaImageRef(wide).copy_to(other->device_ptr, other->format.pitch);
    expect_pattern(*CudaImageRef(other).download());

    // Each of these targets is too small in one dimension, so width and height are both shown to
    // be checked.
    auto narrow = std::make_shared<CudaImageOwned>(ImageFormat(7, 5, PixelFormat::U8), stream);
    auto short_one = std::make_shared<CudaImageOwned>(ImageFormat(8, 4, PixelFormat::U8), stream);
    EXPECT_THROW(CudaImageRef(source).copy_to(CudaImageRef(narrow)), std::invalid_argument);
    EXPECT_THROW(CudaImageRef(source).copy_to(CudaImageRef(short_one)), std::invalid_argument);
}

TEST_F(DeviceImages, AsyncDownloadIsCompleteAfterTheStreamSynchronises) {
    auto device = std::make_shared<CudaImageOwned>(pattern(ImageFormat(16, 16, PixelFormat::F16x2)), stream);
    auto host = CudaImageRef(device).download_async();
    // The host image may be read only after this; until then the copy may still be running. A row
    // has 64 bytes here, so the pattern passes 255 and wraps in the same way on both sides.
    CHECK_CUDA(cudaStreamSynchronize(stream));
    expect_pattern(*host);
}

TEST_F(DeviceImages, PerThreadStreamView) {
    auto device = std::make_shared<CudaImageOwned>(ImageFormat(4, 4, PixelFormat::U8), stream);
    // Only the view changes its stream. It still points at the same memory, and the image itself
    // keeps the stream it was created with.
    CudaImageRef view = CudaImageRef(device).on_per_thread_stream();
    EXPECT_EQ(view.stream, cudaStreamPerThread);
    EXPECT_EQ(view.device_ptr, device->device_ptr);
    EXPECT_EQ(view.format, device->format);
    EXPECT_EQ(device->image_ref().stream, stream);
}

TEST_F(DeviceImages, HostCopyDownloadsOnceForConcurrentReaders) {
    auto device = std::make_shared<CudaImageOwned>(pattern(ImageFormat(32, 8, PixelFormat::U8)), stream);
    // The upload is complete before any reader thread starts.
    CHECK_CUDA(cudaStreamSynchronize(stream));
    // The vector has its final size before the threads start, so each one writes its own element
    // and no lock is needed.
    std::vector<std::shared_ptr<PinnedImageOwned>> copies(6);
    std::vector<std::thread> writers;
    for (size_t i = 0; i < copies.size(); ++i) {
        writers.emplace_back([&, i] {
            // The current CUDA context is a property of the thread, so each new thread has to set
            // it.
            make_test_context_current();
            copies[i] = device->host_copy();
        });
    }
    for (auto& writer : writers) writer.join();
    for (const auto& copy : copies) {
        // Comparing the pointers, not the pixels, shows that the readers share one download.
        EXPECT_EQ(copy, copies[0]);
    }
    expect_pattern(*copies[0]);
}

TEST_F(DeviceImages, FailingAllocationIsLoggedAndThrown) {
    CaptureLog log;
    std::string thrown;
    try {
        // 200000 * 200000 pixels of 12 bytes are 480 GB, far more than a device can provide.
        CudaImageOwned huge(ImageFormat(200000, 200000, PixelFormat::F32x3), stream);
    } catch (const std::runtime_error& e) {
        thrown = e.what();
    }
    EXPECT_EQ(thrown, "cudaErrorMemoryAllocation");
    std::string logged = log.text();
    // The start and the end of the line are checked separately, which leaves the position within
    // the source file open.
    EXPECT_EQ(logged.rfind("CUDA error at src/CudaImageOwned.cpp:", 0), 0u) << logged;
    EXPECT_NE(logged.find("(cudaErrorMemoryAllocation) \"cudaMallocAsync(&this->device_ptr, format.total_size(), stream)\"\n"),
              std::string::npos)
        << logged;
}

TEST_F(DeviceImages, FrameReleasesItsEventsAndBuffers) {
    std::weak_ptr<CudaImageOwned> watch;
    {
        auto frame = std::make_shared<OpticalFlowImage>();
        EXPECT_EQ(frame->execute_start_evt, nullptr);
        EXPECT_FALSE(frame->stacked);
        EXPECT_FALSE(frame->vecs_reused);
        // The frame takes over the events it is given, so the test does not destroy them.
        CHECK_CUDA(cudaEventCreate(&frame->execute_start_evt));
        CHECK_CUDA(cudaEventCreate(&frame->execute_end_evt));
        auto vectors = std::make_shared<CudaImageOwned>(ImageFormat(4, 4, PixelFormat::S16x2), stream);
        watch = vectors;
        frame->raw_vecs = vectors;  // a CudaImageOwned is a VecEngineBuffer
        EXPECT_EQ(frame->raw_vecs->image_ref().device_ptr, vectors->device_ptr);
        EXPECT_EQ(frame->raw_vecs->image_ref().format.pixel_format, PixelFormat::S16x2);
    }
    // The frame and the local variable both held the vectors and both ended with the block. The
    // watch can expire only if the frame gave up its reference.
    EXPECT_TRUE(watch.expired());
}

TEST_F(DeviceImages, PinnedHostImageHoldsItsTotalSize) {
    // A row needs 3 * 12 = 36 bytes but takes 64, so three rows make 192. The memset writes the
    // padding of the last row too, which must therefore be allocated.
    PinnedImageOwned pinned(ImageFormat(3, 3, PixelFormat::F32x3, 64));
    ASSERT_NE(pinned.data, nullptr);
    std::memset(pinned.data, 1, pinned.format.total_size());
    EXPECT_EQ(pinned.format.total_size(), 192u);
}

namespace {

// Device owners die wherever the last reference goes: a sink's thread, a saver writer, the
// main thread emptying a queue. Each must free in the context it allocated in, leave the
// dropping thread's own context as it was, and never throw from its destructor.
class ReleaseOnOtherThreads : public DeviceImages {
protected:
    // A new thread starts without a current context; other_context gives it one that the dropped
    // object was not allocated in.
    enum class Dropper { no_context, other_context };

    // Drops `owner` on a new thread in the given state; returns what that thread saw.
    struct Dropped {
        // context_kept starts false and has to be shown by the thread. host_copy_ok starts true
        // because owners other than images skip that step.
        std::string log;
        bool context_kept = false;
        bool host_copy_ok = true;
    };
    template <typename Owner>
    Dropped drop_on_thread(std::shared_ptr<Owner> owner, Dropper dropper) {
        Dropped result;
        // The capture begins before the thread starts and is read after the join, so it holds
        // whatever the destructor logs.
        CaptureLog log;
        std::thread([&] {
            // Stays null for no_context, so the single comparison after the release serves both
            // cases.
            CUcontext own = nullptr;
            if (dropper == Dropper::other_context) {
                own = other_context();
                EXPECT_EQ(cuCtxSetCurrent(own), CUDA_SUCCESS);
            }
            // Resolved at compile time, so host_copy is not required of frames and monitors, which
            // also pass through this template.
            if constexpr (std::is_same_v<Owner, CudaImageOwned>) {
                // The saver's writers download from threads of their own.
                result.host_copy_ok = owner->host_copy() != nullptr;
            }
            // Callers move their pointer in, so this is the last reference and the destructor runs
            // on this thread. A caller that kept a copy would move the release elsewhere.
            owner.reset();
            // A value that is neither null nor a real context, so a query that wrote nothing could
            // not pass for "no context".
            CUcontext after = reinterpret_cast<CUcontext>(1);
            EXPECT_EQ(cuCtxGetCurrent(&after), CUDA_SUCCESS);
            result.context_kept = after == own;
        }).join();
        result.log = log.text();
        return result;
    }

    // A second context, as another library or a second engine would hold.
    static CUcontext other_context() {
        // Created on first use and then shared by later calls. cuCtxCreate also makes the new
        // context current on the calling thread, so the previous one is put back before returning.
        static CUcontext other = [] {
            CUcontext previous = nullptr, created = nullptr;
            EXPECT_EQ(cuCtxGetCurrent(&previous), CUDA_SUCCESS);
            CUdevice device = 0;
            EXPECT_EQ(cuDeviceGet(&device, 0), CUDA_SUCCESS);
            EXPECT_EQ(cuCtxCreate(&created, nullptr, 0, device), CUDA_SUCCESS);
            EXPECT_EQ(cuCtxSetCurrent(previous), CUDA_SUCCESS);
            return created;
        }();
        return other;
    }
};

}  // namespace

TEST_F(ReleaseOnOtherThreads, DeviceImagesAreFreedInTheirOwnContext) {
    const ImageFormat format(32, 8, PixelFormat::U16);
    // One row for each way to obtain a device image. In the clone row the source image is gone by
    // the time make returns, so the clone must own its memory.
    struct Row {
        const char* kind;
        std::function<std::shared_ptr<CudaImageOwned>(cudaStream_t)> make;
    } rows[] = {
        {"empty", [&](cudaStream_t s) { return std::make_shared<CudaImageOwned>(format, s); }},
        {"upload", [&](cudaStream_t s) { return std::make_shared<CudaImageOwned>(pattern(format), s); }},
        {"clone", [&](cudaStream_t s) { return CudaImageRef(*std::make_shared<CudaImageOwned>(pattern(format), s)).clone(); }},
    };
    for (const Row& row : rows) {
        for (Dropper dropper : {Dropper::no_context, Dropper::other_context}) {
            SCOPED_TRACE(std::string(row.kind) + (dropper == Dropper::no_context ? ", no context" : ", other context"));
            // Measured anew in each pass, so a leak is charged to the row and thread state that
            // caused it.
            const size_t before = host_platform::device_memory_in_use();
            auto image = row.make(stream);
            // Proves that the counter sees the allocation; otherwise the equality at the end would
            // hold even if nothing were counted.
            ASSERT_GT(host_platform::device_memory_in_use(), before);
            Dropped dropped = drop_on_thread(std::move(image), dropper);
            // Lets work queued on the stream finish before the memory is measured.
            CHECK_CUDA(cudaStreamSynchronize(stream));
            EXPECT_EQ(dropped.log, "");
            EXPECT_TRUE(dropped.context_kept);
            EXPECT_TRUE(dropped.host_copy_ok);
            EXPECT_EQ(host_platform::device_memory_in_use(), before);
        }
    }
}

TEST_F(ReleaseOnOtherThreads, FramesPinnedImagesAndMonitorsAreReleasedQuietly) {
    for (Dropper dropper : {Dropper::no_context, Dropper::other_context}) {
        SCOPED_TRACE(dropper == Dropper::no_context ? "no context" : "other context");
        const size_t before = host_platform::device_memory_in_use();
        auto frame = std::make_shared<OpticalFlowImage>();
        frame->host_image = std::make_shared<PinnedImageOwned>(ImageFormat(16, 16, PixelFormat::U8));
        // The pinned image is both the source of this upload and a member of the frame, so
        // dropping the frame releases host and device memory together.
        frame->raw_image = std::make_shared<CudaImageOwned>(frame->host_image, stream);
        frame->processed_image = frame->raw_image->image_ref().clone();
        frame->raw_vecs = std::make_shared<CudaImageOwned>(ImageFormat(4, 4, PixelFormat::S16x2), stream);
        CHECK_CUDA(cudaEventCreate(&frame->execute_start_evt));
        CHECK_CUDA(cudaEventCreate(&frame->execute_end_evt));
        // Recording both events means the frame's destructor has to release events that were
        // really used.
        CHECK_CUDA(cudaEventRecord(frame->execute_start_evt, stream));
        CHECK_CUDA(cudaEventRecord(frame->execute_end_evt, stream));
        // The buffers are referenced from the frame or from each other, so this one drop has to
        // release the whole group on the other thread.
        Dropped dropped = drop_on_thread(std::move(frame), dropper);
        EXPECT_EQ(dropped.log, "");
        EXPECT_TRUE(dropped.context_kept);
        EXPECT_EQ(host_platform::device_memory_in_use(), before);

        auto monitor = std::make_shared<CudaPerformanceMonitor>(5, 10);
        // The monitor is dropped after stop but before sync, so its release must also cope with an
        // unfinished cycle.
        monitor->start(stream);
        monitor->stop(1, stream);
        dropped = drop_on_thread(std::move(monitor), dropper);
        EXPECT_EQ(dropped.log, "");
        EXPECT_TRUE(dropped.context_kept);
    }
}

TEST_F(ReleaseOnOtherThreads, AFailingReleaseIsLoggedNotThrown) {
    // Memory of a context that is gone went with it; the owner can only report that.
    CUcontext previous = nullptr, doomed = nullptr;
    ASSERT_EQ(cuCtxGetCurrent(&previous), CUDA_SUCCESS);
    CUdevice device = 0;
    ASSERT_EQ(cuDeviceGet(&device, 0), CUDA_SUCCESS);
    // Creation also makes the new context current, so the image below belongs to it.
    ASSERT_EQ(cuCtxCreate(&doomed, nullptr, 0, device), CUDA_SUCCESS);
    auto image = std::make_shared<CudaImageOwned>(ImageFormat(8, 8, PixelFormat::U8), stream);
    // The test's own context is restored before the other is destroyed, and the last check
    // compares against it.
    ASSERT_EQ(cuCtxSetCurrent(previous), CUDA_SUCCESS);
    ASSERT_EQ(cuCtxDestroy(doomed), CUDA_SUCCESS);
    CaptureLog log;
    image.reset();  // would end the process if the destructor threw
    const std::string logged = log.text();
    // Two lines are expected: one from the check, naming the call that failed, and one from the
    // owner, saying that its release failed.
    EXPECT_NE(logged.find("(CUDA_ERROR_INVALID_CONTEXT) \"cuCtxPushCurrent(context)\""), std::string::npos) << logged;
    EXPECT_NE(logged.find("CudaImageOwned: release failed: CUDA_ERROR_INVALID_CONTEXT\n"), std::string::npos) << logged;
    CUcontext after = nullptr;
    ASSERT_EQ(cuCtxGetCurrent(&after), CUDA_SUCCESS);
    // The push failed, so there is nothing to pop. An unmatched pop would take away the context
    // that the test itself is using.
    EXPECT_EQ(after, previous);
}

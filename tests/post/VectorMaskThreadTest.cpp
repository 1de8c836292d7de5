#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "PostTestSupport.h"
#include "TestContext.h"
#include "cuda_proc/VectorMask.h"

using namespace post_test;

// The window thread replaces the mask while the engine thread masks frames: every frame is
// masked by one whole mask, old or new, and no image is freed while the step uses it.
TEST(VectorMaskThreads, MaskReplacedWhileTheEngineReadsIt) {
    make_test_context_current();
    auto settings = std::make_shared<VectorMaskSettings>();
    settings->enabled = true;
    settings->mask = upload(Image(64, 48, 0));
    VectorMask step(settings);

    std::atomic<bool> done{false};
    std::thread window([&] {
        make_test_context_current();
        for (int k = 0; !done.load(); ++k) {
            settings->mask = upload(Image(64, 48, k % 2 ? 255 : 0));
            std::this_thread::yield();
        }
    });

    const Field field(8, 6, Vec{1.0f, 2.0f});
    int masked_frames = 0;
    int clear_frames = 0;
    // At least 300 frames, and on until both kinds of mask have been seen.
    for (int frame_index = 0; frame_index < 300 || masked_frames == 0 || clear_frames == 0; ++frame_index) {
        auto frame = make_frame();
        frame->processed_vecs = upload(field);
        step.process(nullptr, frame);
        const Field out = download_field(frame->processed_vecs);
        int nan_count = 0;
        for (const Vec& v : out.values) nan_count += is_nan(v) ? 1 : 0;
        ASSERT_TRUE(nan_count == 0 || nan_count == int(out.values.size())) << "frame " << frame_index << ": " << nan_count;
        (nan_count ? masked_frames : clear_frames) += 1;
    }
    done = true;
    window.join();
}

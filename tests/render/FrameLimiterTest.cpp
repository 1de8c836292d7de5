// The renderer's worker: keeps the newest frame and paces frames when the limit is on.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "RendererFixture.h"

namespace render_test {
namespace {

using Clock = std::chrono::steady_clock;

void push(GLRenderer& renderer, std::shared_ptr<OpticalFlowImage> frame) {
    {
        std::lock_guard lock(renderer.queue.mutex);
        renderer.queue.frames.push_back(std::move(frame));
    }
    renderer.queue.not_empty.notify_one();
}

// Polls take_newest_frame until the frame shows, as the window's loop does; false after the
// time limit.
bool wait_for(GLRenderer& renderer, const std::shared_ptr<OpticalFlowImage>& frame, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        renderer.take_newest_frame();
        if (renderer.current_frame == frame) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

std::vector<std::shared_ptr<OpticalFlowImage>> frames(int n) {
    std::vector<std::shared_ptr<OpticalFlowImage>> made;
    for (int i = 0; i < n; ++i) {
        made.push_back(std::make_shared<OpticalFlowImage>());
        made.back()->frame_number = uint64_t(i);
    }
    return made;
}

TEST_F(RendererTest, WorkerKeepsOnlyTheNewestFrame) {
    const auto made = frames(3);
    renderer->start();
    for (const auto& f : made) push(*renderer, f);
    EXPECT_TRUE(wait_for(*renderer, made.back(), std::chrono::seconds(20)));
    renderer->stop(true);
    EXPECT_EQ(made[0].use_count(), 1) << "the renderer let the older frames go";
    EXPECT_EQ(renderer->current_frame, made.back());
    // The last frame stays after the stop, until the engine buffers are released.
    renderer->take_newest_frame();
    EXPECT_EQ(renderer->current_frame, made.back());
}

TEST_F(RendererTest, LimiterPacesFramesAtTheMaximumRate) {
    struct Case {
        float max_fps;
        int frames;
        double period_seconds;  // the pace actually expected
    };
    // 0 and negative rates count as 1 frame per second instead of sleeping for ever.
    for (const Case c : {Case{50.0f, 6, 0.02}, Case{0.0f, 3, 1.0}, Case{-5.0f, 3, 1.0}}) {
        renderer = std::make_unique<GLRenderer>();
        renderer->display_settings.limit_fps = true;
        renderer->display_settings.max_fps = c.max_fps;
        const auto made = frames(c.frames);
        renderer->start();
        const auto begin = Clock::now();
        for (const auto& f : made) push(*renderer, f);
        ASSERT_TRUE(wait_for(*renderer, made.back(), std::chrono::seconds(30))) << c.max_fps;
        const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
        // Frame k is kept at once and then held for a period: the last of n shows no sooner
        // than n - 2 periods after the first.
        EXPECT_GE(elapsed, (c.frames - 2) * c.period_seconds * 0.999) << c.max_fps;
        renderer->stop(false);
    }
}

TEST_F(RendererTest, ReleasingEngineBuffersEmptiesThemInBothFrames) {
    renderer->release_engine_buffers();  // no frames: nothing to do
    const auto made = frames(2);
    for (const auto& f : made) {
        f->raw_vecs = device_image(ImageFormat(4, 4, PixelFormat::S16x2), std::vector<int16_t>(32, 1).data());
        f->flow_input = device_image(ImageFormat(4, 8, PixelFormat::U8), std::vector<uint8_t>(32, 1).data());
        f->processed_vecs = half_field(4, 4, [](uint32_t, uint32_t) { return std::pair<float, float>{1, 1}; });
    }
    renderer->start();
    push(*renderer, made[0]);
    ASSERT_TRUE(wait_for(*renderer, made[0], std::chrono::seconds(20)));
    push(*renderer, made[1]);
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (made[1].use_count() < 2 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    renderer->stop(true);
    renderer->release_engine_buffers();
    for (const auto& f : made) {
        EXPECT_FALSE(f->raw_vecs);
        EXPECT_FALSE(f->flow_input);
        EXPECT_TRUE(f->processed_vecs) << "the frame's own results stay";
    }
}

}  // namespace
}  // namespace render_test

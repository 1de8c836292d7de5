// Streaming, stopping and dropping over the simulated Vimba X and neoAPI cameras.
#include <gtest/gtest.h>

#include <thread>

#include "CollectingSink.h"
#include "SimulatedCameras.h"
#include "simcam/FrameStreamer.h"
#include "vimba_sim/VimbaSimulation.h"

namespace {

using namespace std::chrono_literals;

// A rate of 0 makes a camera that starts but delivers no image, which the stop test relies on.
simcam::StreamSettings stream(unsigned width, unsigned height, double rate, uint64_t seed = 1) {
    simcam::StreamSettings s;
    s.width = width;
    s.height = height;
    s.frame_rate = rate;
    s.seed = seed;
    return s;
}

class SimulatedStreaming : public testing::TestWithParam<const SimulatedBackEnd*> {
protected:
    // Vimba starts once per process, so this preparation has to come before the first listing. It
    // runs for the whole suite, whichever back-end a case uses.
    static void SetUpTestSuite() {
        offer_vimba();
    }

    const SimulatedBackEnd& back_end() const {
        return *GetParam();
    }

    // Callers must check for null: an empty listing is recorded as a failure here but does not end
    // the test.
    std::shared_ptr<CameraSource> first_camera(const simcam::StreamSettings& settings) {
        back_end().configure(2, settings);
        auto cameras = back_end().find_cameras();
        EXPECT_EQ(cameras.size(), 2u);
        return cameras.empty() ? nullptr : cameras[0];
    }
};

TEST_P(SimulatedStreaming, ListsTheConfiguredCamerasAsNewSourcesEachTime) {
    back_end().configure(0, stream(64, 48, 10));
    EXPECT_TRUE(back_end().find_cameras().empty());
    back_end().configure(3, stream(64, 48, 10));
    auto first = back_end().find_cameras();
    auto second = back_end().find_cameras();
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // Different pointers with equal names show that each listing builds new sources, so no run
        // state passes from one listing to the next.
        EXPECT_NE(first[i], second[i]);
        EXPECT_EQ(first[i]->display_name(), second[i]->display_name());
    }
}

TEST_P(SimulatedStreaming, StreamsTheCamerasImagesAsNumberedPinnedFrames) {
    simcam::StreamSettings settings = stream(160, 120, 50, 7);
    auto source = first_camera(settings);
    ASSERT_TRUE(source);
    CameraRun run(source);
    run.start();
    ASSERT_TRUE(run.sink->wait_for(10, 10s));
    // This has to be read while the run is going, since the stop sets the count back to zero.
    EXPECT_GT(source->monitor.count(), 0u);
    auto stop_time = run.stop();
    EXPECT_LT(stop_time, 2000ms);
    EXPECT_EQ(source->monitor.count(), 0u) << "the monitor is reset after the stop";

    auto frames = run.sink->received();
    for (const auto& f : frames) {
        EXPECT_EQ(f.format, ImageFormat(160, 120, PixelFormat::U8, 160));
        EXPECT_TRUE(f.pinned);
    }
    auto numbers = run.sink->frame_numbers();
    EXPECT_EQ(numbers.front(), 0u);
    // count_gaps answers UINT64_MAX when the numbers do not rise, so this checks the order and
    // lets dropped frames pass.
    EXPECT_NE(count_gaps(numbers), UINT64_MAX) << "frame numbers must rise";
    // The first frame is the camera's first image, copied whole.
    EXPECT_EQ(run.sink->first_pixels(), simcam::FrameStreamer(settings).render(0));

    CameraRun again(source);
    again.start();
    ASSERT_TRUE(again.sink->wait_for(3, 10s));
    again.stop();
    auto later = again.sink->frame_numbers();
    // If the first run ended with number 12, the second starts at 0 on a back-end that restarts
    // and at 13 or later on the other.
    if (back_end().numbering_restarts) {
        EXPECT_EQ(later.front(), 0u);
    } else {
        EXPECT_GT(later.front(), numbers.back());
    }
    EXPECT_NE(count_gaps(later), UINT64_MAX);
}

TEST_P(SimulatedStreaming, SlowSinkSeesGapsWhileTheCameraKeepsItsPace) {
    auto source = first_camera(stream(160, 120, 100));
    ASSERT_TRUE(source);
    // At 100 frames per second, 1200 ms give about 120 frames, while a sink taking 100 ms for each
    // handles about 12. Roughly a hundred numbers go missing, so the limit of 10 leaves ample room
    // for a slow machine.
    CameraRun run(source, 100ms);
    run.start();
    std::this_thread::sleep_for(1200ms);
    run.stop();
    auto numbers = run.sink->frame_numbers();
    ASSERT_GE(numbers.size(), 3u);
    uint64_t gaps = count_gaps(numbers);
    EXPECT_NE(gaps, UINT64_MAX);
    // Far more frames were built than the sink could take: the camera never waited.
    EXPECT_GT(gaps, 10u);
}

TEST_P(SimulatedStreaming, StopReturnsWhenTheCameraDeliversNothing) {
    auto source = first_camera(stream(64, 48, 0));
    ASSERT_TRUE(source);
    CameraRun run(source);
    run.start();
    // This gives the source time to be waiting for an image that never comes; the stop has to end
    // that wait within the limit.
    std::this_thread::sleep_for(600ms);
    auto stop_time = run.stop();
    EXPECT_LT(stop_time, 2000ms);
    EXPECT_TRUE(run.sink->received().empty());
}

TEST_P(SimulatedStreaming, RepeatedStopsDuringFastDeliveryLeaveNothingRunning) {
    auto source = first_camera(stream(64, 48, 1000));
    ASSERT_TRUE(source);
    for (int cycle = 0; cycle < 5; ++cycle) {
        // Each cycle makes a new run on the same source, so anything left over from one stop meets
        // the next start.
        CameraRun run(source);
        run.start();
        ASSERT_TRUE(run.sink->wait_for(5, 10s)) << "cycle " << cycle;
        run.stop();
        // This counter belongs to the Vimba simulation; the monitor check below applies to both
        // back-ends.
        EXPECT_EQ(vimba_sim::callbacks_running(), 0);
        // Reset after the last callback: a frame recorded after the reset would show here.
        EXPECT_EQ(source->monitor.count(), 0u) << "cycle " << cycle;
    }
}

INSTANTIATE_TEST_SUITE_P(BackEnds, SimulatedStreaming, testing::Values(&vimba_back_end(), &neoapi_back_end()),
                         [](const testing::TestParamInfo<const SimulatedBackEnd*>& info) {
                             return info.param->name;
                         });

}  // namespace

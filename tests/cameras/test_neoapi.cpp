// The neoAPI back-end over the simulated SDK: texts, the connected camera and its features,
// and SDK exceptions turned into the program's errors.
#include <gtest/gtest.h>

#include <thread>

#include "CaptureLog.h"
#include "CollectingSink.h"
#include "NeoAPICameraAPI.h"
#include "NeoAPIError.h"
#include "NeoAPISource.h"
#include "SimulatedCameras.h"
#include "neoapi_sim/NeoAPISimulation.h"

namespace {

using namespace std::chrono_literals;

// The class has the same name as the SDK's namespace, so tests reach SDK types with a leading
// "::", as in ::NeoAPI::NeoString.
class NeoAPI : public testing::Test {
protected:
    void SetUp() override {
        simcam::StreamSettings settings;
        settings.width = 96;
        settings.height = 64;
        settings.frame_rate = 100;
        neoapi_back_end().configure(2, settings);
    }

    // The simulation's controls live outside the fixture; without the reset, a failure switched on
    // in one test would carry over into the next.
    void TearDown() override {
        neoapi_sim::reset_controls();
    }

    // ASSERT macros need a function returning void, so a missing camera is recorded with EXPECT
    // and returned as null. Callers check the pointer before using it.
    std::shared_ptr<NeoAPISource> camera(size_t index) {
        auto cameras = api.find_cameras();
        EXPECT_GT(cameras.size(), index);
        return cameras.size() > index ? std::dynamic_pointer_cast<NeoAPISource>(cameras[index]) : nullptr;
    }

    NeoAPICameraAPI api;
};

TEST_F(NeoAPI, NamesAndDescribesItsCameras) {
    EXPECT_EQ(api.name(), "NeoAPI");
    auto source = camera(1);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->name(), "NeoAPISource");
    EXPECT_EQ(source->display_name(), "Baumer VCXG-SIM");
    EXPECT_EQ(source->description(),
              "ID: 7000001\nSerial: SIM1\nTransport Layer Type: GEV\nVendor: Baumer\nModel: VCXG-SIM");
    // Reading the texts must not connect the camera.
    EXPECT_FALSE(source->cam.IsConnected());
}

TEST_F(NeoAPI, SourceKeepsItsOwnCopyOfTheListedEntry) {
    auto source = camera(1);
    ASSERT_TRUE(source);
    // With the SDK's list now empty, the texts below can only come from what the source itself
    // holds.
    neoapi_sim::set_camera_count(0);
    EXPECT_TRUE(api.find_cameras().empty());
    EXPECT_EQ(source->display_name(), "Baumer VCXG-SIM");
    EXPECT_EQ(source->info.GetId(), ::NeoAPI::NeoString("7000001"));
}

TEST_F(NeoAPI, CameraStaysConnectedAfterStopWithUsableFeatures) {
    auto source = camera(0);
    ASSERT_TRUE(source);
    {
        CameraRun run(source);
        run.start();
        ASSERT_TRUE(run.sink->wait_for(3, 10s));
        run.stop();
    }
    EXPECT_EQ(source->monitor.count(), 0u);
    ASSERT_TRUE(source->cam.IsConnected());
    auto& rate = source->cam.f().AcquisitionFrameRate;
    EXPECT_DOUBLE_EQ(rate.Get(), 100.0);
    rate.Set(40.0);
    EXPECT_DOUBLE_EQ(rate.Get(), 40.0);

    // A refused write is the SDK's own exception; guarded, it is logged and the caller goes on.
    neoapi_sim::fail_feature_writes(true);
    CaptureLog log;
    // The guard returns false for a caught exception, and Gain keeps its old value of 1.0 instead
    // of 2.0.
    EXPECT_FALSE(neoapi_logged("setting Gain failed", [&] { source->cam.f().Gain.Set(2.0); }));
    EXPECT_EQ(log.text(), "setting Gain failed: writing feature Gain refused\n");
    EXPECT_DOUBLE_EQ(source->cam.f().Gain.Get(), 1.0);

    // A later run connects the same camera again and goes on with the numbering.
    CameraRun again(source);
    again.start();
    ASSERT_TRUE(again.sink->wait_for(1, 10s));
    again.stop();
    // The first run delivered at least three frames, numbered 0, 1 and 2 at the lowest, so a
    // continued count has to start above 2.
    EXPECT_GT(again.sink->frame_numbers().front(), 2u);
}

TEST_F(NeoAPI, FailedConnectEndsTheRunWithAStandardError) {
    auto source = camera(0);
    ASSERT_TRUE(source);
    neoapi_sim::fail_connect(true);
    try {
        // Calling run on the test's own thread lets the exception reach the catch below; on an
        // element thread it ends the process, as the death test shows.
        source->run();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // Camera ids follow the index: 7000000 is camera 0 and 7000001 is camera 1.
        EXPECT_STREQ(e.what(), "neoapi camera failed: connecting camera 7000000 failed");
    }
    EXPECT_FALSE(source->cam.IsConnected());
}

TEST_F(NeoAPI, FailedImageWaitEndsTheRunWithAStandardError) {
    auto source = camera(0);
    ASSERT_TRUE(source);
    neoapi_sim::fail_get_image(1);
    source->running = true;  // run's loop on this thread
    EXPECT_THROW(source->run(), std::runtime_error);
    source->running = false;
}

TEST_F(NeoAPI, FailedListingIsAStandardError) {
    neoapi_sim::fail_refresh(true);
    try {
        api.find_cameras();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "neoapi camera listing failed: refreshing the camera list failed");
    }
    // The same api object must list again once the SDK recovers, so a failed refresh leaves
    // nothing disabled.
    neoapi_sim::fail_refresh(false);
    EXPECT_EQ(api.find_cameras().size(), 2u);
}

using NeoAPIDeathTest = NeoAPI;

TEST_F(NeoAPIDeathTest, SdkErrorInTheElementThreadIsReportedNotASilentTerminate) {
    // The threadsafe style runs the test binary afresh for the child process, because a plain fork
    // is unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The failure is switched on inside the statement, so it takes effect in the child only. The
    // sleep gives the element thread time to fail; if the child outlives it, the test fails.
    EXPECT_DEATH(
        {
            neoapi_sim::fail_connect(true);
            auto source = camera(0);
            CameraRun run(source);
            run.start();
            std::this_thread::sleep_for(5s);
        },
        "fatal error: Error in pipeline element NeoAPISource: neoapi camera failed: connecting camera 7000000 "
        "failed");
}

}  // namespace

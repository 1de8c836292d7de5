// The Vimba X back-end over the simulated SDK: texts, the SDK call order at start and stop,
// and the failure paths.
#include <gtest/gtest.h>

#include <thread>

#include "CaptureLog.h"
#include "CollectingSink.h"
#include "SimulatedCameras.h"
#include "VimbaAPI.h"
#include "VimbaSource.h"
#include "vimba_sim/VimbaSimulation.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::string> repeated(const std::string& call, int times) {
    return std::vector<std::string>(times, call);
}

// Flattens the parts in the order given, so that an expected call sequence can be put together
// from fixed and repeated pieces.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class Vimba : public testing::Test {
protected:
    // The SDK starts once per process, with the first listing, so this preparation must run before
    // any test lists cameras.
    static void SetUpTestSuite() {
        offer_vimba();
    }

    void SetUp() override {
        simcam::StreamSettings settings;
        settings.width = 160;
        settings.height = 120;
        // At this rate a frame is due every 10 ms; the image size above gives 160 x 120 = 19200
        // bytes at one byte per pixel, the payload size expected in the log.
        settings.frame_rate = 100;
        vimba_back_end().configure(2, settings);
    }

    // The simulated failures and delays are not part of the fixture and would otherwise still
    // apply in the next test.
    void TearDown() override {
        vimba_sim::reset_controls();
    }

    std::shared_ptr<VimbaSource> camera(size_t index) {
        auto cameras = api.find_cameras();
        EXPECT_GT(cameras.size(), index);
        return cameras.size() > index ? std::dynamic_pointer_cast<VimbaSource>(cameras[index]) : nullptr;
    }

    VimbaAPI api;
};

TEST_F(Vimba, ListingLogsTheTransportLayersEveryTime) {
    EXPECT_EQ(api.name(), "Vimba");
    // The start-up writes log lines of its own. Getting it over with here lets the loop compare
    // the whole text, whether or not an earlier test has already listed cameras.
    api.find_cameras();  // the SDK starts with the first listing of the process
    for (int i = 0; i < 2; ++i) {
        CaptureLog log;
        EXPECT_EQ(api.find_cameras().size(), 2u);
        EXPECT_EQ(log.text(), "vimba found 1 transport layers\nfound transport layer Vimba Simulated Transport Layer\n");
    }
    EXPECT_TRUE(vimba_is_available());
}

TEST_F(Vimba, NamesAndDescribesItsCameras) {
    auto source = camera(1);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->name(), "VimbaSource");
    EXPECT_EQ(source->display_name(), "Allied Vision Sim-1");
    EXPECT_EQ(source->description(),
              "Transport Layer: Vimba Simulated Transport Layer\nSerial: SIM00001\nInterface: SimNet0\nID: DEV_SIM_1");
    // Ten is the number of buffers an acquisition uses; the list stays empty until the camera is
    // opened.
    EXPECT_EQ(source->frame_count, 10u);
    EXPECT_TRUE(source->frames.empty());
    EXPECT_FALSE(source->acquiring);
}

TEST_F(Vimba, DescribesACameraWithoutInterface) {
    auto source = camera(0);
    ASSERT_TRUE(source);
    // The switch comes after the source was made and still changes its text, so the description
    // asks the SDK at each call instead of keeping an early answer.
    vimba_sim::set_cameras_without_interface(true);
    EXPECT_EQ(source->description(),
              "Transport Layer: Vimba Simulated Transport Layer\nSerial: SIM00000\nInterface: [no interface]\n"
              "ID: DEV_SIM_0");
}

TEST_F(Vimba, StartsAndStopsInTheSdkCallOrder) {
    auto source = camera(0);
    ASSERT_TRUE(source);
    // Drops the calls made by the listing, so the record begins with Open.
    vimba_sim::clear_calls();
    CaptureLog log;
    CameraRun run(source);
    run.start();
    ASSERT_TRUE(run.sink->wait_for(2, 10s));
    // Taken while frames are flowing. The exact comparison below also shows that buffers handed
    // back by callbacks add no QueueFrame entries: the ten expected are those of the start.
    auto at_start = vimba_sim::calls();
    EXPECT_TRUE(source->acquiring);
    EXPECT_EQ(source->frames.size(), 10u);
    run.stop();
    auto all = vimba_sim::calls();
    // Reading the text ends the capture, so it has to wait until the stop has logged its lines.
    std::string text = log.text();

    // The payload size comes first because the buffers are allocated from it. Each buffer gets its
    // observer before it is announced, and all ten are queued before the camera is told to send,
    // so the first image finds a buffer waiting.
    std::vector<std::string> start = joined({{"Open", "GetFeatureByName PayloadSize"},
                                             [] {
                                                 std::vector<std::string> v;
                                                 for (int i = 0; i < 10; ++i) {
                                                     v.push_back("RegisterObserver");
                                                     v.push_back("AnnounceFrame");
                                                 }
                                                 return v;
                                             }(),
                                             {"StartCapture"},
                                             repeated("QueueFrame", 10),
                                             {"GetFeatureByName AcquisitionStart", "RunCommand AcquisitionStart"}});
    // The stop undoes the start from the camera inwards: the camera ceases sending, capture ends,
    // and the queue is flushed before the frames are revoked. The observers go only after that,
    // when no frame can be delivered to them, and the camera is closed last.
    std::vector<std::string> stop =
        joined({{"GetFeatureByName AcquisitionStop", "RunCommand AcquisitionStop", "EndCapture", "FlushQueue",
                 "RevokeAllFrames"},
                repeated("UnregisterObserver", 10),
                {"Close"}});
    EXPECT_EQ(at_start, start);
    EXPECT_EQ(all, joined({start, stop}));
    EXPECT_TRUE(source->frames.empty());
    EXPECT_FALSE(source->acquiring);

    EXPECT_TRUE(contains(text, "vimba open Allied Vision Sim-0\nvimba open camera success\npayload size 19200\n"
                               "vimba StartCapture\nvimba AcquisitionStart\n"))
        << text;
    EXPECT_TRUE(contains(text, "vimba AcquisitionStop\nvimba EndCapture\nvimba closed\n")) << text;
}

TEST_F(Vimba, ResetsTheMonitorOnlyOnceNoCallbackRuns) {
    auto source = camera(0);
    ASSERT_TRUE(source);
    // Every callback is still busy handing its buffer back when the stop comes.
    vimba_sim::set_requeue_delay(40ms);
    for (int cycle = 0; cycle < 3; ++cycle) {
        CameraRun run(source);
        run.start();
        ASSERT_TRUE(run.sink->wait_for(2, 10s));
        // The capture starts only here, so the text holds what is logged around the stop and
        // nothing from the start.
        CaptureLog log;
        run.stop();
        std::string text = log.text();
        EXPECT_EQ(source->monitor.count(), 0u) << "cycle " << cycle;
        // A reset while a callback is timing its frame would leave that callback stopping
        // a monitor that is no longer started.
        EXPECT_FALSE(contains(text, "performance monitor")) << text;
    }
}

TEST_F(Vimba, FailedOpenIsReportedAndTheStopStillCleansUp) {
    auto source = camera(0);
    ASSERT_TRUE(source);
    vimba_sim::fail_open(VmbErrorInvalidAccess);
    vimba_sim::clear_calls();
    // The run is expected to end normally despite the failure: the error arrives as log text and
    // the frame list stays empty.
    auto [text, frames] = run_briefly(source, 300ms);
    EXPECT_TRUE(frames.empty());
    EXPECT_FALSE(source->acquiring);
    EXPECT_TRUE(contains(text, "vimba open error VmbErrorInvalidAccess - Operation is invalid with the current access "
                               "mode\n"))
        << text;
    EXPECT_TRUE(contains(text, "Failed to open Vimba camera: VmbErrorInvalidAccess - Operation is invalid with the "
                               "current access mode"))
        << text;
    EXPECT_TRUE(contains(text, "vimba EndCapture\nvimba closed\n")) << text;
    // There is no AcquisitionStop because the acquisition never began, yet the remaining clean-up
    // calls are made even though Open failed.
    EXPECT_EQ(vimba_sim::calls(),
              (std::vector<std::string>{"Open", "EndCapture", "FlushQueue", "RevokeAllFrames", "Close"}));
}

TEST_F(Vimba, FailedStartOfCaptureIsReported) {
    auto source = camera(0);
    ASSERT_TRUE(source);
    vimba_sim::fail_start_capture(VmbErrorResources);
    vimba_sim::clear_calls();
    auto [text, frames] = run_briefly(source, 300ms);
    EXPECT_TRUE(frames.empty());
    EXPECT_TRUE(contains(text, "vimba StartCapture error VmbErrorResources - Resources not available (e.g. memory)\n"))
        << text;
    EXPECT_TRUE(contains(text, "Failed to start Vimba capture: VmbErrorResources")) << text;
    auto calls = vimba_sim::calls();
    // Buffers are queued only after capture has started, so a refused start leaves none queued;
    // the camera was opened, though, and must still be closed.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "QueueFrame"), 0);
    EXPECT_EQ(calls.back(), "Close");
    EXPECT_TRUE(contains(text, "vimba closed\n"));
}

TEST_F(Vimba, FrameCallbackErrorIsLoggedAndTheBufferQueuedAgain) {
    auto source = camera(0);
    ASSERT_TRUE(source);
    // More failing frames than the acquisition has buffers: were a failing buffer not
    // queued again, no frame would arrive after these.
    vimba_sim::fail_frame_reads(VmbErrorIO, 25);
    // The counter is not assumed to be zero here; only its change during this run matters.
    uint64_t escaped = vimba_sim::callback_exceptions();
    CaptureLog log;
    CameraRun run(source);
    run.start();
    // The result is kept and checked later so that, even when no frame arrives, the run is stopped
    // and the log is there to explain why.
    bool arrived = run.sink->wait_for(3, 10s);
    run.stop();
    std::string text = log.text();
    EXPECT_TRUE(arrived) << "frames must keep coming after the failures";
    EXPECT_EQ(vimba_sim::callback_exceptions(), escaped) << "nothing may escape to the SDK";
    // The text is checked in two pieces because a source line number stands between them.
    EXPECT_TRUE(contains(text, "vimba frame callback error: src/FrameObserver.cpp:")) << text;
    EXPECT_TRUE(contains(text, ": VmbErrorIO - Low level IO error in transport layer\n")) << text;
    // The failed frames used up no frame numbers.
    EXPECT_EQ(run.sink->frame_numbers().front(), 0u);
}

}  // namespace

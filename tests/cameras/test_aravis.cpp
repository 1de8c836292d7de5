// The aravis back-end against aravis's in-process Fake camera (512 x 512 Mono8 at 25 fps).
#include <arv.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <unistd.h>

#include "AravisAPI.h"
#include "AravisError.h"
#include "AravisSource.h"
#include "CaptureLog.h"
#include "CollectingSink.h"

namespace {

using namespace std::chrono_literals;

// Offers the Fake camera to the tests of this suite. The interface is process-wide, so it is
// enabled once for the suite and aravis is shut down after the last test.
class AravisFake : public testing::Test {
protected:
    static void SetUpTestSuite() {
        arv_enable_interface("Fake");
    }
    static void TearDownTestSuite() {
        arv_shutdown();
    }

    std::shared_ptr<AravisSource> fake_source() {
        // The API object is local, so the returned source has to work after the API object is
        // gone.
        AravisAPI api;
        auto cameras = api.find_cameras();
        EXPECT_EQ(cameras.size(), 1u);
        // ASSERT macros cannot be used in a function that returns a value, so a failed listing
        // gives null here and the callers assert on the pointer.
        if (cameras.empty()) {
            return nullptr;
        }
        return std::dynamic_pointer_cast<AravisSource>(cameras[0]);
    }
};

// A Fake camera description whose XML is the built-in one with one text replaced.
class ModifiedFakeCamera {
public:
    ModifiedFakeCamera(const std::string& from, const std::string& to) {
        GError* error = nullptr;
        ArvCamera* camera = arv_camera_new("Fake_1", &error);
        EXPECT_EQ(error, nullptr);
        size_t size = 0;
        // The text belongs to the device, so it is copied before the camera is released below.
        std::string xml(arv_device_get_genicam_xml(arv_camera_get_device(camera), &size));
        g_object_unref(camera);
        size_t at = xml.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        xml.replace(at, from.size(), to);
        // The process id keeps test processes running side by side from overwriting each other's
        // file.
        path = testing::TempDir() + "morvalen-fake-camera-" + std::to_string(getpid()) + ".xml";
        std::ofstream(path) << xml;
        // The setting is global and concerns cameras opened later, so this object must be created
        // before the source runs and outlive the run.
        arv_set_fake_camera_genicam_filename(path.c_str());
    }
    ~ModifiedFakeCamera() {
        // Aravis goes back to its built-in description before the file it was pointed at
        // disappears.
        arv_set_fake_camera_genicam_filename(nullptr);
        std::remove(path.c_str());
    }

private:
    std::string path;
};

TEST_F(AravisFake, ListingNamesTheFakeCameraAndBuildsNewSourcesEachTime) {
    AravisAPI api;
    EXPECT_EQ(api.name(), "Aravis");
    auto first = api.find_cameras();
    auto second = api.find_cameras();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    // Two listings give different objects for the same camera.
    EXPECT_NE(first[0], second[0]);
    EXPECT_EQ(first[0]->display_name(), "Aravis Fake");
    EXPECT_EQ(first[0]->description(), "Vendor: Aravis\nModel: Fake\nProtocol: Fake\nSerial Number: 1");
    EXPECT_EQ(first[0]->name(), "AravisSource");
}

TEST_F(AravisFake, StreamsNumberedMono8FramesAndContinuesNumberingOnRerun) {
    auto source = fake_source();
    ASSERT_TRUE(source);
    CameraRun run(source);
    run.start();
    ASSERT_TRUE(run.sink->wait_for(8, 5s));
    std::this_thread::sleep_for(300ms);
    // The element's monitor times every frame, as for the other sources.
    EXPECT_GT(source->monitor.count(), 0u);
    // The monitor had to be read before this call, because stopping resets it.
    auto stop_time = run.stop();
    EXPECT_LT(stop_time, 2000ms) << "stop must not wait for the camera";
    EXPECT_EQ(source->monitor.count(), 0u);  // reset after the stop

    auto frames = run.sink->received();
    ASSERT_GE(frames.size(), 8u);
    for (const auto& f : frames) {
        // The last 512 is the row length in bytes, so the rows carry no padding.
        EXPECT_EQ(f.format, ImageFormat(512, 512, PixelFormat::U8, 512));
        EXPECT_TRUE(f.pinned);
    }
    auto numbers = run.sink->frame_numbers();
    EXPECT_EQ(numbers.front(), 0u);
    // Gaps are allowed, since frames may be dropped under load; only falling or repeated numbers
    // give UINT64_MAX.
    EXPECT_NE(count_gaps(numbers), UINT64_MAX) << "frame numbers must rise";
    auto pixels = run.sink->first_pixels();
    ASSERT_EQ(pixels.size(), 512u * 512u);
    // Differing extremes show that real picture data arrived and not a buffer of one value.
    EXPECT_NE(*std::min_element(pixels.begin(), pixels.end()), *std::max_element(pixels.begin(), pixels.end()));

    uint64_t last = numbers.back();
    // The same source is used in a second pipeline, which shows that it can be started again after
    // a stop.
    CameraRun again(source);
    again.start();
    ASSERT_TRUE(again.sink->wait_for(2, 5s));
    again.stop();
    auto later = again.sink->frame_numbers();
    // Only a greater number is required, not last + 1, because frames that never reached the sink
    // also used up numbers.
    EXPECT_GT(later.front(), last);
    EXPECT_NE(count_gaps(later), UINT64_MAX);
}

TEST_F(AravisFake, SlowSinkSeesGapsWhileTheCameraKeepsItsPace) {
    auto source = fake_source();
    ASSERT_TRUE(source);
    // At 25 frames per second the camera makes about 37 frames in 1.5 s, while a sink that sleeps
    // 250 ms per frame takes about 6. That difference leaves room for the margin of 10 checked at
    // the end.
    CameraRun run(source, 250ms);
    run.start();
    std::this_thread::sleep_for(1500ms);
    run.stop();
    auto numbers = run.sink->frame_numbers();
    // With fewer than two numbers count_gaps returns 0 and the next check would say nothing about
    // the sink.
    ASSERT_GE(numbers.size(), 2u);
    EXPECT_GT(count_gaps(numbers), 0u);
    EXPECT_NE(count_gaps(numbers), UINT64_MAX);
    // Frames kept being built at the camera's rate while the sink lagged behind.
    EXPECT_GT(source->next_frame_number, numbers.size() + 10);
}

TEST_F(AravisFake, SkipsBuffersThatDidNotArriveWhole) {
    // Buffers of half the image size: the Fake camera marks every one of them as failed.
    ModifiedFakeCamera short_payload("<Formula>WIDTH * HEIGHT * ((PIXELFORMAT>>16)&amp;0xFF) / 8</Formula>",
                                     "<Formula>WIDTH * HEIGHT * ((PIXELFORMAT>>16)&amp;0xFF) / 16</Formula>");
    // The description is already replaced here, so the camera this source opens announces 512 *
    // 512 * 8 / 16 = 131072 bytes, half of the 262144 that the image needs.
    auto source = fake_source();
    ASSERT_TRUE(source);
    auto [text, frames] = run_briefly(source, 600ms);
    EXPECT_TRUE(frames.empty());
    // Refused buffers must not use up frame numbers.
    EXPECT_EQ(source->next_frame_number, 0u);
    EXPECT_NE(text.find("got buf"), std::string::npos) << text;
    std::string skipped = "skipping aravis buffer: status " + std::to_string(ARV_BUFFER_STATUS_SIZE_MISMATCH) + "\n";
    size_t first = text.find(skipped);
    EXPECT_NE(first, std::string::npos) << text;
    // The second search starts behind the first match; a repeat would mean one log line for each
    // bad buffer.
    EXPECT_EQ(text.find(skipped, first + 1), std::string::npos) << "reported once per run";
}

TEST_F(AravisFake, ReListingDoesNotChangeWhichCameraASourceOpens) {
    auto source = fake_source();
    ASSERT_TRUE(source);
    // The device list changes after the listing: asking it by index again would find no
    // id (and aravis would open whatever camera it finds first for a null id).
    arv_disable_interface("Fake");
    // Disabling the interface shows in the device list only after this refresh.
    arv_update_device_list();
    ASSERT_EQ(arv_get_n_devices(), 0u);
    EXPECT_EQ(source->display_name(), "Aravis Fake");
    EXPECT_EQ(source->description(), "Vendor: Aravis\nModel: Fake\nProtocol: Fake\nSerial Number: 1");

    CaptureLog log;
    try {
        // run() is called directly on the test's thread, so the exception arrives here and not in
        // a pipeline thread.
        source->run();
        ADD_FAILURE() << "opening a camera that is gone must fail";
    } catch (const AravisError& e) {
        EXPECT_STREQ(e.what(), "Device 'Fake_1' not found");
    }
    std::string text = log.text();
    // The expected text stops before the line number, so edits to the source file do not break the
    // test.
    EXPECT_EQ(text.rfind("open camera Fake_1\nAravis error at src/AravisSource.cpp:", 0), 0u) << text;
    EXPECT_NE(text.find(" (Device 'Fake_1' not found)\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("(null)"), std::string::npos);

    // The interface state outlives the test, so later tests in this process need the Fake camera
    // back in the list.
    arv_enable_interface("Fake");
    arv_update_device_list();
}

}  // namespace

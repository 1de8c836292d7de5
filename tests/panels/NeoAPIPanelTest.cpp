// The neoAPI feature panel on the simulated Baumer cameras: when it is offered, which widget
// each feature gets from its representation and writability, the writability remembered by
// feature name across cameras, and refused reads and writes shown while the program goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "CollectingSink.h"
#include "FileImageSource.h"
#include "NeoAPICameraAPI.h"
#include "NeoAPISource.h"
#include "PanelHarness.h"
#include "Pipeline.h"
#include "gui/NeoAPIControlGUI.h"
#include "neoapi_sim/NeoAPISimulation.h"
#include "simcam/StreamSettings.h"

namespace {

const char* const rate = "Acquisition Frame Rate Hz";
const char* const exposure = "Exposure Time us";
const char* const gain = "Gain ";
const char* const throughput = "Device Link Throughput Limit B/s";
const char* const clock_frequency = "Device Clock Frequency Hz";

class NeoAPIPanel : public testing::Test {
protected:
    void SetUp() override {
        neoapi_sim::reset_controls();
        neoapi_sim::set_camera_count(2);
        pipeline = std::make_shared<Pipeline>();
        panel = std::make_unique<NeoAPIControlGUI>(pipeline);
        harness = std::make_unique<PanelHarness>(
            [this] {
                if (panel->is_available()) panel->draw();
            },
            "NeoAPI");
    }
    void TearDown() override {
        harness.reset();
        panel.reset();
        pipeline.reset();
        neoapi_sim::reset_controls();
    }

    // Camera `index` of a fresh listing, connected as a run connects it.
    std::shared_ptr<NeoAPISource> connected_camera(size_t index) {
        auto cameras = NeoAPICameraAPI().find_cameras();
        if (cameras.size() <= index) return nullptr;
        auto camera = std::dynamic_pointer_cast<NeoAPISource>(cameras[index]);
        camera->cam.Connect(camera->info.GetId());
        return camera;
    }
    void use(std::shared_ptr<NeoAPISource> camera) {
        pipeline->source = std::move(camera);
        harness->frame();
    }
    NeoAPI::FeatureAccess& features() { return std::dynamic_pointer_cast<NeoAPISource>(pipeline->source)->cam.f(); }

    // A row of the bordered feature list.
    WidgetPath row(const char* label) const {
        char name[128];
        std::snprintf(name, sizeof name, "NeoAPI/NeoAPISettingsList_%08X", harness->id_of({"NeoAPI", "NeoAPISettingsList"}));
        return {name, label};
    }
    // Clicks the middle of a row's frame: a slider moves there, a number field starts editing.
    void click_middle(const char* label) {
        const WidgetPath path = row(label);
        const ImVec2 point = *harness->find(path);
        const ImGuiID id = harness->id_of(path);
        ImGuiIO& io = ImGui::GetIO();
        float left = point.x, right = point.x;
        for (float x = point.x; x < 480.0f; x += 2.0f) {
            io.MousePos = ImVec2(x, point.y);
            harness->frame();
            if (harness->context->HoveredId == id) right = x;
        }
        io.MousePos = ImVec2(0.5f * (left + right), point.y);
        harness->frame();
        io.MouseDown[0] = true;
        harness->frame();
        io.MouseDown[0] = false;
        harness->frame();
        harness->press_key(ImGuiKey_Escape);
        harness->move_away();
        harness->frame();
    }

    std::shared_ptr<Pipeline> pipeline;
    std::unique_ptr<NeoAPIControlGUI> panel;
    std::unique_ptr<PanelHarness> harness;
};

TEST_F(NeoAPIPanel, OfferedOnlyForAConnectedNeoAPICamera) {
    EXPECT_EQ(panel->name(), "NeoAPI");
    EXPECT_FALSE(panel->is_available()) << "no source";
    pipeline->source = std::make_shared<FileImageSource>(std::vector<std::string>{"a.png"});
    EXPECT_FALSE(panel->is_available()) << "file source";
    panel->draw();  // draws nothing for another source
    auto listed = std::dynamic_pointer_cast<NeoAPISource>(NeoAPICameraAPI().find_cameras().at(0));
    pipeline->source = listed;
    EXPECT_FALSE(panel->is_available()) << "listed, not connected";
    listed->cam.Connect(listed->info.GetId());
    EXPECT_TRUE(panel->is_available());
}

TEST_F(NeoAPIPanel, RowsFollowEachFeaturesRepresentationAndWritability) {
    neoapi_sim::set_feature_representation("AcquisitionFrameRate", "PureNumber");
    neoapi_sim::set_feature_writable("Gain", false);
    neoapi_sim::set_feature_writable("DeviceLinkThroughputLimit", false);
    use(connected_camera(0));
    for (const char* label : {rate, exposure, gain, clock_frequency}) {
        EXPECT_TRUE(harness->exists(row(label))) << label << "\n" << harness->text();
    }
    EXPECT_FALSE(harness->exists(row(throughput))) << "a read-only integer feature has no row";

    struct Case {
        const char* label;
        NeoAPI::DoubleFeature* feature;
        double before;
        double low, high;  // where a click in the middle leaves the value
    };
    NeoAPI::FeatureAccess& f = features();
    const Case cases[] = {
        {rate, &f.AcquisitionFrameRate, f.AcquisitionFrameRate.Get(), f.AcquisitionFrameRate.Get(),
         f.AcquisitionFrameRate.Get()},           // plain number field: a click only starts editing
        {exposure, &f.ExposureTime, 5000.0, 1.0e3, 1.0e4},  // logarithmic 10 .. 1e6: the middle is near 3162
        {gain, &f.Gain, 1.0, 1.0, 1.0},                     // read-only field
        {clock_frequency, &f.DeviceClockFrequency, 74.25e6, 0.45e8, 0.56e8},  // "PureNumber", slider forced
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_DOUBLE_EQ(c.feature->Get(), c.before);
        click_middle(c.label);
        EXPECT_GE(c.feature->Get(), c.low);
        EXPECT_LE(c.feature->Get(), c.high);
    }
    // The plain field takes a typed value; the read-only one does not.
    harness->type_into(row(rate), "42");
    EXPECT_DOUBLE_EQ(f.AcquisitionFrameRate.Get(), 42.0);
    harness->type_into(row(gain), "5");
    EXPECT_DOUBLE_EQ(f.Gain.Get(), 1.0);
    EXPECT_TRUE(harness->shows("1.000")) << harness->text();

    // A writable integer feature is a slider between its limits; a missing feature, no row.
    neoapi_sim::set_feature_writable("DeviceLinkThroughputLimit", true);
    // A new panel: the old one remembers the feature as read-only.
    panel = std::make_unique<NeoAPIControlGUI>(pipeline);
    neoapi_sim::set_feature_available("ExposureTime", false);
    harness->frame();
    EXPECT_FALSE(harness->exists(row(exposure)));
    click_middle(throughput);
    EXPECT_NEAR(static_cast<double>(f.DeviceLinkThroughputLimit.Get()), 67.5e6, 2.0e6);
    harness->frame();
    harness->screenshot_if_asked("neoapi_features");
}

TEST_F(NeoAPIPanel, WritabilityIsAskedOncePerFeatureNameForEveryCamera) {
    use(connected_camera(0));
    EXPECT_EQ(panel->writable_cache.size(), 5u);
    EXPECT_TRUE(panel->writable_cache.at("Gain"));
    // The second camera's Gain is read-only, but the name was answered already: it stays a
    // slider, and the camera's refusal of the write shows under it.
    neoapi_sim::set_feature_writable("Gain", false);
    auto second = connected_camera(1);
    use(second);
    ASSERT_TRUE(harness->exists(row(gain)));
    click_middle(gain);
    EXPECT_DOUBLE_EQ(second->cam.f().Gain.Get(), 1.0);
    harness->frame();
    EXPECT_TRUE(harness->shows("Writing Gain refused")) << harness->text();
}

TEST_F(NeoAPIPanel, RefusedReadsAndWritesAreShownAndTheProgramGoesOn) {
    use(connected_camera(0));
    neoapi_sim::fail_feature_writes(true);
    click_middle(clock_frequency);
    EXPECT_DOUBLE_EQ(features().DeviceClockFrequency.Get(), 74.25e6);
    harness->frame();
    EXPECT_TRUE(harness->shows("Writing DeviceClockFrequency refused")) << harness->text();
    // It stays shown until a write is taken.
    harness->frames(3);
    EXPECT_TRUE(harness->shows("Writing DeviceClockFrequency refused"));
    neoapi_sim::fail_feature_writes(false);
    click_middle(clock_frequency);
    EXPECT_NEAR(features().DeviceClockFrequency.Get(), 0.505e8, 0.06e8);
    harness->frame();
    EXPECT_FALSE(harness->shows("refused")) << harness->text();

    neoapi_sim::fail_feature_reads(true);
    harness->frame();
    for (const char* feature : {"AcquisitionFrameRate", "ExposureTime", "Gain", "DeviceLinkThroughputLimit"}) {
        EXPECT_TRUE(harness->shows(std::string("Reading ") + feature + " failed")) << harness->text();
    }
    neoapi_sim::fail_feature_reads(false);
    harness->frame();
    EXPECT_FALSE(harness->shows("failed")) << harness->text();
    EXPECT_TRUE(harness->exists(row(exposure)));
}

TEST_F(NeoAPIPanel, FeaturesChangeWhileTheCameraStreamsAndStayAfterStop) {
    using namespace std::chrono_literals;
    simcam::StreamSettings stream;
    stream.width = 96;
    stream.height = 64;
    stream.frame_rate = 200;
    neoapi_sim::set_stream_settings(stream);
    auto cameras = NeoAPICameraAPI().find_cameras();
    ASSERT_FALSE(cameras.empty());
    auto sink = std::make_shared<CollectingSink>();
    pipeline->source = cameras[0];
    pipeline->sink = sink;
    pipeline->run();
    // The run connects the camera on the source's thread.
    ASSERT_TRUE(sink->wait_for(3, 10s));
    ASSERT_TRUE(panel->is_available());
    harness->frame();
    harness->type_into(row(rate), "50", true);
    EXPECT_DOUBLE_EQ(features().AcquisitionFrameRate.Get(), 50.0);
    click_middle(exposure);
    EXPECT_NEAR(features().ExposureTime.Get(), 3162.0, 300.0);
    const size_t seen = sink->received().size();
    EXPECT_TRUE(sink->wait_for(seen + 3, 10s)) << "the camera stopped streaming";
    pipeline->stop(false);

    // Stopped, the camera stays connected and its features stay in reach.
    ASSERT_TRUE(panel->is_available());
    harness->frame();
    EXPECT_TRUE(harness->exists(row(rate)));
    EXPECT_TRUE(harness->shows("50.000000")) << harness->text();
}

}  // namespace

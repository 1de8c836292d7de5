// The "Image Source" panel: folder and camera sources chosen through its popups, the stand-in
// zenity answering the folder chooser.
#include <arv.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DummyImageSource.h"
#include "FileImageSource.h"
#include "ImageFolder.h"
#include "CameraRegistry.h"
#include "ManagerRig.h"
#include "PanelHarness.h"
#include "SampleFolder.h"
#include "SimulatedCameras.h"
#include "neoapi_sim/NeoAPISimulation.h"
#include "ZenityStandIn.h"
#include "gui/SourceChooserGUI.h"

namespace {

const WidgetPath select_directory{"Choose File Source", "Select directory"};
const WidgetPath file_popup_ok{"Choose File Source", "OK"};
const WidgetPath file_popup_cancel{"Choose File Source", "Cancel"};
const WidgetPath loop_box{"Choose File Source", "Loop forever"};
const WidgetPath camera_combo{"Choose Camera", "Camera"};
const WidgetPath camera_popup_ok{"Choose Camera", "OK"};

class SourceChooserPanel : public testing::Test {
protected:
    void SetUp() override {
        chooser = std::make_shared<SourceChooserGUI>(rig.manager);
        harness = std::make_unique<PanelHarness>([this] { chooser->draw(); }, "Image Source");
        harness->frame();
    }
    // The chain stops before the sample folder goes.
    void TearDown() override { pipeline()->stop(false); }

    std::shared_ptr<Pipeline> pipeline() const { return rig.manager->pipeline; }

    void open_file_popup() {
        harness->click("Open File Source");
        ASSERT_TRUE(harness->exists(select_directory)) << harness->text();
    }

    // Presses "Select directory" and runs frames until the chooser's answer has been taken.
    void choose_folder() {
        harness->click(select_directory);
        for (int i = 0; i < 500 && chooser->folder_dialog; ++i) {
            harness->frame();
        }
        ASSERT_FALSE(chooser->folder_dialog) << "the chooser's answer was never taken";
    }

    ManagerRig rig;
    ZenityStandIn zenity;
    SampleFolder folder{3, 64, 48, {1.0, 0.0}};
    std::shared_ptr<SourceChooserGUI> chooser;
    std::unique_ptr<PanelHarness> harness;
};

TEST_F(SourceChooserPanel, AnswersWithTrailingSlashesAndNewlinesListTheFolderAndOkMakesItTheSource) {
    const std::vector<std::string> expected = list_image_files(folder.path().string());
    ASSERT_EQ(expected.size(), 3u);
    for (const std::string& suffix : {"", "/", "//", "/\n\n"}) {
        SCOPED_TRACE("answer suffix \"" + suffix + "\"");
        chooser->files.clear();
        open_file_popup();
        zenity.answer(folder.path().string() + suffix);
        choose_folder();
        EXPECT_EQ(chooser->files, expected);
        harness->frame();
        for (const std::string& file : expected) {
            EXPECT_TRUE(harness->shows(file)) << harness->text();
        }
        harness->click(file_popup_ok);
        EXPECT_FALSE(harness->exists(select_directory));
        const auto source = std::dynamic_pointer_cast<FileImageSource>(pipeline()->source);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->files, expected);
        EXPECT_FALSE(source->loop);
        EXPECT_FALSE(source->preload);
    }
    // The chooser opens in the current folder, under its title.
    const auto calls = zenity.calls();
    ASSERT_FALSE(calls.empty());
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_NE(std::find(calls[0].begin(), calls[0].end(), "--title=Select Image Directory"), calls[0].end());
    EXPECT_NE(std::find(calls[0].begin(), calls[0].end(), "--filename=" + cwd + "/"), calls[0].end());
}

TEST_F(SourceChooserPanel, CancellingKeepsTheListAndLoopForeverReachesTheSource) {
    open_file_popup();
    zenity.answer(folder.path().string());
    choose_folder();
    const auto listed = chooser->files;
    ASSERT_EQ(listed.size(), 3u);
    zenity.cancel();
    choose_folder();
    EXPECT_EQ(chooser->files, listed);
    harness->click(loop_box);
    harness->click(file_popup_ok);
    const auto source = std::dynamic_pointer_cast<FileImageSource>(pipeline()->source);
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->loop);
    EXPECT_EQ(source->files, listed);

    // The list and the box survive closing and reopening the popup.
    open_file_popup();
    harness->frame();
    EXPECT_TRUE(harness->shows(std::filesystem::path(listed[0]).filename().string())) << harness->text();
    harness->click(file_popup_cancel);
    EXPECT_TRUE(chooser->loop);
}

TEST_F(SourceChooserPanel, OkWithAnEmptyListLeavesTheSourceAndAnUnlistableFolderIsReported) {
    auto previous = std::make_shared<DummyImageSource>();
    pipeline()->source = previous;
    const std::filesystem::path empty = folder.path() / "empty";
    std::filesystem::create_directory(empty);
    open_file_popup();
    zenity.answer(empty.string());
    choose_folder();
    EXPECT_TRUE(chooser->files.empty());
    harness->click(file_popup_ok);
    EXPECT_FALSE(harness->exists(select_directory));
    EXPECT_EQ(pipeline()->source, previous);

    // A folder that cannot be listed leaves the list as it was and says why.
    open_file_popup();
    zenity.answer(folder.path().string());
    choose_folder();
    const auto listed = chooser->files;
    const std::string missing = (folder.path() / "missing").string();
    zenity.answer(missing);
    choose_folder();
    EXPECT_EQ(chooser->files, listed);
    const auto messages = zenity.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Cannot list folder " + missing + ": ", 0), 0u) << messages[0];
    EXPECT_TRUE(harness->exists(select_directory));
}

TEST_F(SourceChooserPanel, APopupClosedWhileItsChooserIsOpenCanBeOpenedAgainAndTheAnswerIsKept) {
    open_file_popup();
    ASSERT_TRUE(harness->find(file_popup_cancel));
    zenity.answer(folder.path().string());
    zenity.hold();
    harness->click(select_directory);
    ASSERT_TRUE(chooser->folder_dialog);
    harness->click(file_popup_cancel);
    EXPECT_FALSE(harness->exists(select_directory));
    // While the chooser is still open the popup does not open again.
    harness->click("Open File Source");
    EXPECT_FALSE(harness->exists(select_directory));

    zenity.release();
    for (int i = 0; i < 500 && chooser->folder_dialog; ++i) {
        harness->frame();
    }
    EXPECT_FALSE(chooser->folder_dialog);
    EXPECT_EQ(chooser->files.size(), 3u);
    open_file_popup();
}

TEST_F(SourceChooserPanel, WhileRunningOnlyThePairModeCanBeChangedAndTheEngineFollowsIt) {
    auto source = std::make_shared<FileImageSource>(list_image_files(folder.path().string()));
    source->loop = true;
    pipeline()->source = source;
    rig.manager->build_pipeline();
    pipeline()->run();
    ASSERT_TRUE(rig.wait_for_frames(2));
    harness->frame();

    for (const char* label : {"Open File Source", "Vimba", "Aravis", "NeoAPI"}) {
        EXPECT_TRUE(harness->is_disabled(label)) << label;
    }
    harness->click("Open File Source");
    EXPECT_FALSE(harness->exists(select_directory));

    EXPECT_FALSE(harness->is_disabled("Pair Mode"));
    const char* const modes[] = {"Continuous", "A/B Pairs", "A/B Pairs (offset 1)"};
    for (int mode : {1, 2, 0}) {
        harness->click("Pair Mode");
        harness->click(combo_item(mode, modes[mode]));
        EXPECT_EQ(rig.manager->pre_settings->pair_mode, mode);
        harness->frame();
        EXPECT_TRUE(harness->shows(std::string(modes[mode]) + " Pair Mode")) << harness->text();
    }
    const uint64_t before = rig.sink->monitor.count();
    ASSERT_TRUE(rig.wait_for_frames(before + 2));
    pipeline()->stop(false);
    harness->frame();
    EXPECT_FALSE(harness->is_disabled("Open File Source"));
}

// A back-end whose search throws what no standard exception is, as camera SDKs do.
class ThrowingCameraAPI : public CameraAPI {
public:
    std::string name() override { return "Thrower"; }
    std::vector<std::shared_ptr<CameraSource>> find_cameras() override { throw 42; }
};

class CameraChoice : public SourceChooserPanel {
protected:
    static void SetUpTestSuite() {
        offer_vimba();
        arv_enable_interface("Fake");
    }
    static void TearDownTestSuite() { arv_shutdown(); }

    void SetUp() override {
        simcam::StreamSettings stream;
        stream.width = 64;
        stream.height = 48;
        vimba_back_end().configure(0, stream);
        neoapi_back_end().configure(0, stream);
        SourceChooserPanel::SetUp();
    }
    void TearDown() override {
        SourceChooserPanel::TearDown();
        vimba_back_end().configure(0, {});
        neoapi_back_end().configure(0, {});
    }
};

TEST_F(CameraChoice, ABackEndWithoutCamerasShowsTheBoxAndNoPopup) {
    for (const char* back_end : {"Vimba", "NeoAPI"}) {
        zenity.clear_log();
        harness->click(back_end);
        EXPECT_FALSE(harness->exists(camera_popup_ok));
        EXPECT_EQ(zenity.messages(), std::vector<std::string>{std::string("No cameras found for ") + back_end});
    }
}

TEST_F(CameraChoice, SimulatedCamerasAreListedAndTheChosenOneBecomesTheSource) {
    struct Case {
        const char* back_end;
        unsigned cameras;
        int choose;
    };
    simcam::StreamSettings stream;
    stream.width = 64;
    stream.height = 48;
    vimba_back_end().configure(3, stream);
    neoapi_back_end().configure(2, stream);
    for (const Case& c : {Case{"Vimba", 3, 2}, Case{"NeoAPI", 2, 1}, Case{"Aravis", 1, 0}}) {
        SCOPED_TRACE(c.back_end);
        harness->click(c.back_end);
        ASSERT_TRUE(harness->exists(camera_popup_ok)) << harness->text();
        ASSERT_EQ(chooser->cameras.size(), c.cameras);
        harness->frame();
        EXPECT_TRUE(harness->shows("Choose camera"));
        EXPECT_TRUE(harness->shows(chooser->cameras[0]->display_name())) << harness->text();
        EXPECT_TRUE(harness->shows(chooser->cameras[0]->description().substr(0, 12))) << harness->text();
        if (c.choose > 0) {
            harness->click(camera_combo);
            harness->click(WidgetPath{"##Combo_01", c.choose, chooser->cameras[c.choose]->display_name()});
            EXPECT_EQ(chooser->selected_camera, static_cast<uint64_t>(c.choose));
        }
        harness->click(camera_popup_ok);
        EXPECT_FALSE(harness->exists(camera_popup_ok));
        EXPECT_EQ(pipeline()->source, chooser->cameras[c.choose]);
    }
    zenity.clear_log();
    EXPECT_TRUE(zenity.messages().empty());
}

TEST_F(CameraChoice, AChosenSimulatedCameraStreamsThroughTheChain) {
    simcam::StreamSettings stream;
    stream.width = 64;
    stream.height = 48;
    stream.frame_rate = 100.0;
    neoapi_back_end().configure(1, stream);
    harness->click("NeoAPI");
    harness->click(camera_popup_ok);
    ASSERT_TRUE(pipeline()->source);
    rig.manager->build_pipeline();
    pipeline()->run();
    EXPECT_TRUE(rig.wait_for_frames(3));
    pipeline()->stop(false);
}

TEST_F(CameraChoice, ASearchThatThrowsIsReportedAndTheProgramGoesOn) {
    neoapi_sim::fail_refresh(true);
    harness->click("NeoAPI");
    neoapi_sim::fail_refresh(false);
    ThrowingCameraAPI thrower;
    camera_apis().push_back(&thrower);
    harness->frame();
    harness->click("Thrower");
    camera_apis().pop_back();
    const auto messages = zenity.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].rfind("Camera search failed for NeoAPI: ", 0), 0u) << messages[0];
    EXPECT_EQ(messages[1], "Camera search failed for Thrower: unknown error");
    EXPECT_FALSE(harness->exists(camera_popup_ok));
    EXPECT_TRUE(chooser->cameras.empty());
}

}  // namespace

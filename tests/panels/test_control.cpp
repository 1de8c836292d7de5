// The "Control" panel: "Start" rebuilds and runs the chain or reports why it cannot, "Stop"
// stops it without draining.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "FileImageSource.h"
#include "ImageFolder.h"
#include "ManagerRig.h"
#include "PanelHarness.h"
#include "SampleFolder.h"
#include "ZenityStandIn.h"
#include "gui/ControlGUI.h"

namespace {

// Draws the panel headless over a real manager and chain. Members are built in the order they are
// declared, so the rig exists before SetUp hands its manager to the panel, and it is destroyed
// after the panel and the harness that use it.
class ControlPanel : public testing::Test {
protected:
    void SetUp() override {
        control = std::make_shared<ControlGUI>(rig.manager);
        harness = std::make_unique<PanelHarness>([this] { control->draw(); }, "Control");
        harness->frame();
    }
    // Also stops a chain that a failed assertion left running, so that no test ends with the chain
    // at work.
    void TearDown() override { rig.manager->pipeline->stop(false); }

    ManagerRig rig;
    ZenityStandIn zenity;
    SampleFolder folder{4, 64, 48, {1.0, 0.5}};
    std::shared_ptr<ControlGUI> control;
    std::unique_ptr<PanelHarness> harness;
};

TEST_F(ControlPanel, AStartThatFailsShowsTheReasonAndStaysStopped) {
    struct Case {
        bool with_source, with_sink;
        const char* reason;
    };
    // One end of the chain is missing in each round: first a sink without a source, then a source
    // without a sink. Both are assigned anew every time, so the second round does not inherit the
    // null source of the first.
    for (const Case& c : {Case{false, true, "missing source"}, Case{true, false, "missing sink"}}) {
        SCOPED_TRACE(c.reason);
        // The checks below expect exactly one call, so the box of the previous round has to leave
        // the log first.
        zenity.clear_log();
        rig.manager->pipeline->source =
            c.with_source ? std::make_shared<FileImageSource>(list_image_files(folder.path().string())) : nullptr;
        rig.manager->pipeline->sink = c.with_sink ? rig.sink : nullptr;
        harness->click("Start");
        EXPECT_EQ(zenity.messages(), std::vector<std::string>{std::string("Failed to start pipeline: ") + c.reason});
        // messages() gives the text alone; the full argument vector is needed to check the title
        // and the kind of box.
        const auto calls = zenity.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_NE(std::find(calls[0].begin(), calls[0].end(), "--title=Warning"), calls[0].end());
        EXPECT_NE(std::find(calls[0].begin(), calls[0].end(), "--info"), calls[0].end());
        EXPECT_FALSE(rig.manager->pipeline->running);
        EXPECT_TRUE(harness->exists("Start"));
        EXPECT_FALSE(harness->exists("Stop"));
    }
}

TEST_F(ControlPanel, AFolderOfImagesTheEngineCannotTakeIsRefusedWithTheirSize) {
    // A folder of its own with 24 x 24 images, because the fixture's 64 x 48 ones are accepted by
    // the engine in the test below.
    SampleFolder tiny{2, 24, 24, {1.0, 0.5}};
    const auto files = list_image_files(tiny.path().string());
    rig.manager->pipeline->source = std::make_shared<FileImageSource>(files);
    harness->click("Start");
    const auto messages = zenity.messages();
    ASSERT_EQ(messages.size(), 1u);
    // The message names the first file of the list and then the size; whatever follows the size is
    // left open.
    EXPECT_TRUE(messages[0].starts_with("Failed to start pipeline: \"" + files.front() + "\": images of 24 x 24"))
        << messages[0];
    EXPECT_FALSE(rig.manager->pipeline->running);
    EXPECT_TRUE(harness->exists("Start"));
}

TEST_F(ControlPanel, StartRebuildsAndRunsTheChainAndStopEndsItWithoutDraining) {
    auto source = std::make_shared<FileImageSource>(list_image_files(folder.path().string()));
    // A looping source never ends by itself: a stop that drained would wait for ever.
    source->loop = true;
    rig.manager->pipeline->source = source;
    harness->click("Start");
    // Fatal, since waiting for frames makes no sense when the chain did not start. The click
    // handles the whole start, so the state can be read without drawing another frame.
    ASSERT_TRUE(rig.manager->pipeline->running);
    EXPECT_TRUE(zenity.messages().empty());
    // The chain was built from the settings: pre- and post-processing, no saver.
    EXPECT_EQ(rig.manager->pipeline->processors.size(), 2u);
    EXPECT_TRUE(rig.wait_for_frames(3));
    EXPECT_TRUE(harness->exists("Stop"));
    // "Start" and "Stop" take each other's place: the panel draws one of them depending on whether
    // the chain runs.
    EXPECT_FALSE(harness->exists("Start"));
    harness->frame();
    harness->screenshot_if_asked("control-running");

    // The click runs the panel's handler before it returns, so the time measured includes the
    // whole stop. The limit of ten seconds is generous, to catch a stop that hangs on something
    // and not a slow machine.
    const auto before = std::chrono::steady_clock::now();
    harness->click("Stop");
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    EXPECT_FALSE(rig.manager->pipeline->running);
    // The pipeline's flag alone is not enough: the looping source has to have ended as well.
    EXPECT_FALSE(source->running);
    EXPECT_TRUE(harness->exists("Start"));

    // A second start rebuilds the chain with the changed settings: the saver joins it.
    rig.manager->saver_settings->enabled = true;
    rig.manager->saver_settings->output_directory = folder.output().string();
    // The folder is made before the start, so is_empty() at the end has a folder to look at even
    // if nothing was written; on a missing path it would throw.
    std::filesystem::create_directories(folder.output());
    harness->click("Start");
    ASSERT_TRUE(rig.manager->pipeline->running);
    // The two processors from the first start plus the saver. A rebuild that added to the old
    // chain instead of replacing it would give more than three.
    EXPECT_EQ(rig.manager->pipeline->processors.size(), 3u);
    EXPECT_TRUE(rig.wait_for_frames(3));
    harness->click("Stop");
    EXPECT_FALSE(rig.manager->pipeline->running);
    // Looked at after "Stop", when the chain no longer runs.
    EXPECT_FALSE(std::filesystem::is_empty(folder.output()));
}

}  // namespace

// The "Saving" and "Stats" panels.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "DummyImageSink.h"
#include "DummyImageSource.h"
#include "PanelHarness.h"
#include "MallocImageOwned.h"
#include "ZenityStandIn.h"
#include "gui/SaverOptionsGUI.h"
#include "gui/StatsGUI.h"

namespace {

// The tree node's own path; field() extends it by a label to reach a box inside the node.
const WidgetPath fields_node{"Saving", "Fields"};

WidgetPath field(const char* label) {
    return WidgetPath{"Saving", "Fields", label};
}

// The order of the members matters: the panel is built from the pipeline and the settings, and the
// harness draws the panel, so each has to come after what it uses. The source and sink are
// dummies, enough to let the pipeline run.
class SaverOptionsPanel : public testing::Test {
protected:
    void SetUp() override {
        pipeline->source = std::make_shared<DummyImageSource>();
        pipeline->sink = std::make_shared<DummyImageSink>(false);
        harness.frame();
    }
    void TearDown() override { pipeline->stop(false); }

    std::shared_ptr<Pipeline> pipeline = std::make_shared<Pipeline>();
    std::shared_ptr<OpticalFlowSaverSettings> settings = std::make_shared<OpticalFlowSaverSettings>();
    SaverOptionsGUI panel{pipeline, settings};
    PanelHarness harness{[this] { panel.draw(); }, "Saving"};
    ZenityStandIn zenity;
};

TEST_F(SaverOptionsPanel, EnableGreysTheRestAndARunningPipelineGreysEverything) {
    ASSERT_FALSE(settings->enabled);
    EXPECT_FALSE(harness.is_disabled("Enable"));
    for (const char* label : {"Set Output Folder", "Fields", "Compression (zlib)"}) {
        EXPECT_TRUE(harness.is_disabled(label)) << label;
    }
    // Compression is on by default, so a click that got through the greyed state would turn it
    // off.
    harness.click("Compression (zlib)");
    EXPECT_TRUE(settings->compression);

    harness.click("Enable");
    ASSERT_TRUE(settings->enabled);
    // The node is opened after "Enable", because a greyed node does not react to the click and its
    // boxes would not be found.
    harness.click(fields_node);
    const char* const boxes[] = {"Processed Vectors", "Processed Images", "Raw Vectors", "Raw Images", "Vorticity"};
    for (const char* label : {"Set Output Folder", "Fields", "Compression (zlib)"}) {
        EXPECT_FALSE(harness.is_disabled(label)) << label;
    }
    harness.frame();
    harness.screenshot_if_asked("saver-options-enabled");
    for (const char* label : boxes) {
        EXPECT_FALSE(harness.is_disabled(field(label))) << label;
    }
    // The boxes keep their order, top to bottom.
    float previous = 0.0f;
    // Each box must lie strictly lower than the one before it. The first is compared with 0, the
    // top of the screen.
    for (const char* label : boxes) {
        const float y = harness.find(field(label))->y;
        EXPECT_GT(y, previous) << label;
        previous = y;
    }

    harness.click("Enable");
    ASSERT_FALSE(settings->enabled);
    // The node stays open when saving is switched off, so its boxes can still be found, now
    // greyed.
    for (const char* label : boxes) {
        EXPECT_TRUE(harness.is_disabled(field(label))) << label;
    }

    harness.click("Enable");
    pipeline->run();
    // Saving is enabled at this point, so it must be the running pipeline that greys these,
    // "Enable" included.
    for (const char* label : {"Enable", "Set Output Folder", "Fields", "Compression (zlib)"}) {
        EXPECT_TRUE(harness.is_disabled(label)) << label;
    }
    // Clicking the greyed box must not switch saving off again under the running pipeline.
    harness.click("Enable");
    EXPECT_TRUE(settings->enabled);
}

TEST_F(SaverOptionsPanel, FieldBoxesSwitchTheirFieldsAndThreeExplainThemselves) {
    // A pointer to member ties each label to the setting it switches, so a box wired to the wrong
    // field is caught.
    struct Case {
        const char* label;
        bool OpticalFlowSaverSettings::*field;
        const char* tooltip;
    };
    settings->enabled = true;
    harness.click(fields_node);
    for (const Case& c : {Case{"Processed Vectors", &OpticalFlowSaverSettings::save_processed_vecs, nullptr},
                          Case{"Processed Images", &OpticalFlowSaverSettings::save_processed_images, nullptr},
                          Case{"Raw Vectors", &OpticalFlowSaverSettings::save_raw_vecs,
                               "Vectors from NVOFA, 32=1px/frame"},
                          Case{"Raw Images", &OpticalFlowSaverSettings::save_raw_images, "Images before preprocessing"},
                          Case{"Vorticity", &OpticalFlowSaverSettings::save_vorticity,
                               "Curl of processed vectors [1/frame]"}}) {
        SCOPED_TRACE(c.label);
        // The value is compared with the one before the click, so the test does not depend on the
        // defaults, which may differ from field to field.
        const bool before = (*settings).*c.field;
        harness.click(field(c.label));
        EXPECT_NE((*settings).*c.field, before);
        harness.hover(field(c.label));
        if (c.tooltip != nullptr) {
            EXPECT_TRUE(harness.shows(c.tooltip)) << harness.text();
            harness.screenshot_if_asked(std::string("saver-options-tooltip-") + c.label);
        } else {
            // "frame" occurs in the tooltips of "Raw Vectors" and "Vorticity", so this catches one
            // of them shown at the wrong box.
            EXPECT_FALSE(harness.shows("frame")) << harness.text();
        }
        // Takes the pointer off the box, so its tooltip is gone before the next one is checked.
        harness.move_away();
    }
    const bool compression = settings->compression;
    harness.click("Compression (zlib)");
    EXPECT_NE(settings->compression, compression);
}

TEST_F(SaverOptionsPanel, TheChosenFolderIsShownAndACancelledChooserClearsIt) {
    settings->enabled = true;
    harness.frame();
    EXPECT_TRUE(harness.shows("<no directory chosen>"));
    // The line break and both slashes have to go while the space inside the name stays, which
    // leaves "/data/run 1".
    zenity.answer("/data/run 1//\n");
    harness.click("Set Output Folder");
    // The chooser is a separate process and the panel looks for its answer while it draws, so
    // frames are drawn until the dialog is gone. The limit of 500 turns a chooser that does not
    // end into a failed check instead of an endless loop.
    for (int i = 0; i < 500 && panel.folder_dialog; ++i) {
        harness.frame();
    }
    EXPECT_EQ(settings->output_directory, "/data/run 1");
    EXPECT_TRUE(harness.shows("/data/run 1")) << harness.text();

    zenity.cancel();
    harness.click("Set Output Folder");
    for (int i = 0; i < 500 && panel.folder_dialog; ++i) {
        harness.frame();
    }
    // A cancelled chooser gives an empty answer, and here it replaces the folder. The image source
    // panel differs: there the file list survives a cancel.
    EXPECT_EQ(settings->output_directory, "");
    EXPECT_TRUE(harness.shows("<no directory chosen>")) << harness.text();
    EXPECT_EQ(zenity.chooser_titles(), (std::vector<std::string>{"Choose Output Folder", "Choose Output Folder"}));
    for (const auto& call : zenity.calls()) {
        for (const std::string& argument : call) {
            // rfind with position 0 returns 0 just when the argument starts with "--filename", so
            // any other result passes.
            EXPECT_NE(argument.rfind("--filename", 0), 0u) << "no default folder is given";
        }
    }
}

// The value shown in front of a read-only field's label.
float shown_value(const std::string& text, const std::string& label) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The label must end the line. In "50.0 FPS" the match is at 4, and 4 + 3 + 1 equals the
        // length 8, so "50.0" is converted. A line with more text after the label is passed over,
        // and a label found nowhere raises an error that carries the whole text.
        const size_t at = line.find(" " + label);
        if (at != std::string::npos && at + label.size() + 1 == line.size()) {
            return std::stof(line.substr(0, at));
        }
    }
    throw std::runtime_error("no field " + label + " in\n" + text);
}

// Sends one 1024 x 1024 grey image as a new frame every 20 ms, timed as the sources time
// their frames.
class PacedSource : public ImageSource {
public:
    // Called in this class's own destructor, while image and the run() override still exist; by
    // the time the base destructor runs, both are gone.
    ~PacedSource() override { stop_on_destroy(); }
    std::string name() const override { return "PacedSource"; }
    void run() override {
        auto next = std::chrono::steady_clock::now();
        for (uint64_t i = 0; running; ++i) {
            // The next time is counted from the previous one and not from now, so a late wake-up
            // does not add up over the frames and the mean rate stays at 1000 / 20 = 50 frames per
            // second.
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
            monitor.start();
            auto frame = std::make_shared<OpticalFlowImage>();
            frame->frame_number = i;
            frame->host_image = image;
            // The measurement ends before send(), so time spent handing the frame on is not
            // counted as work of the source. The amount reported is 1024 x 1024 = 1,048,576 pixels
            // per frame.
            monitor.stop(image->format.pixel_count());
            send(std::move(frame));
        }
    }

private:
    // Shared by all frames, so no image memory is allocated or filled while the rate is measured.
    std::shared_ptr<MallocImageOwned> image =
        std::make_shared<MallocImageOwned>(ImageFormat(1024, 1024, PixelFormat::U8));
};

TEST(StatsPanel, ShowsTheSourceRateWhileRunningAndZeroStopped) {
    auto pipeline = std::make_shared<Pipeline>();
    pipeline->source = std::make_shared<PacedSource>();
    pipeline->sink = std::make_shared<DummyImageSink>(true);
    StatsGUI stats(pipeline);
    PanelHarness harness([&] { stats.draw(); }, "Stats");

    harness.frame();
    // Compared exactly: a stopped pipeline must show a plain zero, not a small remainder.
    EXPECT_EQ(shown_value(harness.text(), "FPS"), 0.0f);
    EXPECT_EQ(shown_value(harness.text(), "MP/s"), 0.0f);
    EXPECT_TRUE(harness.shows("0.0 FPS")) << harness.text();

    pipeline->run();
    // Long enough for about 125 frames, so a single late one hardly moves the rate.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    harness.frame();
    const float fps = shown_value(harness.text(), "FPS");
    const float megapixels = shown_value(harness.text(), "MP/s");
    harness.screenshot_if_asked("stats-running");
    // Accepts 45 to 55 frames per second around the nominal 50.
    EXPECT_NEAR(fps, 50.0f, 5.0f) << harness.text();
    // 1.048576 megapixels times 50 frames per second is about 52.4; the tolerance is roughly the
    // same tenth as for the frame rate.
    EXPECT_NEAR(megapixels, 52.4f, 5.5f) << harness.text();
    // Read-only: typing changes nothing.
    harness.type_into("FPS", "7");
    harness.frame();
    // The live rate is near 50, so had the field taken the typed 7, the value would be far below
    // 40.
    EXPECT_GT(shown_value(harness.text(), "FPS"), 40.0f) << harness.text();

    pipeline->stop(false);
    harness.frame();
    // The panel must return to zero after the stop instead of keeping the last rate it measured.
    EXPECT_EQ(shown_value(harness.text(), "FPS"), 0.0f);
    EXPECT_EQ(shown_value(harness.text(), "MP/s"), 0.0f);
}

}  // namespace

// The pre- and post-processing panels on a pipeline manager's settings: each widget stores
// what the user sets, CLAHE values the step cannot take are refused and shown so, and the
// vector mask is loaded each time a file is chosen, a bad file being reported, not used.
#include <gtest/gtest.h>

#include <cuda_runtime.h>

#include <array>
#include <memory>
#include <string>

#include "CheckError.h"
#include "ComboItem.h"
#include "PanelHarness.h"
#include "PipelineManager.h"
#include "TestContext.h"
#include "TreeNodes.h"
#include "TestImages.h"
#include "ZenityStandIn.h"
#include "gui/PostProcessGUI.h"
#include "gui/PreProcessGUI.h"

namespace {

// Puts both panels on one PipelineManager and draws them in a single window titled Settings. A
// test acts on widgets by path, then reads the manager's settings to see what was stored. Tree
// nodes start closed, so they are opened from the outside in before a widget is used.
class ProcessingPanels : public testing::Test {
protected:
    // The context has to be current before the stream is created in it, and the manager must exist
    // before the panels that take it. The harness calls the lambda in each frame, so the panels
    // are made before the first frame().
    void SetUp() override {
        CUcontext context = make_test_context_current();
        CHECK_CUDA(cudaStreamCreate(&stream));
        manager = std::make_shared<PipelineManager>(context, stream, stream);
        pre = std::make_unique<PreProcessGUI>(manager);
        post = std::make_unique<PostProcessGUI>(manager);
        harness = std::make_unique<PanelHarness>([this] { draw_in_tree_nodes({pre.get(), post.get()}); }, "Settings");
        harness->frame();
    }
    // Goes in the reverse order of SetUp: the harness's draw function uses the panels, the panels
    // were given the manager, and the manager was given the stream, which is therefore destroyed
    // last.
    void TearDown() override {
        harness.reset();
        pre.reset();
        post.reset();
        manager.reset();
        cudaStreamDestroy(stream);
    }

    // The parts have to match the scopes pushed while drawing: window title, panel node, section
    // node, label. A wrong part hashes to another id and the widget is not found.
    static WidgetPath pre_widget(const char* node, PathPart label) {
        return {"Settings", "Pre Processing", node, std::move(label)};
    }
    static WidgetPath post_widget(const char* node, PathPart label) {
        return {"Settings", "Post Processing", node, std::move(label)};
    }
    // end picks the entry of tile_grid through an integer id scope: typing 12 into grid_field(1)
    // turns {8, 8} into {8, 12}.
    static WidgetPath grid_field(int end) {
        return {"Settings", "Pre Processing", "CLAHE", "Tile Grid Dimensions", end, ""};
    }
    // A click toggles the node, so a second call on the same path closes it again. Parents come
    // first, since a node inside a closed one is not drawn.
    void open(const WidgetPath& node) { harness->click(node); }
    // The text as drawn, wrapped lines joined again.
    bool shows_unwrapped(const std::string& fragment) {
        std::string text = harness->text();
        std::erase(text, '\n');
        return text.find(fragment) != std::string::npos;
    }

    // Clicks "Select Mask Image" and draws frames until the chooser's answer was taken.
    void choose_mask() {
        harness->click(post_widget("Vector Mask", "Select Mask Image"));
        // mask_dialog stays set while an answer is pending, and drawing the panel is what takes
        // the answer. The limit of 500 frames makes a missing answer fail the test rather than
        // hang it.
        for (int i = 0; i < 500 && post->mask_dialog; ++i) harness->frame();
        ASSERT_FALSE(post->mask_dialog) << "the chooser was not answered";
    }

    cudaStream_t stream = nullptr;
    std::shared_ptr<PipelineManager> manager;
    std::unique_ptr<PreProcessGUI> pre;
    std::unique_ptr<PostProcessGUI> post;
    std::unique_ptr<PanelHarness> harness;
};

TEST_F(ProcessingPanels, PreProcessingWidgetsStoreIntoTheEngineSettings) {
    open({"Settings", "Pre Processing"});
    EXPECT_FALSE(harness->exists(pre_widget("High Pass Filter", "Enable High Pass Filter")));
    open({"Settings", "Pre Processing", "High Pass Filter"});
    open({"Settings", "Pre Processing", "CLAHE"});

    harness->click(pre_widget("High Pass Filter", "Enable High Pass Filter"));
    EXPECT_FALSE(manager->pre_settings->high_pass_enabled.load());
    harness->click(pre_widget("CLAHE", "Enable CLAHE"));
    EXPECT_FALSE(manager->pre_settings->clahe_enabled.load());
    choose_combo_item(*harness, pre_widget("High Pass Filter", "Gaussian"), 2, "sigma=2.2px");
    EXPECT_EQ(manager->high_pass_settings->filter_size.load(), 2);
    harness->type_into(grid_field(1), "12");
    EXPECT_EQ(manager->clahe_settings->tile_grid.load(), (std::array<uint32_t, 2>{8, 12}));
    harness->type_into(pre_widget("CLAHE", "Clip Limit"), "3.25");
    // 3.25 has an exact binary form, so plain equality holds.
    EXPECT_EQ(manager->clahe_settings->clip_limit.load(), 3.25);
    // Draws the field again after the edit, so that the text read shows the stored number with six
    // decimals instead of the typed 3.25.
    harness->frame();
    EXPECT_TRUE(harness->shows("3.250000")) << harness->text();
}

// The cases run on the same panel one after another, so each has to leave the settings at {8, 8}
// and 2.0 for the next.
TEST_F(ProcessingPanels, ClaheValuesTheStepCannotTakeAreRefusedAndNotStored) {
    open({"Settings", "Pre Processing"});
    open({"Settings", "Pre Processing", "CLAHE"});
    struct Case {
        const char* what;
        WidgetPath field;
        const char* typed;
        const char* reason;
    };
    const Case cases[] = {
        {"no tiles across", grid_field(0), "0", "at least 1 tile a side"},
        {"no tiles down", grid_field(1), "0", "at least 1 tile a side"},
        {"more tiles than the step launches", grid_field(0), "70000", "too many tiles"},
        {"negative clip limit", pre_widget("CLAHE", "Clip Limit"), "-1", "cannot be negative"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness->type_into(c.field, c.typed);
        harness->frame();
        EXPECT_EQ(manager->clahe_settings->tile_grid.load(), (std::array<uint32_t, 2>{8, 8}));
        EXPECT_EQ(manager->clahe_settings->clip_limit.load(), 2.0);
        EXPECT_TRUE(harness->shows("Refused:")) << harness->text();
        EXPECT_TRUE(harness->shows(c.reason)) << harness->text();
        harness->screenshot_if_asked("clahe_refused");
        // A usable value afterwards is taken and the refusal goes.
        harness->type_into(c.field, "8");
        harness->frame();
        EXPECT_FALSE(harness->shows("Refused:")) << harness->text();
        // Typing 8 brings a tile entry back to its default, but in the clip limit case it stores 8
        // as the limit, so 2.0 is put back here.
        manager->clahe_settings->clip_limit = 2.0;
    }
}

TEST_F(ProcessingPanels, PostProcessingWidgetsStoreIntoTheStepSettings) {
    open({"Settings", "Post Processing"});
    for (const char* node : {"NVOFA Outlier Detector", "Correlation Window", "Universal Outlier Detector"}) {
        open({"Settings", "Post Processing", node});
    }
    choose_combo_item(*harness, post_widget("Correlation Window", "Size"), 4, "64x64");
    EXPECT_EQ(manager->shake_settings->window_index.load(), 4);
    EXPECT_TRUE(harness->shows("Stepover: 50%"));

    // Points at the atomic inside the manager's settings, so the loop reads the value after
    // typing; a value copied into the table would be the old one.
    struct Slider {
        WidgetPath path;
        const char* typed;
        std::atomic<float>* field;
        float expected;
    };
    Slider sliders[] = {
        {post_widget("NVOFA Outlier Detector", "Alpha"), "1", &manager->nvofa_outlier_settings->alpha, 1.0f},
        {post_widget("Universal Outlier Detector", "Threshold"), "1.5", &manager->universal_outlier_settings->threshold,
         1.5f},
        {post_widget("Universal Outlier Detector", "Noise Regularizer"), "0.25", &manager->universal_outlier_settings->noise,
         0.25f},
        {post_widget("Universal Outlier Detector", "Alpha"), "0.75", &manager->universal_outlier_settings->alpha, 0.75f},
    };
    for (Slider& s : sliders) {
        SCOPED_TRACE(s.path.text());
        // true asks for a ctrl-click, which turns an ImGui slider into a text field that takes the
        // typed number.
        harness->type_into(s.path, s.typed, true);
        EXPECT_FLOAT_EQ(s.field->load(), s.expected);
    }
    harness->type_into(post_widget("Universal Outlier Detector", "Radius"), "2", true);
    EXPECT_EQ(manager->universal_outlier_settings->radius.load(), 2u);
    // The step has kernels for radius 1 and 2 only: a typed 3 is held at 2.
    harness->type_into(post_widget("Universal Outlier Detector", "Radius"), "3", true);
    EXPECT_EQ(manager->universal_outlier_settings->radius.load(), 2u);

    harness->hover(post_widget("Universal Outlier Detector", "Alpha"));
    EXPECT_TRUE(harness->shows("New frame weight for exponential moving average")) << harness->text();
    // This switch sits directly in the panel's node, so its path has no section part and
    // post_widget does not fit. It starts on; one click clears post_process.
    harness->click({"Settings", "Post Processing", "Postprocessing"});
    EXPECT_FALSE(manager->post_process);
}

TEST_F(ProcessingPanels, MaskNodeShowsItsTooltipAndGreysTheChooserWhileOff) {
    open({"Settings", "Post Processing"});
    // The node is still closed here: the tooltip belongs to its label, not to anything inside.
    harness->hover({"Settings", "Post Processing", "Vector Mask"});
    EXPECT_TRUE(harness->shows("Set vectors to NAN where mask is non-zero.")) << harness->text();
    open({"Settings", "Post Processing", "Vector Mask"});
    EXPECT_TRUE(harness->is_disabled(post_widget("Vector Mask", "Select Mask Image")));
    harness->click(post_widget("Vector Mask", "Enable"));
    EXPECT_TRUE(manager->vector_mask_settings->enabled.load());
    EXPECT_FALSE(harness->is_disabled(post_widget("Vector Mask", "Select Mask Image")));

    // The path of an earlier mask stays shown while the mask is off.
    post->mask_path = "/masks/earlier.png";
    harness->click(post_widget("Vector Mask", "Enable"));
    EXPECT_TRUE(harness->is_disabled(post_widget("Vector Mask", "Select Mask Image")));
    EXPECT_TRUE(harness->shows("/masks/earlier.png"));
}

TEST_F(ProcessingPanels, ChosenMaskLoadsEveryTimeAndABadOneIsReportedAndNotUsed) {
    ZenityStandIn zenity;
    const auto folder = scratch_folder();
    const auto mask_file = folder / "mask.png";
    write_grey8(mask_file, 1, 40, 30);
    open({"Settings", "Post Processing"});
    open({"Settings", "Post Processing", "Vector Mask"});
    // The chooser button is disabled until the mask is enabled, so this has to come before
    // choose_mask().
    harness->click(post_widget("Vector Mask", "Enable"));

    zenity.answer(mask_file.string());
    choose_mask();
    // Holding this pointer to the end keeps the first image alive, so the second one cannot get
    // the same address and the inequality below really means a new object.
    const std::shared_ptr<CudaImageOwned> first = manager->vector_mask_settings->mask.load();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->format.width, 40u);
    EXPECT_EQ(first->format.height, 30u);
    EXPECT_EQ(post->mask_path, mask_file.string());
    EXPECT_EQ(zenity.chooser_titles().back(), "Select Mask Image");
    harness->frame();
    EXPECT_TRUE(shows_unwrapped(mask_file.string())) << harness->text();
    for (const char* node : {"NVOFA Outlier Detector", "Correlation Window", "Universal Outlier Detector"}) {
        open({"Settings", "Post Processing", node});
    }
    harness->screenshot_if_asked("post_processing");

    // The same file chosen again is read again (it changed on disk meanwhile).
    write_grey8(mask_file, 2, 24, 16);
    choose_mask();
    const std::shared_ptr<CudaImageOwned> second = manager->vector_mask_settings->mask.load();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->format.width, 24u);

    // Files that give no 8-bit grey mask leave the mask in use and say why.
    const auto grey16 = folder / "grey16.png";
    write_image(grey16, ImageKind::Grey16, 8, 8, [](uint32_t x, uint32_t) { return 1000 * x; });
    const auto text = folder / "notes.png";
    write_text(text, "not an image");
    struct Case {
        std::string path;
        const char* reason;
    };
    for (const Case& c : {Case{grey16.string(), "8-bit grey"}, Case{text.string(), "failed to load image"},
                          Case{(folder / "missing.png").string(), "failed to load image"}}) {
        SCOPED_TRACE(c.path);
        // Empties the recorded messages, so the count of one below covers this case alone.
        zenity.clear_log();
        zenity.answer(c.path);
        choose_mask();
        // Comparing pointers shows that the very same image stays in use, neither cleared nor
        // reloaded.
        EXPECT_EQ(manager->vector_mask_settings->mask.load(), second);
        EXPECT_EQ(post->mask_path, mask_file.string());
        ASSERT_EQ(zenity.messages().size(), 1u);
        EXPECT_NE(zenity.messages()[0].find("Cannot use mask image " + c.path), std::string::npos) << zenity.messages()[0];
        EXPECT_NE(zenity.messages()[0].find(c.reason), std::string::npos) << zenity.messages()[0];
    }

    // Cancelled: nothing changes, no message.
    zenity.clear_log();
    zenity.cancel();
    // A cancelled chooser also has to clear mask_dialog, or the wait in choose_mask() would fail.
    choose_mask();
    EXPECT_EQ(manager->vector_mask_settings->mask.load(), second);
    EXPECT_TRUE(zenity.messages().empty());
}

}  // namespace

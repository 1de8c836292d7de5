// The processing panels while a real pipeline runs: only "Postprocessing" is greyed, and
// settings moved in the panels change the frames processed after the move, not before.
#include "LivePanelsFixture.h"

namespace live_panels {
namespace {

TEST_F(LivePanels, SettingsMovedWhileRunningChangeTheNextFramesOnly) {
    // Reference: the same frames with the settings left alone.
    start();
    pass(24);
    stop();
    const std::map<uint64_t, post_test::Field> reference = sink->taken();

    start();
    pass(8);
    EXPECT_TRUE(harness->is_disabled({"Settings", "Post Processing", "Postprocessing"}));
    for (const WidgetPath& editable : std::initializer_list<WidgetPath>{
             pre_widget("High Pass Filter", "Enable High Pass Filter"),
             pre_widget("High Pass Filter", "Gaussian"),
             pre_widget("CLAHE", "Enable CLAHE"),
             {"Settings", "Pre Processing", "CLAHE", "Tile Grid Dimensions", 0, ""},
             {"Settings", "Pre Processing", "CLAHE", "Tile Grid Dimensions", 1, ""},
             pre_widget("CLAHE", "Clip Limit"),
             post_widget("NVOFA Outlier Detector", "Alpha"),
             post_widget("Correlation Window", "Size"),
             post_widget("Universal Outlier Detector", "Threshold"),
             post_widget("Universal Outlier Detector", "Noise Regularizer"),
             post_widget("Universal Outlier Detector", "Alpha"),
             post_widget("Universal Outlier Detector", "Radius"),
             post_widget("Vector Mask", "Enable")}) {
        EXPECT_FALSE(harness->is_disabled(editable)) << editable.text();
    }
    harness->type_into(post_widget("Universal Outlier Detector", "Threshold"), "0", true);
    ASSERT_EQ(manager->universal_outlier_settings->threshold.load(), 0.0f);
    pass(16);
    choose_combo_item(*harness, post_widget("Correlation Window", "Size"), 4, "64x64");
    ASSERT_EQ(manager->shake_settings->window_index.load(), 4);
    pass(24);
    stop();
    const std::map<uint64_t, post_test::Field> fields = sink->taken();

    ASSERT_EQ(reference.size(), 24u);
    ASSERT_EQ(fields.size(), 24u);
    for (uint64_t k = 1; k < 24; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const post_test::Field& before = reference.at(k);
        const post_test::Field& after = fields.at(k);
        ASSERT_EQ(before.width, side / 16);  // 32 px windows, 16 px apart
        if (k < 8) {
            // Processed before any change: as in the reference run.
            ASSERT_EQ(after.width, before.width);
            EXPECT_EQ(largest_difference(after, before), 0.0);
        } else if (k < 16) {
            // Threshold 0: every vector is replaced by its neighbours' median.
            ASSERT_EQ(after.width, before.width);
            EXPECT_GT(largest_difference(after, before), 0.01);
        } else {
            EXPECT_EQ(after.width, side / 32);  // 64 px windows, 32 px apart
            EXPECT_EQ(after.height, side / 32);
        }
    }
}

}  // namespace
}  // namespace live_panels

// The processing panels moved while frames flow through the engines that read the same
// settings, for the thread sanitizer.
#include "LivePanelsFixture.h"

namespace live_panels {
namespace {

TEST_F(LivePanels, PanelsWriteWhileTheEnginesReadEveryFrame) {
    // Small frames at a pace, so that the engines leave the window's thread time to draw.
    start(64, 100ms);
    source->allow(std::numeric_limits<uint64_t>::max());
    ASSERT_TRUE(sink->wait_for(2));
    // Each round sets every parameter of both panels to another value, as a user would.
    struct Round {
        const char* threshold;
        const char* noise;
        const char* alpha;
        int window;
        const char* window_label;
        const char* radius;
        const char* tiles;
        const char* clip;
    };
    const Round rounds[] = {{"0.5", "0.2", "1", 0, "16x16", "2", "4", "1.5"},
                            {"3", "0.1", "0.25", 2, "32x32", "1", "8", "2.5"}};
    const char* sigmas[] = {"sigma=1.0px", "sigma=1.6px"};
    for (int i = 0; i < 2; ++i) {
        const Round& r = rounds[i];
        harness->type_into(post_widget("Universal Outlier Detector", "Threshold"), r.threshold, true);
        harness->type_into(post_widget("Universal Outlier Detector", "Noise Regularizer"), r.noise, true);
        harness->type_into(post_widget("Universal Outlier Detector", "Alpha"), r.alpha, true);
        harness->type_into(post_widget("Universal Outlier Detector", "Radius"), r.radius, true);
        harness->type_into(post_widget("NVOFA Outlier Detector", "Alpha"), r.alpha, true);
        choose_combo_item(*harness, post_widget("Correlation Window", "Size"), r.window, r.window_label);
        harness->click(pre_widget("High Pass Filter", "Enable High Pass Filter"));
        choose_combo_item(*harness, pre_widget("High Pass Filter", "Gaussian"), i, sigmas[i]);
        harness->click(pre_widget("CLAHE", "Enable CLAHE"));
        harness->type_into({"Settings", "Pre Processing", "CLAHE", "Tile Grid Dimensions", 0, ""}, r.tiles);
        harness->type_into(pre_widget("CLAHE", "Clip Limit"), r.clip);
        harness->click(post_widget("Vector Mask", "Enable"));
    }
    const uint64_t seen = sink->count();
    ASSERT_TRUE(sink->wait_for(seen + 3)) << "the pipeline stopped taking frames";
    stop();
    // Every frame after the first still carries a field.
    for (const auto& [k, field] : sink->taken()) {
        if (k > 0) {
            EXPECT_GT(field.width, 0u) << "frame " << k;
        }
    }
}

}  // namespace
}  // namespace live_panels

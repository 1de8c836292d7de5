// The processing panels while a real pipeline runs on synthetic particle images: only
// "Postprocessing" is greyed, and settings moved in the panels change the frames processed
// after the move. The last part moves them while frames flow, for the thread sanitizer.
#include <gtest/gtest.h>

#include <cuda_runtime.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "CheckError.h"
#include "ComboItem.h"
#include "ImageSink.h"
#include "ImageSource.h"
#include "MallocImageOwned.h"
#include "PanelHarness.h"
#include "PipelineManager.h"
#include "PostTestSupport.h"
#include "TestContext.h"
#include "gui/PostProcessGUI.h"
#include "gui/PreProcessGUI.h"
#include "synthetic/LambOseenVortex.h"
#include "synthetic/ParticleImageGenerator.h"

namespace {

using namespace std::chrono_literals;

constexpr unsigned side = 256;

// Renders frames of a vortex sequence, each only once the test allows it.
class GatedSource : public ImageSource {
public:
    GatedSource()
        : generator(std::make_shared<synthetic::LambOseenVortex>(synthetic::Vec2{128.0, 128.0}, 40.0, 3.0),
                    synthetic::ParticleParameters{}, side, side) {}
    ~GatedSource() override { stop_on_destroy(); }
    std::string name() const override { return "GatedSource"; }

    void allow(uint64_t count) {
        std::lock_guard lock(mutex);
        allowed = count;
        changed.notify_all();
    }
    void wake_worker() override {
        std::lock_guard lock(mutex);
        changed.notify_all();
    }
    void run() override {
        for (uint64_t k = 0;; ++k) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return k < allowed || !running.load(); });
            }
            if (!running.load()) return;
            auto frame = std::make_shared<OpticalFlowImage>();
            frame->frame_number = k;
            auto host = std::make_shared<MallocImageOwned>(ImageFormat(side, side, PixelFormat::U8));
            generator.render(k, host->data, host->format.pitch);
            frame->host_image = host;
            send(std::move(frame));
        }
    }

private:
    synthetic::ParticleImageGenerator generator;
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t allowed = 0;
};

// Keeps the processed field of every frame by its number.
class FieldSink : public ImageSink {
public:
    ~FieldSink() override { stop_on_destroy(); }
    std::string name() const override { return "FieldSink"; }
    void run() override {
        make_test_context_current();
        while (running.load()) {
            std::shared_ptr<OpticalFlowImage> frame = pop();
            if (!frame) break;
            post_test::Field field;
            if (frame->processed_vecs) field = post_test::download_field(frame->processed_vecs);
            const uint64_t number = frame->frame_number;
            frame.reset();
            std::lock_guard lock(mutex);
            fields[number] = std::move(field);
            ++frame_count;
            arrived.notify_all();
        }
    }
    // Waits until `count` frames have arrived.
    bool wait_for(uint64_t count) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, 60s, [&] { return frame_count >= count; });
    }
    std::map<uint64_t, post_test::Field> taken() {
        std::lock_guard lock(mutex);
        return fields;
    }
    uint64_t count() {
        std::lock_guard lock(mutex);
        return frame_count;
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::map<uint64_t, post_test::Field> fields;
    uint64_t frame_count = 0;
};

// Largest difference between two fields of the same size; NaN against a number counts as
// infinite.
double largest_difference(const post_test::Field& a, const post_test::Field& b) {
    double largest = 0.0;
    for (size_t i = 0; i < a.values.size(); ++i) {
        for (int c = 0; c < 2; ++c) {
            const float x = a.values[i][c];
            const float y = b.values[i][c];
            if (std::isnan(x) && std::isnan(y)) continue;
            largest = std::isnan(x) || std::isnan(y) ? std::numeric_limits<double>::infinity()
                                                     : std::max(largest, double(std::fabs(x - y)));
        }
    }
    return largest;
}

class LivePanels : public testing::Test {
protected:
    void SetUp() override {
        CUcontext context = make_test_context_current();
        CHECK_CUDA(cudaStreamCreate(&input_stream));
        CHECK_CUDA(cudaStreamCreate(&output_stream));
        manager = std::make_shared<PipelineManager>(context, input_stream, output_stream);
        manager->pre_settings->high_pass_enabled = false;
        manager->pre_settings->clahe_enabled = false;
        pre = std::make_unique<PreProcessGUI>(manager);
        post = std::make_unique<PostProcessGUI>(manager);
        harness = std::make_unique<PanelHarness>(
            [this] {
                if (ImGui::TreeNode(pre->name().c_str())) {
                    pre->draw();
                    ImGui::TreePop();
                }
                if (ImGui::TreeNode(post->name().c_str())) {
                    post->draw();
                    ImGui::TreePop();
                }
            },
            "Settings", ImVec2(480, 900));
        harness->frame();
        for (const WidgetPath& node : std::initializer_list<WidgetPath>{
                 {"Settings", "Pre Processing"},
                 {"Settings", "Pre Processing", "High Pass Filter"},
                 {"Settings", "Pre Processing", "CLAHE"},
                 {"Settings", "Post Processing"},
                 {"Settings", "Post Processing", "NVOFA Outlier Detector"},
                 {"Settings", "Post Processing", "Correlation Window"},
                 {"Settings", "Post Processing", "Universal Outlier Detector"},
                 {"Settings", "Post Processing", "Vector Mask"}}) {
            harness->click(node);
        }
    }
    void TearDown() override {
        manager->pipeline->stop(false);
        harness.reset();
        pre.reset();
        post.reset();
        manager.reset();
        cudaStreamDestroy(input_stream);
        cudaStreamDestroy(output_stream);
    }

    void start() {
        source = std::make_shared<GatedSource>();
        sink = std::make_shared<FieldSink>();
        manager->pipeline->source = source;
        manager->pipeline->sink = sink;
        manager->build_pipeline();
        manager->pipeline->run();
    }
    // Lets frames up to `count` through and waits until they have all arrived.
    void pass(uint64_t count) {
        source->allow(count);
        ASSERT_TRUE(sink->wait_for(count)) << "frames stopped at " << sink->count();
        harness->frame();
    }
    void stop() { manager->pipeline->stop(false); }

    static WidgetPath post_widget(const char* node, PathPart label) {
        return {"Settings", "Post Processing", node, std::move(label)};
    }
    static WidgetPath pre_widget(const char* node, PathPart label) {
        return {"Settings", "Pre Processing", node, std::move(label)};
    }

    cudaStream_t input_stream = nullptr;
    cudaStream_t output_stream = nullptr;
    std::shared_ptr<PipelineManager> manager;
    std::shared_ptr<GatedSource> source;
    std::shared_ptr<FieldSink> sink;
    std::unique_ptr<PreProcessGUI> pre;
    std::unique_ptr<PostProcessGUI> post;
    std::unique_ptr<PanelHarness> harness;
};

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

TEST_F(LivePanels, PanelsWriteWhileTheEnginesReadEveryFrame) {
    start();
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
    const char* sigmas[] = {"sigma=1.0px", "sigma=1.6px", "sigma=2.2px", "sigma=2.8px"};
    for (int i = 0; i < 4; ++i) {
        const Round& r = rounds[i % 2];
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
        if (k > 0) EXPECT_GT(field.width, 0u) << "frame " << k;
    }
}

}  // namespace

/*
 * Runs a PipelineManager's pipeline on rendered vortex images while the test's own thread clicks
 * in the processing panels. SetUp builds manager, panels and harness and opens the tree nodes;
 * start then attaches a new source and sink and sets them going. pass raises the source's limit
 * and blocks until the sink has counted that many frames, which is how a test knows which frames
 * went through before it moved a setting. Source and sink work on other threads than the test, so
 * each guards what it shares with its own mutex and condition variable.
 */
#pragma once

// A real pipeline on synthetic particle images with the processing panels drawn in a
// headless ImGui context: frames pass only as the test lets them (or at a set pace), and
// the processed field of every frame is kept by frame number.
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
#include "TreeNodes.h"
#include "gui/PostProcessGUI.h"
#include "gui/PreProcessGUI.h"
#include "synthetic/LambOseenVortex.h"
#include "synthetic/ParticleImageGenerator.h"

namespace live_panels {

using namespace std::chrono_literals;

constexpr unsigned side = 128;  // frames of the gated runs

// Renders frames of a vortex sequence, `width` pixels a side, each only once the test
// allows it, and at most one per `pace`.
class GatedSource : public ImageSource {
public:
    // The vortex scales with the frame: width 128 gives the point (64, 64) and 128 / 6 = 21.3 as
    // the next argument. Inside the initializers, width is the parameter, not the member.
    GatedSource(unsigned width, std::chrono::milliseconds pace)
        : pace(pace),
          width(width),
          generator(std::make_shared<synthetic::LambOseenVortex>(synthetic::Vec2{width / 2.0, width / 2.0}, width / 6.0, 2.5),
                    synthetic::ParticleParameters{}, width, width) {}
    // Has to happen here, not in the base class: its destructor runs only after mutex, changed and
    // generator, which run uses, are gone.
    ~GatedSource() override { stop_on_destroy(); }
    std::string name() const override { return "GatedSource"; }

    // The count is a total since the source was made, not an increment: allow(8) and later
    // allow(16) let frames 8 to 15 follow.
    void allow(uint64_t count) {
        std::lock_guard lock(mutex);
        allowed = count;
        changed.notify_all();
    }
    // If running was cleared before this call, taking the mutex keeps the wake-up from being lost:
    // the worker either has yet to test its condition or is already waiting.
    void wake_worker() override {
        std::lock_guard lock(mutex);
        changed.notify_all();
    }
    void run() override {
        for (uint64_t k = 0;; ++k) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return k < allowed || !running.load(); });
                // The first frame goes out at once. Later ones wait the full pace, as the
                // condition looks only at running: a call of allow does not shorten it, a stop
                // does.
                if (k > 0) changed.wait_for(lock, pace, [&] { return !running.load(); });
            }
            // Either wait may have ended because of a stop, so running is looked at again before a
            // frame is made.
            if (!running.load()) return;
            // The lock is released by now, so allow never has to wait for a render.
            auto frame = std::make_shared<OpticalFlowImage>();
            frame->frame_number = k;
            auto host = std::make_shared<MallocImageOwned>(ImageFormat(width, width, PixelFormat::U8));
            generator.render(k, host->data, host->format.pitch);
            frame->host_image = host;
            send(std::move(frame));
        }
    }

private:
    const std::chrono::milliseconds pace;
    const unsigned width;
    synthetic::ParticleImageGenerator generator;
    std::mutex mutex;
    std::condition_variable changed;
    // Starts at 0, so a new source holds back even frame 0 until allow is called. Guarded by
    // mutex.
    uint64_t allowed = 0;
};

// Keeps the processed field of every frame by its number.
class FieldSink : public ImageSink {
public:
    ~FieldSink() override { stop_on_destroy(); }
    std::string name() const override { return "FieldSink"; }
    void run() override {
        // The current CUDA context belongs to a thread, so the sink's thread needs its own call
        // before it downloads.
        make_test_context_current();
        while (running.load()) {
            std::shared_ptr<OpticalFlowImage> frame = pop();
            if (!frame) break;
            post_test::Field field;
            // A frame without processed vectors is still counted and stored, with a default Field.
            // The tests leave frame 0 out when they check the fields.
            if (frame->processed_vecs) field = post_test::download_field(frame->processed_vecs);
            const uint64_t number = frame->frame_number;
            // The frame is let go before a waiter is told of it, so the sink no longer holds it
            // when the test goes on; its number is read first for that reason.
            frame.reset();
            std::lock_guard lock(mutex);
            fields[number] = std::move(field);
            // Counts arrivals, whereas fields has one entry per number: a repeated number would
            // replace its entry and still be counted.
            ++frame_count;
            arrived.notify_all();
        }
    }
    // Waits until `count` frames have arrived.
    bool wait_for(uint64_t count) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, 60s, [&] { return frame_count >= count; });
    }
    // Returns a copy made under the lock, so the caller can walk through it while frames still
    // arrive.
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
inline double largest_difference(const post_test::Field& a, const post_test::Field& b) {
    // The loop runs over a's values, so b must have at least as many. Two NaNs count as equal: {1,
    // NaN} against {1.5, NaN} gives 0.5. Empty fields give 0.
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
        // With both filters off at the start, the first click on an Enable box switches its filter
        // on.
        manager->pre_settings->high_pass_enabled = false;
        manager->pre_settings->clahe_enabled = false;
        pre = std::make_unique<PreProcessGUI>(manager);
        post = std::make_unique<PostProcessGUI>(manager);
        harness = std::make_unique<PanelHarness>(
            [this] {
                // Without the tree nodes' indent every widget starts at the window's left
                // edge, where the harness looks first: much less searching under the sanitizer.
                ImGui::PushStyleVar(ImGuiStyleVar_IndentSpacing, 0.0f);
                draw_in_tree_nodes({pre.get(), post.get()});
                ImGui::PopStyleVar();
            },
            "Settings", ImVec2(480, 900));
        // The harness can only search a window that has been drawn, so one frame comes before the
        // first click.
        harness->frame();
        // Parents stand before their children, because a child node is drawn only while its parent
        // is open. Each is clicked once, since a second click would close it again.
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
    // The order matters: the pipeline stops first, the harness goes before the panels its draw
    // function uses, and the manager before the streams it was given.
    void TearDown() override {
        manager->pipeline->stop(false);
        harness.reset();
        pre.reset();
        post.reset();
        manager.reset();
        cudaStreamDestroy(input_stream);
        cudaStreamDestroy(output_stream);
    }

    // May be called again after stop: source and sink are new, so numbers and counts begin at 0,
    // while manager and panels stay. Nothing is rendered until allow or pass.
    void start(unsigned width = side, std::chrono::milliseconds pace = 0ms) {
        source = std::make_shared<GatedSource>(width, pace);
        sink = std::make_shared<FieldSink>();
        manager->pipeline->source = source;
        manager->pipeline->sink = sink;
        manager->build_pipeline();
        manager->pipeline->run();
    }
    // Lets frames up to `count` through and waits until they have all arrived.
    void pass(uint64_t count) {
        // The count is a total for the run, so pass(8) followed by pass(16) lets eight more
        // through.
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

}  // namespace live_panels

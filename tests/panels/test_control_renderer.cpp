// "Start" with the window's renderer as the sink: the optical-flow engine's buffers that the
// renderer still holds go back before the chain is rebuilt.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "FileImageSource.h"
#include "GLRenderer.h"
#include "ImageFolder.h"
#include "ManagerRig.h"
#include "PanelHarness.h"
#include "RenderTestSupport.h"
#include "SampleFolder.h"
#include "ZenityStandIn.h"
#include "gui/ControlGUI.h"

namespace {

// Starts once, waits until the renderer holds a frame with flow, stops, and starts again. The
// second start is the one under test: the frame must lose the engine's buffers while the rest of
// it stays.
TEST(ControlPanelWithRenderer, StartReleasesTheEngineBuffersTheRendererHolds) {
    // Declared first and so destroyed last: the renderer needs the window's OpenGL context for as
    // long as it lives.
    render_test::GLWindow window(64, 64);
    ManagerRig rig;
    ZenityStandIn zenity;
    SampleFolder folder(4, 64, 48, {1.0, 0.5});
    auto renderer = std::make_shared<GLRenderer>();
    rig.manager->pipeline->sink = renderer;
    auto source = std::make_shared<FileImageSource>(list_image_files(folder.path().string()));
    // Looping keeps new frames coming until one with flow has been taken.
    source->loop = true;
    rig.manager->pipeline->source = source;
    ControlGUI control(rig.manager);
    PanelHarness harness([&] { control.draw(); }, "Control");
    harness.frame();

    harness.click("Start");
    ASSERT_TRUE(rig.manager->pipeline->running) << testing::PrintToString(zenity.messages());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for both buffers, because the checks after the second start would prove nothing for
    // one that was empty before.
    auto shows_flow = [&] {
        return renderer->current_frame && renderer->current_frame->flow_input && renderer->current_frame->raw_vecs;
    };
    while (!shows_flow() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        renderer->take_newest_frame();
    }
    harness.click("Stop");
    // A second reference to the same image, not a copy of its contents. It keeps the image alive
    // if the renderer lets go of it, so its fields can still be read after the restart.
    const std::shared_ptr<OpticalFlowImage> held = renderer->current_frame;
    ASSERT_TRUE(held && held->flow_input && held->raw_vecs) << "the renderer never showed a frame with flow";

    harness.click("Start");
    EXPECT_TRUE(rig.manager->pipeline->running) << testing::PrintToString(zenity.messages());
    EXPECT_FALSE(held->flow_input);
    EXPECT_FALSE(held->raw_vecs);
    EXPECT_TRUE(held->processed_vecs) << "only the engine's buffers are given back";
    harness.click("Stop");
    // Drops the pipeline's reference, so that the renderer does not live on through the rig once
    // the local pointer is gone.
    rig.manager->pipeline->sink.reset();
}

}  // namespace

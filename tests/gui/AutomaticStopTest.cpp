// The frame loop stops a pipeline whose folder source has delivered its last file.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>

#include "CaptureLog.h"
#include "FileImageSource.h"
#include "GuiHarness.h"
#include "ImageFolder.h"
#include "SampleFolder.h"

namespace {

std::shared_ptr<FileImageSource> folder_source(const SampleFolder& folder, bool loop) {
    auto source = std::make_shared<FileImageSource>(list_image_files(folder.path().string()));
    source->loop = loop;
    return source;
}

// Draws frames until the pipeline has stopped or the time is up.
bool runs_until_stopped(GuiHarness& gui, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (gui.pipeline().running && std::chrono::steady_clock::now() < end) {
        gui.frames(1);
    }
    return !gui.pipeline().running;
}

}  // namespace

TEST(AutomaticStop, AFolderSourceStopsThePipelineAfterItsLastFrame) {
    const unsigned frames = 6;
    SampleFolder folder(frames, 128, 128, {1.5f, -0.5f});
    GuiHarness gui;
    gui.settings().show_time = true;
    auto source = folder_source(folder, false);
    gui.pipeline().source = source;
    gui.manager->build_pipeline();
    gui.pipeline().run();
    ASSERT_TRUE(runs_until_stopped(gui, std::chrono::seconds(60)));
    EXPECT_EQ(source->input_error(), "");
    // Drained: the chain worked through to the last file, which is on screen.
    gui.frames(2);
    EXPECT_EQ(gui.window->display_window->readout, "Frame " + std::to_string(frames - 1));
    gui.screenshot("stopped_after_last_frame");
}

TEST(AutomaticStop, ALoopingSourceKeepsRunning) {
    SampleFolder folder(3, 64, 64, {1.0f, 0.0f});
    GuiHarness gui;
    auto source = folder_source(folder, true);
    gui.pipeline().source = source;
    gui.manager->build_pipeline();
    gui.pipeline().run();
    // Well past three files.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (source->monitor.count() < 9 && std::chrono::steady_clock::now() < end) {
        gui.frames(1);
    }
    EXPECT_GE(source->monitor.count(), 9u);
    EXPECT_TRUE(gui.pipeline().running);
}

TEST(AutomaticStop, AFileTheSourceCannotPlayStopsThePipelineAndIsReported) {
    SampleFolder folder(6, 96, 96, {1.0f, 0.5f});
    auto files = list_image_files(folder.path().string());
    // The fourth file is text under an image name.
    std::ofstream(files[3], std::ios::trunc) << "not an image";
    GuiHarness gui;
    gui.settings().show_time = true;
    auto source = folder_source(folder, false);
    gui.pipeline().source = source;
    gui.manager->build_pipeline();
    CaptureLog log;
    gui.pipeline().run();
    ASSERT_TRUE(runs_until_stopped(gui, std::chrono::seconds(60)));
    const std::string error = source->input_error();
    EXPECT_NE(error.find(files[3]), std::string::npos) << error;
    EXPECT_NE(log.text().find(error), std::string::npos);
    // The three frames before it went through the chain; the last of them is on screen.
    gui.frames(2);
    EXPECT_EQ(gui.window->display_window->readout, "Frame 2");
}

// The panels in the real window under the test run's X server: a vortex sequence chosen in
// "Image Source" and started in "Control" runs through the chain onto the display, and the
// window stops it by itself after the last image.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "GuiHarness.h"
#include "PanelHarness.h"
#include "ZenityStandIn.h"
#include "gui/DisplayWindow.h"
#include "gui/SourceChooserGUI.h"

extern char** environ;

namespace {

// Writes frames images of a Lamb-Oseen vortex into folder with the project's generator.
void write_vortex(const std::filesystem::path& folder, unsigned frames) {
    std::vector<std::string> arguments{MORVALEN_SYNTH, "--flow", "vortex", "--width", "384", "--height", "384",
                                       "--frames", std::to_string(frames), "--peak-displacement", "4",
                                       "--truth-grid", "0", "--out", folder.string()};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The user's hand on the real window: finds widgets by moving the mouse, clicks them.
class WindowHand {
public:
    explicit WindowHand(GuiHarness& gui) : gui(gui) {}

    std::optional<ImVec2> find(const WidgetPath& path) {
        const ImGuiID id = widget_id(path);
        return scan_for_widget(id, std::get<std::string>(path.parts.front().value), [this](ImVec2 at) {
            gui.mouse(at.x, at.y, false);
            return GImGui->HoveredId;
        });
    }
    void click(const WidgetPath& path) {
        const std::optional<ImVec2> at = find(path);
        ASSERT_TRUE(at) << "not found: " << path.text();
        gui.mouse(at->x, at->y, false);
        gui.mouse(at->x, at->y, true);
        gui.mouse(at->x, at->y, false, 2);
        gui.mouse(-100.0f, -100.0f, false);
    }

private:
    GuiHarness& gui;
};

TEST(WindowPanels, AFolderChosenAndStartedThroughThePanelsRunsAndStopsByItself) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("morvalen-window-panels-" + std::to_string(getpid()));
    const unsigned frames = 16;
    write_vortex(folder, frames);
    ZenityStandIn zenity;
    zenity.answer(folder.string() + "/");
    GuiHarness gui;
    DisplaySettings& display = gui.settings();
    display.scalar_field = 3;  // vorticity
    display.show_vectors = true;
    display.vector_downsample = 2;
    display.vector_scale = 4.0f;
    display.show_color_scale = true;
    display.show_axes = true;
    display.show_time = true;
    display.display_range[0] = -0.25f;
    display.display_range[1] = 0.25f;
    gui.frames(3);
    WindowHand hand(gui);

    hand.click({"Image Source", "Open File Source"});
    hand.click({"Choose File Source", "Select directory"});
    for (int i = 0; i < 200 && gui.window->source_chooser->folder_dialog; ++i) {
        gui.frames(1);
    }
    ASSERT_EQ(gui.window->source_chooser->files.size(), frames);
    hand.click({"Choose File Source", "OK"});
    ASSERT_TRUE(gui.pipeline().source);

    hand.click({"Control", "Start"});
    ASSERT_TRUE(gui.pipeline().running) << testing::PrintToString(zenity.messages());

    // The frame loop stops the finished folder by itself (draining it), and "Start" is back.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (gui.pipeline().running && std::chrono::steady_clock::now() < deadline) {
        gui.frames(1);
    }
    EXPECT_FALSE(gui.pipeline().running) << "the window did not stop the finished folder";
    gui.frames(2);
    EXPECT_EQ(gui.window->display_window->readout, "Frame " + std::to_string(frames - 1));
    EXPECT_TRUE(hand.find({"Control", "Start"}));
    gui.screenshot("window-panels-vortex");
    EXPECT_TRUE(zenity.messages().empty()) << testing::PrintToString(zenity.messages());
    std::filesystem::remove_all(folder);
}

}  // namespace

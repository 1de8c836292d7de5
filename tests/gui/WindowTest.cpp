// The main window: context, title and icon, the tiled layout, the clear colour, the font
// scale and the OpenGL debug messages.
#include <glad/gl.h>
#define GLFW_INCLUDE_NONE
#include <FreeImage.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "CaptureLog.h"
#include "GuiHarness.h"
#include "Resources.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

// GLFW's X11 native access (glfw3native.h wants the XRandR headers, which are not needed).
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace {

std::vector<unsigned long> window_property(GLFWwindow* window, const char* name, Atom type, std::string* text) {
    Display* display = glfwGetX11Display();
    const Window x_window = glfwGetX11Window(window);
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, x_window, XInternAtom(display, name, False), 0, 1 << 24, False, type, &actual,
                       &format, &count, &after, &data);
    std::vector<unsigned long> values;
    if (data != nullptr) {
        if (text != nullptr && format == 8) {
            *text = std::string(reinterpret_cast<char*>(data), count);
        } else if (format == 32) {
            // Xlib hands 32-bit items over as longs.
            const auto* items = reinterpret_cast<unsigned long*>(data);
            values.assign(items, items + count);
        }
        XFree(data);
    }
    return values;
}

struct Expected {
    const char* title;
    float x, y, w, h;
};

void expect_layout(GuiHarness& gui, const std::vector<Expected>& places) {
    for (const Expected& place : places) {
        SCOPED_TRACE(place.title);
        gui.window->select_tab(place.title);
        gui.frames(2);
        ImGuiWindow* window = ImGui::FindWindowByName(place.title);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->WasActive);
        EXPECT_FLOAT_EQ(window->Pos.x, place.x);
        EXPECT_FLOAT_EQ(window->Pos.y, place.y);
        EXPECT_FLOAT_EQ(window->Size.x, place.w);
        EXPECT_FLOAT_EQ(window->Size.y, place.h);
    }
}

// Where the tab of that title lies in the tab bar drawn by `window`.
ImVec2 tab_centre(ImGuiWindow* window, const char* title) {
    ImGuiTabBar* bar = ImGui::GetCurrentContext()->TabBars.GetByKey(window->GetID("##tabs"));
    if (bar == nullptr) {
        ADD_FAILURE() << "no tab bar in " << window->Name;
        return {};
    }
    for (const ImGuiTabItem& tab : bar->Tabs) {
        if (std::string(bar->GetTabName(&tab)) == title) {
            return ImVec2(bar->BarRect.Min.x + tab.Offset + tab.Width / 2.0f, bar->BarRect.GetCenter().y);
        }
    }
    ADD_FAILURE() << "no tab " << title;
    return {};
}

}  // namespace

TEST(MainWindow, OpensWithItsTitleIconAndACoreContextOfAtLeast45) {
    CaptureLog log;
    GuiHarness gui;
    gui.frames(2);
    const std::string text = log.text();

    EXPECT_EQ(gui.window->gl_major, 4);
    EXPECT_GE(gui.window->gl_minor, 5);
    // Where the driver refuses 4.6 the window says so once and goes on with 4.5.
    const std::string fallback = "OpenGL 4.6 is not available; using an OpenGL 4.5 core context";
    const size_t first = text.find(fallback);
    if (gui.window->gl_minor == 5) {
        EXPECT_NE(first, std::string::npos) << text;
        EXPECT_EQ(text.find(fallback, first + 1), std::string::npos);
    } else {
        EXPECT_EQ(first, std::string::npos);
    }
    EXPECT_NE(text.find("OpenGL Renderer: "), std::string::npos);
    GLint flags = 0;
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    EXPECT_TRUE(flags & GL_CONTEXT_FLAG_DEBUG_BIT);

    std::string title;
    window_property(gui.window->window, "_NET_WM_NAME", AnyPropertyType, &title);
    EXPECT_EQ(title, "Morvalen");

    // _NET_WM_ICON: width, height, then one ARGB value per pixel, from the icon file.
    const std::vector<unsigned long> icon = window_property(gui.window->window, "_NET_WM_ICON", XA_CARDINAL, nullptr);
    GLFWimage file = load_window_icon();
    ASSERT_EQ(icon.size(), 2 + size_t(file.width) * size_t(file.height));
    EXPECT_EQ(icon[0], unsigned(file.width));
    EXPECT_EQ(icon[1], unsigned(file.height));
    const size_t middle = size_t(file.height / 2) * size_t(file.width) + size_t(file.width / 2);
    const unsigned char* rgba = file.pixels + 4 * middle;
    const unsigned long argb = (unsigned long)rgba[3] << 24 | (unsigned long)rgba[0] << 16 |
                               (unsigned long)rgba[1] << 8 | rgba[2];
    EXPECT_EQ(icon[2 + middle] & 0xffffffffUL, argb);
    std::free(file.pixels);

    // ImGui keeps its settings in the configuration folder.
    EXPECT_EQ(gui.window->ini_path, (gui.home / ".Morvalen" / "imgui.ini").string());
    EXPECT_STREQ(ImGui::GetIO().IniFilename, gui.window->ini_path.c_str());
    EXPECT_TRUE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard);
}

TEST(MainWindow, TilesTheEightWindowsAndFollowsResizes) {
    GuiHarness gui;
    gui.frames(2);
    gui.screenshot("layout_1200x800");
    // Left column 240 px: 0.3 and 0.7 of its upper 400 px, then the lower 400; right 960 px.
    expect_layout(gui, {{"Control", 0, 0, 240, 120},
                        {"Display Options", 0, 120, 240, 280},
                        {"Stats", 0, 120, 240, 280},
                        {"About", 0, 120, 240, 280},
                        {"Image Source", 0, 400, 240, 400},
                        {"Settings", 0, 400, 240, 400},
                        {"Saving", 0, 400, 240, 400},
                        {"Display", 240, 0, 960, 800}});
    gui.window->select_tab("Settings");
    gui.frames(2);
    gui.screenshot("settings_tab");
    gui.resize(1600, 900);
    gui.screenshot("layout_1600x900");
    expect_layout(gui, {{"Control", 0, 0, 320, 135},
                        {"Display Options", 0, 135, 320, 315},
                        {"Stats", 0, 135, 320, 315},
                        {"About", 0, 135, 320, 315},
                        {"Image Source", 0, 450, 320, 450},
                        {"Settings", 0, 450, 320, 450},
                        {"Saving", 0, 450, 320, 450},
                        {"Display", 320, 0, 1280, 900}});
}

TEST(MainWindow, TabsSwitchByClickAndWindowsCannotBeDraggedAway) {
    GuiHarness gui;
    gui.frames(2);
    // A click on the "Stats" tab of the middle-left place.
    ImGuiWindow* options = ImGui::FindWindowByName("Display Options");
    ASSERT_NE(options, nullptr);
    const ImVec2 centre = tab_centre(options, "Stats");
    gui.mouse(centre.x, centre.y, false, 2);
    gui.mouse(centre.x, centre.y, true, 2);
    gui.mouse(centre.x, centre.y, false, 3);
    ImGuiWindow* stats = ImGui::FindWindowByName("Stats");
    ASSERT_NE(stats, nullptr);
    EXPECT_TRUE(stats->WasActive);
    EXPECT_FALSE(options->WasActive);
    gui.screenshot("stats_tab");

    // Dragging the "Control" title bar leaves the window where it is.
    gui.mouse(60, 10, false, 2);
    gui.mouse(60, 10, true, 2);
    for (int step = 1; step <= 10; ++step) {
        gui.mouse(60.0f + 40.0f * step, 10.0f + 30.0f * step, true);
    }
    gui.mouse(460, 310, false, 2);
    ImGuiWindow* control = ImGui::FindWindowByName("Control");
    EXPECT_FLOAT_EQ(control->Pos.x, 0.0f);
    EXPECT_FLOAT_EQ(control->Pos.y, 0.0f);
    EXPECT_FLOAT_EQ(control->Size.x, 240.0f);
}

TEST(MainWindow, DarkThemeClearsToBlackAndLightToWhite) {
    GuiHarness gui;
    gui.frames(2);
    // No frame yet: the display area shows the clear colour.
    const std::array<uint8_t, 3> black{0, 0, 0};
    const std::array<uint8_t, 3> white{255, 255, 255};
    EXPECT_EQ(gui.pixel(700, 500), black);
    gui.screenshot("theme_dark");
    gui.settings().theme = 1;
    EXPECT_EQ(gui.pixel(700, 500), white);
    EXPECT_EQ(gui.pixel(1190, 790), white);
    gui.screenshot("theme_light");
}

TEST(MainWindow, FontScaleIsTheContentScaleTimesAValidVariable) {
    struct Case {
        const char* text;
        float expected;
        bool logged;
    };
    const Case cases[] = {
        {nullptr, 2.0f, false}, {"1.5", 3.0f, false}, {"0.5", 1.0f, false}, {"8", 16.0f, false},
        {"abc", 2.0f, true},    {"", 2.0f, true},     {"1.5x", 2.0f, true}, {"0", 2.0f, true},
        {"-2", 2.0f, true},     {"1e40", 2.0f, true}, {"nan", 2.0f, true}, {"inf", 2.0f, true},
        {"9", 2.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(unset)");
        CaptureLog log;
        EXPECT_FLOAT_EQ(GUIWindow::font_scale(2.0f, c.text), c.expected);
        const std::string text = log.text();
        EXPECT_EQ(text.find("MORVALEN_FONT_SCALE") != std::string::npos, c.logged) << text;
    }
}

TEST(MainWindow, ABadFontScaleVariableStillOpensTheWindow) {
    setenv("MORVALEN_FONT_SCALE", "large", 1);
    CaptureLog log;
    {
        GuiHarness gui;
        gui.frames(2);
        float content_scale = 0.0f;
        glfwGetWindowContentScale(gui.window->window, &content_scale, nullptr);
        EXPECT_FLOAT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FontSize, 18.0f * content_scale);
    }
    unsetenv("MORVALEN_FONT_SCALE");
    EXPECT_NE(log.text().find("MORVALEN_FONT_SCALE \"large\""), std::string::npos);
}

TEST(MainWindow, DebugMessagesWriteFiveLinesExceptForTheIgnoredIds) {
    struct Case {
        unsigned id, source, type, severity;
        std::string lines;
    };
    const Case cases[] = {
        {131185, GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_OTHER, GL_DEBUG_SEVERITY_NOTIFICATION, ""},
        {131169, GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_OTHER, GL_DEBUG_SEVERITY_LOW, ""},
        {131204, GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_OTHER, GL_DEBUG_SEVERITY_LOW, ""},
        {131218, GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_OTHER, GL_DEBUG_SEVERITY_LOW, ""},
        {7, GL_DEBUG_SOURCE_SHADER_COMPILER, GL_DEBUG_TYPE_ERROR, GL_DEBUG_SEVERITY_HIGH,
         "---------------\nDebug message (7): broken\nSource: Shader Compiler\nType: Error\nSeverity: high\n"},
        {8, GL_DEBUG_SOURCE_WINDOW_SYSTEM, GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR, GL_DEBUG_SEVERITY_MEDIUM,
         "---------------\nDebug message (8): broken\nSource: Window System\nType: Deprecated Behaviour\n"
         "Severity: medium\n"},
        {9, 0x1234, GL_DEBUG_TYPE_POP_GROUP, 0x4321,
         "---------------\nDebug message (9): broken\nSource: Unknown\nType: Pop Group\nSeverity: unknown\n"},
        {10, GL_DEBUG_SOURCE_THIRD_PARTY, 0x5555, GL_DEBUG_SEVERITY_NOTIFICATION,
         "---------------\nDebug message (10): broken\nSource: Third Party\nType: Default\n"
         "Severity: notification\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        CaptureLog log;
        gl_debug_message_callback(c.source, c.type, c.id, c.severity, 6, "broken", nullptr);
        EXPECT_EQ(log.text(), c.lines);
    }
}

TEST(MainWindow, RedrawsArePacedToTheRefreshRateAndAnIdleWindowRests) {
    GuiHarness gui;
    gui.frames(3);
    // Every pass draws here, but never sooner than one refresh after the last one, also where
    // buffer swaps do not wait (as under Xvfb).
    auto start = std::chrono::steady_clock::now();
    gui.frames(31);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30 * gui.window->frame_interval * 99 / 100);

    // Without input, window events or new pictures the loop passes but does not draw, apart
    // from four times a second.
    gui.window->redraw_every_frame = false;
    gui.frames(10);
    const uint64_t drawn = gui.window->frames_drawn;
    const uint64_t events = GUIWindow::window_events();
    start = std::chrono::steady_clock::now();
    gui.frames(60);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Other windows on the same X server (tests running beside this one) may cause events:
    // each one is allowed its redraw and the frames to settle, as is one that came just
    // before the count was taken.
    const double allowed = seconds * 4.0 + 2.0 + 5.0 * double(GUIWindow::window_events() - events + 1);
    EXPECT_LE(double(gui.window->frames_drawn - drawn), allowed) << "in " << seconds << " s";
    EXPECT_GE(gui.window->frames_drawn - drawn, 1u);
}

TEST(MainWindowDeathTest, AnyGlfwErrorOutsideTheContextSearchEndsTheProcess) {
    // The refusals of a version or a framebuffer format are expected only while the window
    // looks for its context; anywhere else they end the process like every other error.
    const std::pair<int, const char*> errors[] = {
        {GLFW_PLATFORM_ERROR, "X11: lost"}, {GLFW_VERSION_UNAVAILABLE, "no 4.6"}, {GLFW_FORMAT_UNAVAILABLE, "no MSAA"}};
    for (const auto& [code, text] : errors) {
        EXPECT_EXIT(glfw_error_callback(code, text), testing::ExitedWithCode(1),
                    "glfw error " + std::to_string(code) + ": " + text);
    }
}

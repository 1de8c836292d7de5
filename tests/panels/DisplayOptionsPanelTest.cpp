// The display options panel on a real renderer (OpenGL under the virtual X server): which
// widgets each scalar field shows, the range shown in units and stored in pixels per frame,
// the zoom reset, the theme and the slow motion pace.
#include <glad/gl.h>
// glad first: it must see no other GL header.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "ComboItem.h"
#include "GLRenderer.h"
#include "PanelHarness.h"
#include "TestContext.h"
#include "gui/DisplayOptionsGUI.h"
#include "gui/DisplayWindow.h"

namespace {

// The panel is drawn in a hidden OpenGL window and operated through a harness that clicks, types
// and looks up widgets by path. The shared state is the renderer's DisplaySettings: tests either
// write it directly and look at what the panel shows, or work the widgets and look at what was
// stored. Setup runs from window to GL functions to renderer to panel to harness, each step
// needing the one before, and teardown goes the other way.
class DisplayOptionsPanel : public testing::Test {
protected:
    void SetUp() override {
        make_test_context_current();
        // A failed assertion in SetUp skips the test body, but TearDown still runs, so it has to
        // cope with members that were never set.
        ASSERT_TRUE(glfwInit()) << "no display for the OpenGL context";
        // Window hints affect windows created later, so they all come before glfwCreateWindow.
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        window = glfwCreateWindow(64, 64, "display options", nullptr, nullptr);
        ASSERT_NE(window, nullptr) << "no OpenGL 4.5 context";
        glfwMakeContextCurrent(window);
        // Loading the GL functions needs a current context, and the renderer built next needs the
        // loaded functions.
        ASSERT_NE(gladLoadGL(glfwGetProcAddress), 0);
        renderer = std::make_shared<GLRenderer>();
        panel = std::make_unique<DisplayOptionsGUI>(renderer);
        // The harness calls the panel back through this lambda, so the panel must outlive it. The
        // title is the same one that starts the widget paths below.
        harness = std::make_unique<PanelHarness>([this] { panel->draw(); }, "Display Options");
        // Draws once so that the widgets exist before a test looks for them.
        harness->frame();
    }
    void TearDown() override {
        // The harness goes first because its callback uses the panel, and the renderer goes before
        // the window because its GL objects need a living context. Resetting an empty pointer does
        // nothing, which covers a SetUp that stopped early.
        harness.reset();
        panel.reset();
        renderer.reset();
        if (window != nullptr) glfwDestroyWindow(window);
        glfwTerminate();
    }

    // Returns a reference to the live settings, so a write here reaches the panel without copying
    // anything back.
    DisplaySettings& settings() { return renderer->display_settings; }
    WidgetPath in(const char* node, PathPart label) { return {"Display Options", node, std::move(label)}; }
    // One end of the two-float range field.
    WidgetPath range_end(const std::string& label, int end) {
        // ImGui nests the parts of a multi-value field under the field's label and then their
        // index: 0 is the lower end, 1 the upper. The label includes the unit, so the path changes
        // with the units.
        return {"Display Options", "Scalar Field", label, end, ""};
    }

    GLFWwindow* window = nullptr;
    std::shared_ptr<GLRenderer> renderer;
    std::unique_ptr<DisplayOptionsGUI> panel;
    std::unique_ptr<PanelHarness> harness;
};

TEST_F(DisplayOptionsPanel, ScalarFieldShowsRangeColourScaleAndMapOnlyForFieldsWithARange) {
    harness->click("Scalar Field");
    struct Case {
        int field;
        bool ranged;
    };
    // Fields 0 to 2 have no range to edit, while 3 to 6 do, and the three range widgets must come
    // and go together.
    for (const Case c : {Case{0, false}, Case{1, false}, Case{2, false}, Case{3, true}, Case{4, true}, Case{5, true},
                         Case{6, true}}) {
        SCOPED_TRACE("scalar field " + std::to_string(c.field));
        settings().scalar_field = c.field;
        harness->frame();
        EXPECT_TRUE(harness->exists(in("Scalar Field", "##Option")));
        // Field 3 is vorticity, a velocity gradient, so the pixels cancel and 1/frame is left.
        const std::string label = c.field == 3 ? "Range [1/frame]" : "Range [px/frame]";
        EXPECT_EQ(harness->exists(range_end(label, 0)), c.ranged);
        EXPECT_EQ(harness->exists(in("Scalar Field", "Color Scale")), c.ranged);
        EXPECT_EQ(harness->exists(in("Scalar Field", "Color Map")), c.ranged);
    }
    // The combo sets the field as the user picks it.
    choose_combo_item(*harness, in("Scalar Field", "##Option"), 6, "Velocity Magnitude");
    EXPECT_EQ(settings().scalar_field, 6);
    harness->click(in("Scalar Field", "Color Scale"));
    EXPECT_TRUE(settings().show_color_scale);
    choose_combo_item(*harness, in("Scalar Field", "Color Map"), 1, "Sequential");
    EXPECT_EQ(settings().color_map, 1);
    // The remaining sections are opened so that a screenshot shows the whole panel.
    harness->click("Vector Field");
    harness->click("Units");
    harness->click("Slow-Mo");
    harness->screenshot_if_asked("display_options");
}

TEST_F(DisplayOptionsPanel, RangeIsShownInTheChosenUnitsAndStoredInPixelsPerFrame) {
    settings().units_enabled = true;
    settings().pixels_per_meter = 1000.0f;
    settings().fps = 100.0f;
    settings().scalar_field = 4;  // U
    harness->click("Scalar Field");
    const std::string label = "Range [m/s]";
    ASSERT_TRUE(harness->exists(range_end(label, 0))) << harness->text();
    // One pixel per frame is 100 / 1000 = 0.1 m/s here, so the stored range of -2.5 to 2.5 appears
    // as -0.250 to 0.250.
    EXPECT_TRUE(harness->shows("-0.250")) << harness->text();
    EXPECT_TRUE(harness->shows("0.250"));
    EXPECT_FLOAT_EQ(settings().display_range[0], -2.5f);

    harness->type_into(range_end(label, 1), "0.5");
    // The typed value is converted back before it is stored: 0.5 / 0.1 = 5 pixels per frame. The
    // next check makes sure that editing one end leaves the other alone.
    EXPECT_FLOAT_EQ(settings().display_range[1], 5.0f);
    EXPECT_FLOAT_EQ(settings().display_range[0], -2.5f);
    harness->frame();
    EXPECT_TRUE(harness->shows("0.500"));

    // Vorticity with units: per second, 100 times the per-frame range.
    settings().scalar_field = 3;
    harness->frame();
    EXPECT_TRUE(harness->exists(range_end("Range [1/sec]", 0)));
    // The lower end still holds -2.5, and -2.5 * 100 = -250. Pixels per metre play no part, as
    // vorticity has no length in it.
    EXPECT_TRUE(harness->shows("-250.000")) << harness->text();

    // Nondimensional: the label carries no unit.
    settings().nondimensional = true;
    harness->frame();
    // The unit switch is still on, so the nondimensional setting takes precedence in the label.
    EXPECT_TRUE(harness->exists(range_end("Range", 0)));
}

TEST_F(DisplayOptionsPanel, UnitFieldsAtZeroLeaveTheStoredRangeFinite) {
    harness->click("Scalar Field");
    struct Case {
        const char* what;
        int field;
        bool nondimensional;
        // A pointer to member lets each case name the setting to zero, so one loop can serve them
        // all.
        float DisplaySettings::*zeroed;
    };
    const Case cases[] = {
        {"U, fps 0", 4, false, &DisplaySettings::fps},
        {"U, pixels/m 0", 4, false, &DisplaySettings::pixels_per_meter},
        {"vorticity, fps 0", 3, false, &DisplaySettings::fps},
        {"vorticity, reference velocity 0", 3, true, &DisplaySettings::reference_velocity},
        {"V, reference velocity 0", 5, true, &DisplaySettings::reference_velocity},
        {"magnitude, reference length 0", 6, true, &DisplaySettings::reference_length},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DisplaySettings& s = settings();
        // Everything a case may have changed is set again on each pass, since the previous one
        // zeroed a setting and may have stored a new range. The zeroing has to come after these
        // lines or they would undo it.
        s.units_enabled = true;
        s.nondimensional = c.nondimensional;
        s.pixels_per_meter = 1000.0f;
        s.fps = 100.0f;
        s.reference_length = s.reference_velocity = 1.0f;
        s.display_range[0] = -2.5f;
        s.display_range[1] = 2.5f;
        s.scalar_field = c.field;
        s.*c.zeroed = 0.0f;
        harness->frame();
        const std::string label = c.nondimensional ? std::string("Range")
                                                   : "Range [" + DisplayWindow::range_unit(s, c.field) + "]";
        const float factor = DisplayWindow::range_scale(s, c.field);
        ASSERT_TRUE(harness->exists(range_end(label, 1))) << harness->text();
        // A factor of zero cannot be divided out again, and an infinite or NaN one gives nothing
        // to show, so in those cases the field should be disabled with a message.
        const bool convertible = std::isfinite(factor) && factor != 0.0f;
        EXPECT_EQ(harness->is_disabled(range_end(label, 1)), !convertible);
        EXPECT_EQ(harness->shows("These units give no scale"), !convertible);
        // Typing is tried on a disabled field too, to prove that it leaves the stored range
        // untouched.
        harness->type_into(range_end(label, 1), "1");
        EXPECT_TRUE(std::isfinite(s.display_range[0]) && std::isfinite(s.display_range[1]))
            << s.display_range[0] << " " << s.display_range[1];
        // With a usable factor the typed 1 is stored as 1 / factor, for example 10 for a factor of
        // 0.1. Otherwise the upper end keeps the 2.5 set at the start of the pass.
        EXPECT_FLOAT_EQ(s.display_range[1], convertible ? 1.0f / factor : 2.5f);
    }
    // Downsampling takes 0 as typed; the renderer draws it as 1.
    harness->click("Vector Field");
    harness->type_into(in("Vector Field", "Downsampling"), "0");
    EXPECT_EQ(settings().vector_downsample, 0u);
}

TEST_F(DisplayOptionsPanel, UnitFieldsAreGreyedWhileTheirSwitchesAreOff) {
    harness->click("Units");
    EXPECT_TRUE(harness->is_disabled(in("Units", "pixels/m")));
    EXPECT_TRUE(harness->is_disabled(in("Units", "Nondimensional")));
    harness->click(in("Units", "Enable"));
    EXPECT_FALSE(harness->is_disabled(in("Units", "FPS")));
    // Two switches are nested: Enable frees FPS, but the reference length stays grey until
    // Nondimensional is on as well.
    EXPECT_TRUE(harness->is_disabled(in("Units", "Length (m)")));
    harness->click(in("Units", "Nondimensional"));
    EXPECT_FALSE(harness->is_disabled(in("Units", "Velocity (m/s)")));
    harness->type_into(in("Units", "Length (m)"), "0.25");
    // Reference values are stored as typed, without the conversion that the range goes through.
    EXPECT_FLOAT_EQ(settings().reference_length, 0.25f);
}

TEST_F(DisplayOptionsPanel, ResetZoomIsGreyedAtTheIdentityView) {
    EXPECT_TRUE(harness->is_disabled("Reset Zoom"));
    struct View {
        float zoom, pan_x, pan_y;
    };
    // Each view moves just one of zoom, horizontal pan and vertical pan away from identity, so a
    // button that ignored one of them would be caught.
    for (const View v : {View{2.0f, 0.0f, 0.0f}, View{1.0f, 0.1f, 0.0f}, View{1.0f, 0.0f, -0.3f}}) {
        settings().zoom = v.zoom;
        settings().pan_x = v.pan_x;
        settings().pan_y = v.pan_y;
        EXPECT_FALSE(harness->is_disabled("Reset Zoom"));
        harness->click("Reset Zoom");
        // Exact comparison is intended: the reset must restore the identity values themselves, not
        // come close to them.
        EXPECT_EQ(settings().zoom, 1.0f);
        EXPECT_EQ(settings().pan_x, 0.0f);
        EXPECT_EQ(settings().pan_y, 0.0f);
        EXPECT_TRUE(harness->is_disabled("Reset Zoom"));
    }
}

TEST_F(DisplayOptionsPanel, ThemeSwitchesImGuiColoursAtOnce) {
    // Passing a style of its own to the ImGui colour function fills that copy and leaves the
    // current style alone, which gives reference colours to compare with.
    ImGuiStyle light;
    ImGui::StyleColorsLight(&light);
    ImGuiStyle dark;
    ImGui::StyleColorsDark(&dark);
    // Reads the current style at each call, so the same lambda serves before and after a switch.
    auto background = [] { return ImGui::GetStyle().Colors[ImGuiCol_WindowBg]; };

    choose_combo_item(*harness, "Theme", 1, "Light");
    EXPECT_EQ(settings().theme, 1);
    EXPECT_EQ(background().x, light.Colors[ImGuiCol_WindowBg].x);
    EXPECT_EQ(background().w, light.Colors[ImGuiCol_WindowBg].w);
    // The text colour is checked as well as the background, to show that more of the palette
    // changed than one entry.
    EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_Text].x, light.Colors[ImGuiCol_Text].x);
    harness->click("Scalar Field");
    harness->screenshot_if_asked("display_options_light");

    // Switching back shows that the theme is applied in both directions and not just away from the
    // starting one.
    choose_combo_item(*harness, "Theme", 0, "Dark");
    EXPECT_EQ(settings().theme, 0);
    EXPECT_EQ(background().x, dark.Colors[ImGuiCol_WindowBg].x);
}

TEST_F(DisplayOptionsPanel, MaxFpsFollowsLimitFpsAndIsStoredForTheRenderersWorker) {
    harness->click("Slow-Mo");
    EXPECT_TRUE(harness->is_disabled(in("Slow-Mo", "Max FPS")));
    harness->click(in("Slow-Mo", "Limit FPS"));
    // Both pace settings are read with load() because they are atomics, shared with the renderer's
    // worker thread.
    EXPECT_TRUE(settings().limit_fps.load());
    EXPECT_FALSE(harness->is_disabled(in("Slow-Mo", "Max FPS")));
    harness->type_into(in("Slow-Mo", "Max FPS"), "120", true);
    EXPECT_FLOAT_EQ(settings().max_fps.load(), 120.0f);
}

}  // namespace

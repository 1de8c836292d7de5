// The "Display" window: zoom and pan under the mouse, the scale bar, the read-out, the unit
// functions and the tick labels.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "GuiHarness.h"
#include "gui/DisplayWindow.h"

namespace {

// The image point (image NDC) under a screen point, through the renderer's zoom transform.
Vec2 image_point(GuiHarness& gui, float x, float y) {
    // The screen point is first turned into view NDC, then mapped by the zoom transform. The
    // result depends on the zoom and pan at the time of the call, so tests call this before and
    // after an input and compare.
    const DisplayWindow& view = *gui.window->display_window;
    return apply(gui.renderer->compute_zoom_transform(view.image_size.x, view.image_size.y), view_ndc(view, x, y));
}

// A point inside the image view, where wheel and drag take effect, unlike the point (100, 600)
// used further down.
constexpr float mouse_x = 900.0f;
constexpr float mouse_y = 300.0f;

}  // namespace

// Each case checks two things: the new zoom, and that the image point under the mouse stays where
// it was.
TEST(DisplayView, AWheelStepZoomsBy105AroundTheMousePoint) {
    GuiHarness gui;
    gui.mouse(mouse_x, mouse_y, false, 3);
    struct Case {
        float zoom_before, steps, zoom_after;
    };
    // Steps multiply, so two from 3.0 give 3.0 * 1.1025 = 3.3075, and a negative step divides. The
    // last two cases hit the limits: 19.9 * 1.05 = 20.895 is held at 20, and 0.25 / 1.05 = 0.238
    // at 0.25.
    const Case cases[] = {{1.0f, 1.0f, 1.05f}, {2.0f, -1.0f, 2.0f / 1.05f}, {3.0f, 2.0f, 3.0f * 1.05f * 1.05f},
                          {19.9f, 1.0f, 20.0f}, {0.25f, -1.0f, 0.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom_before);
        gui.settings().zoom = c.zoom_before;
        // With a pan that isn't zero, zooming about the mouse has to take the existing offset into
        // account as well.
        gui.settings().pan_x = 0.1f;
        gui.settings().pan_y = -0.2f;
        // Comes after the settings are changed and before the first measurement, so the reference
        // point belongs to this case's zoom and pan.
        gui.mouse(mouse_x, mouse_y, false);
        const Vec2 before = image_point(gui, mouse_x, mouse_y);
        gui.wheel(mouse_x, mouse_y, c.steps);
        EXPECT_NEAR(gui.settings().zoom, c.zoom_after, 1e-5f);
        const Vec2 after = image_point(gui, mouse_x, mouse_y);
        EXPECT_NEAR(after.x, before.x, 1e-5f);
        EXPECT_NEAR(after.y, before.y, 1e-5f);
    }
    // The last case leaves the zoom at its lower limit of 0.25, so that is what the picture shows.
    gui.screenshot("zoomed");
}

// Tries both inputs at a point outside the view: first the wheel, then a press and drag from x =
// 100 to 200.
TEST(DisplayView, WheelAndDragOutsideTheViewChangeNothing) {
    GuiHarness gui;
    gui.mouse(100, 600, false, 3);
    gui.wheel(100, 600, 3.0f);
    gui.mouse(100, 600, true, 2);
    for (int step = 1; step <= 5; ++step) {
        gui.mouse(100.0f + 20.0f * step, 600.0f, true);
    }
    gui.mouse(200, 600, false, 2);
    // Exact comparison with the starting values: no arithmetic may have touched them, not even a
    // change that cancels out.
    EXPECT_EQ(gui.settings().zoom, 1.0f);
    EXPECT_EQ(gui.settings().pan_x, 0.0f);
    EXPECT_EQ(gui.settings().pan_y, 0.0f);
}

// The image point under the mouse before the press must be under it again after the release, at a
// zoom other than 1 so that the pan has to allow for the scale.
TEST(DisplayView, DraggingPansTheImagePointAlongWithTheMouse) {
    GuiHarness gui;
    gui.settings().zoom = 2.0f;
    gui.mouse(mouse_x, mouse_y, false, 3);
    const Vec2 grabbed = image_point(gui, mouse_x, mouse_y);
    gui.mouse(mouse_x, mouse_y, true, 2);
    const float dx = 120.0f;
    const float dy = -80.0f;
    // Eight moves of 15 pixels right and 10 up, ending at (1020, 220). The release below happens
    // at that same place, so it adds no movement.
    for (int step = 1; step <= 8; ++step) {
        gui.mouse(mouse_x + dx * step / 8.0f, mouse_y + dy * step / 8.0f, true);
    }
    gui.mouse(mouse_x + dx, mouse_y + dy, false, 2);
    // Shows that the drag did reach the view and was stored as a pan.
    EXPECT_NE(gui.settings().pan_x, 0.0f);
    const Vec2 under = image_point(gui, mouse_x + dx, mouse_y + dy);
    EXPECT_NEAR(under.x, grabbed.x, 1e-4f);
    EXPECT_NEAR(under.y, grabbed.y, 1e-4f);
    EXPECT_EQ(gui.settings().zoom, 2.0f);
}

TEST(DisplayView, ScaleBarLabelsRunFromTheMinimumAtTheBottomToTheMaximumAtTheTop) {
    GuiHarness gui;
    DisplaySettings& s = gui.settings();
    s.scalar_field = int32_t(DisplayOption::Vorticity);
    s.show_color_scale = true;
    // The range is kept in unconverted per-frame units and only the labels are scaled. With units
    // on, vorticity is multiplied by the 100 fps, so 2.5 reads 250; velocity is multiplied by 100
    // / 1000, so 2.5 reads 0.25.
    s.display_range[0] = -2.5f;
    s.display_range[1] = 2.5f;
    struct Case {
        bool units;
        int32_t field;
        const char *bottom, *middle, *top, *unit;
    };
    // Units on: fps 100, 1000 pixels per metre; a velocity of 1 px/frame is 0.1 m/s.
    const Case cases[] = {
        {false, int32_t(DisplayOption::Vorticity), "-2.5", "0", "2.5", "1/frame"},
        {true, int32_t(DisplayOption::Vorticity), "-250", "0", "250", "1/sec"},
        {false, int32_t(DisplayOption::U), "-2.5", "0", "2.5", "px/frame"},
        {true, int32_t(DisplayOption::VelocityMagnitude), "-0.25", "0", "0.25", "m/s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + (c.units ? " units" : ""));
        s.units_enabled = c.units;
        s.fps = 100.0f;
        s.pixels_per_meter = 1000.0f;
        s.scalar_field = c.field;
        gui.frames(2);
        const DisplayWindow& view = *gui.window->display_window;
        ASSERT_TRUE(view.color_scale_visible);
        // Eleven ticks make ten steps: 0.5 each over -2.5 to 2.5, which puts zero at index 5. The
        // assertion also guards the indexing below.
        ASSERT_EQ(view.scale_ticks.size(), 11u);
        EXPECT_EQ(view.scale_ticks[0].label, c.bottom);
        EXPECT_EQ(view.scale_ticks[5].label, c.middle);
        EXPECT_EQ(view.scale_ticks[10].label, c.top);
        // Bottom tick on the bar's last row, top tick on its first.
        EXPECT_FLOAT_EQ(view.scale_ticks[0].y,
                        std::round(view.color_scale_position.y + view.color_scale_size.y - 1.0f));
        EXPECT_FLOAT_EQ(view.scale_ticks[10].y, std::round(view.color_scale_position.y));
        // Screen y grows downwards, so the minimum at the bottom has the largest y.
        EXPECT_GT(view.scale_ticks[0].y, view.scale_ticks[5].y);
        EXPECT_GT(view.scale_ticks[5].y, view.scale_ticks[10].y);
        EXPECT_EQ(DisplayWindow::range_unit(s, c.field), c.unit);
    }
    s.units_enabled = false;
    s.scalar_field = int32_t(DisplayOption::Vorticity);
    s.show_axes = true;
    s.show_time = true;
    gui.frames(2);
    gui.screenshot("scale_axes_time");
    // Same scene under the other theme, so the two screenshots can be compared directly.
    s.theme = 1;
    gui.frames(2);
    gui.screenshot("scale_axes_time_light");

    // Fields without a range have no bar.
    s.scalar_field = int32_t(DisplayOption::InputImage);
    // The colour scale is still switched on in the settings, so the bar disappears because of the
    // field alone. A new frame has to be drawn before the flag changes.
    gui.frames(2);
    EXPECT_FALSE(gui.window->display_window->color_scale_visible);
}

// No pipeline is run here, so the frame number stays 0. With units on, the same frame is given as
// a time with three decimals, and switching the time off empties the text even though units are
// still on.
TEST(DisplayView, ReadOutShowsFrameZeroWithoutAFrameAndTimeWithUnits) {
    GuiHarness gui;
    gui.settings().show_time = true;
    gui.frames(2);
    EXPECT_EQ(gui.window->display_window->readout, "Frame 0");
    gui.settings().units_enabled = true;
    gui.settings().fps = 100.0f;
    gui.frames(1);
    EXPECT_EQ(gui.window->display_window->readout, "0.000 sec");
    gui.settings().show_time = false;
    gui.frames(1);
    EXPECT_EQ(gui.window->display_window->readout, "");
}

// Division by a zero scale would give infinite lengths, and multiplying by a zero frame rate would
// flatten the vorticity labels to 0. The factors fall back to 1 instead.
TEST(DisplayView, ZeroSettingsGiveUnconvertedLabelsInsteadOfInfinities) {
    GuiHarness gui;
    DisplaySettings& s = gui.settings();
    s.units_enabled = true;
    s.show_color_scale = true;
    s.show_axes = true;
    s.show_time = true;
    s.scalar_field = int32_t(DisplayOption::Vorticity);
    s.fps = 0.0f;
    s.pixels_per_meter = 0.0f;
    gui.frames(2);
    const DisplayWindow& view = *gui.window->display_window;
    ASSERT_EQ(view.scale_ticks.size(), 11u);
    // The range isn't set in this test, so this is the default maximum, unscaled. The read-out
    // likewise falls back from seconds to the frame number.
    EXPECT_EQ(view.scale_ticks[10].label, "2.5");
    EXPECT_EQ(view.readout, "Frame 0");
    gui.screenshot("zero_units");
}

// Calls the static conversion functions directly with plain settings, so no window is needed.
TEST(UnitFunctions, FactorsAndUnitsFollowTheUnitsGroup) {
    struct Case {
        bool units, nondimensional;
        float ppm, fps, length, velocity;
        float length_factor, velocity_factor, time_factor, vorticity_scale;
        const char *length_unit, *velocity_unit, *time_unit;
    };
    // With units on, length is 1 / ppm, velocity fps / ppm, time 1 / fps and vorticity fps.
    // Nondimensional values also divide by the references: for length 0.5 and velocity 2, length
    // is 0.001 / 0.5 = 0.002, velocity 0.1 / 2 = 0.05, time 0.01 * 2 / 0.5 = 0.04 and vorticity 1
    // / 0.04 = 25.
    const Case cases[] = {
        {false, false, 1000, 100, 1, 1, 1, 1, 1, 1, "px", "px/frame", "frame"},
        {true, false, 1000, 100, 1, 1, 1e-3f, 0.1f, 0.01f, 100, "m", "m/s", "sec"},
        {true, true, 1000, 100, 0.5f, 2, 2e-3f, 0.05f, 0.04f, 25, "L", "U", "T"},
        // A zero or negative setting leaves the quantities that need it unconverted.
        {true, false, 0, 100, 1, 1, 1, 1, 0.01f, 100, "px", "px/frame", "sec"},
        {true, false, 1000, 0, 1, 1, 1e-3f, 1, 1, 1, "m", "px/frame", "frame"},
        {true, true, 1000, 100, 0, 2, 1, 0.05f, 1, 1, "px", "U", "frame"},
        {true, true, 1000, 100, 0.5f, 0, 2e-3f, 1, 1, 1, "L", "px/frame", "frame"},
        {true, false, -5, 100, 1, 1, 1, 1, 0.01f, 100, "px", "px/frame", "sec"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.units << c.nondimensional << " ppm " << c.ppm << " fps " << c.fps
                                        << " L " << c.length << " U " << c.velocity);
        DisplaySettings s;
        s.units_enabled = c.units;
        s.nondimensional = c.nondimensional;
        s.pixels_per_meter = c.ppm;
        s.fps = c.fps;
        s.reference_length = c.length;
        s.reference_velocity = c.velocity;
        EXPECT_FLOAT_EQ(DisplayWindow::length_factor(s), c.length_factor);
        EXPECT_FLOAT_EQ(DisplayWindow::velocity_factor(s), c.velocity_factor);
        EXPECT_FLOAT_EQ(DisplayWindow::time_factor(s), c.time_factor);
        EXPECT_FLOAT_EQ(DisplayWindow::range_scale(s, int32_t(DisplayOption::Vorticity)), c.vorticity_scale);
        // Both velocity components and the magnitude share one factor and one unit.
        for (DisplayOption field : {DisplayOption::U, DisplayOption::V, DisplayOption::VelocityMagnitude}) {
            EXPECT_FLOAT_EQ(DisplayWindow::range_scale(s, int32_t(field)), c.velocity_factor);
            EXPECT_EQ(DisplayWindow::range_unit(s, int32_t(field)), c.velocity_unit);
        }
        EXPECT_EQ(DisplayWindow::length_unit(s), c.length_unit);
        EXPECT_EQ(DisplayWindow::velocity_unit(s), c.velocity_unit);
        EXPECT_EQ(DisplayWindow::time_unit(s), c.time_unit);
        // Vorticity is a rate, so its unit is the reciprocal of the time unit and changes with it,
        // including the fallback to frames.
        EXPECT_EQ(DisplayWindow::range_unit(s, int32_t(DisplayOption::Vorticity)), std::string("1/") + c.time_unit);
    }
}

// Relies on the numeric values of the display options: 3 to 6 have a range. The loop starts at -1
// and ends at 8, so values on both sides are tried, a negative one included.
TEST(UnitFunctions, OnlyTheFourFieldsHaveARange) {
    const DisplaySettings s;
    for (int32_t field = -1; field <= 8; ++field) {
        SCOPED_TRACE(field);
        const bool ranged = field >= 3 && field <= 6;
        EXPECT_EQ(DisplayWindow::has_range(field), ranged);
        if (!ranged) {
            const std::string message = "Unknown scaling factor for display option " + std::to_string(field);
            // Caught by hand because the message is compared too, and it must name the field
            // number. If nothing is thrown, the failure is recorded and the loop goes on.
            try {
                DisplayWindow::range_scale(s, field);
                ADD_FAILURE() << "range_scale did not throw";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(e.what(), message);
            }
            EXPECT_THROW(DisplayWindow::range_unit(s, field), std::runtime_error);
        }
    }
}

// Magnitudes from 1000 up to 10000 get four digits, others three. So 1234.56 gives 1235, but 12345
// gives 1.23e+04, and 999.9 rounds up to 1e+03 because it is still below 1000.
TEST(UnitFunctions, TickLabelsUseThreeOrFourSignificantDigits) {
    const std::pair<double, const char*> cases[] = {
        {2.5, "2.5"},       {1234.56, "1235"},  {0.123456, "0.123"}, {20000, "2e+04"}, {-2.5, "-2.5"},
        {1000, "1000"},     {10000, "1e+04"},   {999.9, "1e+03"},    {0, "0"},         {-1234.56, "-1235"},
        {0.000123, "0.000123"}, {12345, "1.23e+04"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(DisplayWindow::format_tick(value), text) << value;
    }
}

TEST(DisplayView, AxesLabelTheVisibleImageInLengthUnits) {
    GuiHarness gui;
    DisplaySettings& s = gui.settings();
    s.show_axes = true;
    gui.frames(2);
    // The reference stays valid through the later frames, so the checks below read the ticks of
    // the latest frame drawn.
    const DisplayWindow& view = *gui.window->display_window;
    // No frame: a 1000 x 1000 image, fitted to the full height of the wider view. Steps of an
    // eighth of the image (a power of two of its NDC extent over six and eight).
    ASSERT_EQ(view.y_ticks.size(), 9u);
    // Labels 0 to 1000 in steps of 125 make nine. The first has the larger screen position, so y
    // counts up from the bottom.
    EXPECT_EQ(view.y_ticks.front().label, "0");
    EXPECT_EQ(view.y_ticks[1].label, "125");
    EXPECT_EQ(view.y_ticks.back().label, "1000");
    EXPECT_GT(view.y_ticks.front().position, view.y_ticks.back().position);
    // The x axis lies on the view's bottom edge, so its ticks point inward and the first
    // label (0, where the axes meet) is left out.
    ASSERT_EQ(view.x_ticks.size(), 8u);
    EXPECT_EQ(view.x_ticks.front().label, "125");
    EXPECT_EQ(view.x_ticks.back().label, "1000");
    EXPECT_LT(view.x_ticks.front().position, view.x_ticks.back().position);

    // In metres at 1000 pixels per metre.
    s.units_enabled = true;
    s.pixels_per_meter = 1000.0f;
    gui.frames(1);
    ASSERT_FALSE(view.y_ticks.empty());
    // Same ticks as before, with each label divided by 1000: 125 becomes 0.125.
    EXPECT_EQ(view.y_ticks[1].label, "0.125");
    EXPECT_EQ(view.y_ticks.back().label, "1");

    // Zoomed twice into the centre: the middle half of the image (250 to 750) shows, in steps
    // half as large. The image's left edge is out of view, so the y axis lies on the view's
    // edge with its ticks inward, the label at 250 left out; 312.5 has three digits.
    s.units_enabled = false;
    s.zoom = 2.0f;
    gui.frames(1);
    ASSERT_EQ(view.y_ticks.size(), 8u);
    // The step is now 62.5, so the ticks run 312.5, 375 and on to 750, eight in all. At three
    // digits 312.5 is an exact tie and goes to the even 312.
    EXPECT_EQ(view.y_ticks.front().label, "312");
    EXPECT_EQ(view.y_ticks[1].label, "375");
    EXPECT_EQ(view.y_ticks.back().label, "750");
    gui.screenshot("axes_zoomed");
}

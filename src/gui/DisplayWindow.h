#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DisplaySettings.h"
#include "GLRenderer.h"
#include "Mat3.h"

// The "Display" window: records where the renderer draws the image and the colour scale bar,
// turns wheel and drag into zoom and pan, and draws the overlays (scale bar ticks and labels,
// axes, the frame / time read-out) with Dear ImGui.
class DisplayWindow {
public:
    explicit DisplayWindow(std::shared_ptr<GLRenderer> renderer);

    // Once per window frame while the GUI is built.
    void draw();

    // Unit functions of a scalar field (DisplaySettings::scalar_field). range_scale and
    // range_unit throw std::runtime_error "Unknown scaling factor for display option " + n
    // for a field without a range (has_range false).
    static bool has_range(int32_t scalar_field);
    static float range_scale(const DisplaySettings& settings, int32_t scalar_field);
    static std::string range_unit(const DisplaySettings& settings, int32_t scalar_field);
    // Per pixel, per pixel per frame, per frame; and their unit texts.
    static float length_factor(const DisplaySettings& settings);
    static float velocity_factor(const DisplaySettings& settings);
    static float time_factor(const DisplaySettings& settings);
    static std::string length_unit(const DisplaySettings& settings);
    static std::string velocity_unit(const DisplaySettings& settings);
    static std::string time_unit(const DisplaySettings& settings);
    // Tick label: general notation, precision 4 for 1000 <= |v| <= 10000, else 3.
    static std::string format_tick(double value);

    std::shared_ptr<GLRenderer> renderer;
    bool image_visible = false;
    bool color_scale_visible = false;
    Vec2 image_position;
    Vec2 image_size;
    Vec2 color_scale_position;
    Vec2 color_scale_size;
    // Extra ImGuiWindowFlags of "Display" (the window's layout keeps it in place).
    int window_flags = 0;

    // What the last draw showed: the scale bar's labels from the bottom tick up, with their
    // screen height, and the read-out's text (empty when hidden).
    struct Tick {
        std::string label;
        float y = 0.0f;
    };
    std::vector<Tick> scale_ticks;
    // The axes' labelled ticks, in drawing order, with their screen x (x axis) or y (y axis).
    struct AxisTick {
        std::string label;
        float position = 0.0f;
    };
    std::vector<AxisTick> x_ticks;
    std::vector<AxisTick> y_ticks;
    std::string readout;

private:
    void zoom_and_pan();
    void draw_color_scale();
    void draw_axes();
    void draw_readout();
};

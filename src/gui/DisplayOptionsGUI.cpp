/*
 * Draws the display settings as ImGui widgets into the window the caller has begun. The widgets
 * write straight into the renderer's settings, so an edit needs no apply step; the frame limit and
 * the colour range are the exceptions and go through local copies. Which widgets appear or accept
 * input follows from the settings themselves: the range controls show up only for scalar fields
 * that have a range. Pushed widths, disabled states and tree nodes are closed again within the
 * method that opened them.
 */
#include "gui/DisplayOptionsGUI.h"

#include <imgui.h>

#include <cmath>
#include <utility>

#include "gui/DisplayWindow.h"
#include "gui/RefusedText.h"

namespace {

// A float field without step buttons.
bool float_field(const char* label, float* value) {
    return ImGui::InputFloat(label, value, 0.0f, 0.0f, "%.3f");
}

}  // namespace

DisplayOptionsGUI::DisplayOptionsGUI(std::shared_ptr<GLRenderer> renderer) : renderer(std::move(renderer)) {}

std::string DisplayOptionsGUI::name() const {
    return "Display";
}

void DisplayOptionsGUI::draw() {
    DisplaySettings& settings = renderer->display_settings;
    const float window_width = ImGui::GetWindowWidth();
    ImGui::PushItemWidth(0.4f * window_width);

    static const char* const themes[] = {"Dark", "Light"};
    // True only when the choice changes, so the ImGui style is switched on that one frame; a theme
    // stored by other code leaves the style as it is here.
    if (ImGui::Combo("Theme", &settings.theme, themes, IM_ARRAYSIZE(themes))) {
        if (settings.theme == 0) {
            ImGui::StyleColorsDark();
        } else if (settings.theme == 1) {
            ImGui::StyleColorsLight();
        }
    }
    ImGui::Checkbox("Time", &settings.show_time);
    ImGui::Checkbox("Axes", &settings.show_axes);
    const bool identity_view = settings.zoom == 1.0f && settings.pan_x == 0.0f && settings.pan_y == 0.0f;
    ImGui::BeginDisabled(identity_view);
    if (ImGui::Button("Reset Zoom")) {
        settings.zoom = 1.0f;
        settings.pan_x = 0.0f;
        settings.pan_y = 0.0f;
    }
    ImGui::EndDisabled();

    if (ImGui::TreeNode("Scalar Field")) {
        draw_scalar_field(settings, window_width);
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Vector Field")) {
        // Two nodes have an "Enable" box; they do not clash because an open tree node pushes its
        // own ID, which TreePop takes off again.
        ImGui::Checkbox("Enable", &settings.show_vectors);
        ImGui::InputScalar("Downsampling", ImGuiDataType_U32, &settings.vector_downsample);
        float_field("Scale", &settings.vector_scale);
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Units")) {
        ImGui::Checkbox("Enable", &settings.units_enabled);
        ImGui::BeginDisabled(!settings.units_enabled);
        float_field("pixels/m", &settings.pixels_per_meter);
        float_field("FPS", &settings.fps);
        ImGui::Checkbox("Nondimensional", &settings.nondimensional);
        // Disabled blocks nest: with units off, the two reference fields stay disabled even if
        // Nondimensional is ticked.
        ImGui::BeginDisabled(!settings.nondimensional);
        float_field("Length (m)", &settings.reference_length);
        float_field("Velocity (m/s)", &settings.reference_velocity);
        ImGui::EndDisabled();
        ImGui::EndDisabled();
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Slow-Mo")) {
        // The renderer's worker reads both while they change: a local copy, stored on change.
        bool limit_fps = settings.limit_fps;
        if (ImGui::Checkbox("Limit FPS", &limit_fps)) {
            settings.limit_fps = limit_fps;
        }
        ImGui::BeginDisabled(!limit_fps);
        float max_fps = settings.max_fps;
        ImGui::SetNextItemWidth(0.6f * window_width);
        if (ImGui::SliderFloat("Max FPS", &max_fps, 1.0f, 5000.0f, "%.1f", ImGuiSliderFlags_Logarithmic)) {
            settings.max_fps = max_fps;
        }
        ImGui::EndDisabled();
        ImGui::TreePop();
    }

    ImGui::PopItemWidth();
}

void DisplayOptionsGUI::draw_scalar_field(DisplaySettings& settings, float window_width) {
    static const char* const options[] = {"None", "Input Image", "Preprocessed Image", "Vorticity",
                                          "U",    "V",           "Velocity Magnitude"};
    ImGui::SetNextItemWidth(0.8f * window_width);
    // The index picked here is compared with DisplayOption values, so the order of the list must
    // match that enum. "##" hides the label and leaves it as the widget's ID.
    ImGui::Combo("##Option", &settings.scalar_field, options, IM_ARRAYSIZE(options));
    // The range controls below call range_scale and range_unit, which throw for fields without a
    // range.
    if (!DisplayWindow::has_range(settings.scalar_field)) {
        return;
    }
    draw_range(settings);
    ImGui::Checkbox("Color Scale", &settings.show_color_scale);
    static const char* const color_maps[] = {"Diverging", "Sequential"};
    ImGui::Combo("Color Map", &settings.color_map, color_maps, IM_ARRAYSIZE(color_maps));
}

void DisplayOptionsGUI::draw_range(DisplaySettings& settings) {
    const int32_t field = settings.scalar_field;
    // The label is also the widget's ImGui ID, so a change of unit makes this a new field to
    // ImGui.
    const std::string label = settings.units_enabled && settings.nondimensional
                                  ? std::string("Range")
                                  : "Range [" + DisplayWindow::range_unit(settings, field) + "]";
    // The range stays in the units the pipeline delivers (pixels per frame); it is shown in
    // the chosen ones.
    const float factor = DisplayWindow::range_scale(settings, field);
    // For a velocity field at 100 fps and 1000 pixels per metre the factor is 0.1: a stored 5
    // px/frame is shown as 0.5 m/s, and typing 1 stores 10.
    float shown[2] = {settings.display_range[0] * factor, settings.display_range[1] * factor};
    // Units that give no finite, non-zero factor (a unit field at 0) cannot turn a typed
    // value back into pixels: the field is shown but takes no edit until they are mended.
    const bool convertible = std::isfinite(factor) && factor != 0.0f;
    ImGui::BeginDisabled(!convertible);
    if (ImGui::InputFloat2(label.c_str(), shown, "%.3f") && convertible) {
        const float low = shown[0] / factor;
        const float high = shown[1] / factor;
        // Division by a very small factor can overflow; then neither end is stored, so the range
        // is not left half updated.
        if (std::isfinite(low) && std::isfinite(high)) {
            settings.display_range[0] = low;
            settings.display_range[1] = high;
        }
    }
    ImGui::EndDisabled();
    if (!convertible) {
        refused_text("These units give no scale: mend the unit fields");
    }
}

/*
 * Lays the colour scale, the axes and the time readout over the flow image and turns mouse input
 * into zoom and pan. Each draw first clears the marks the last one recorded, then stores the
 * view's position and size, which the mouse handling and the overlays read, so those helpers
 * depend on draw having set them. The mouse is handled first because the axes are computed from
 * the zoom it changes. The settings stay in the renderer. Factors and unit names come from the
 * same choice of units per quantity, which falls back to pixels and frames.
 */
#include "gui/DisplayWindow.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "OpticalFlowImage.h"
#include "Resources.h"

namespace {

// Which units a quantity is shown in. A conversion whose settings would make it zero,
// infinite or undefined (a zero fps, scale or reference) is not used: that quantity is
// shown in pixels and frames instead of as infinities.
enum class Units { off, physical, nondimensional };

// Zero, negative, infinite and NaN settings all fail, so the factors below can divide by a setting
// that passed.
bool usable(float value) { return std::isfinite(value) && value > 0.0f; }

Units requested_units(const DisplaySettings& s) {
    if (!s.units_enabled) {
        return Units::off;
    }
    return s.nondimensional ? Units::nondimensional : Units::physical;
}

// This function and the two after it ask only for the settings their own conversion uses, so one
// quantity can fall back alone: in physical units with fps at 0 and pixels_per_meter at 1000,
// lengths are in metres while velocities stay in px/frame and times in frames.
Units length_units(const DisplaySettings& s) {
    const Units units = requested_units(s);
    if (units == Units::physical && usable(s.pixels_per_meter)) {
        return units;
    }
    if (units == Units::nondimensional && usable(s.pixels_per_meter) && usable(s.reference_length)) {
        return units;
    }
    return Units::off;
}

Units velocity_units(const DisplaySettings& s) {
    const Units units = requested_units(s);
    if (units == Units::physical && usable(s.fps) && usable(s.pixels_per_meter)) {
        return units;
    }
    if (units == Units::nondimensional && usable(s.fps) && usable(s.pixels_per_meter) &&
        usable(s.reference_velocity)) {
        return units;
    }
    return Units::off;
}

// Time needs no pixels_per_meter: nondimensional time is seconds times reference velocity over
// reference length.
Units time_units(const DisplaySettings& s) {
    const Units units = requested_units(s);
    if (units == Units::physical && usable(s.fps)) {
        return units;
    }
    if (units == Units::nondimensional && usable(s.fps) && usable(s.reference_velocity) &&
        usable(s.reference_length)) {
        return units;
    }
    return Units::off;
}

// A factor that still overflows (huge or tiny settings) is left out as well.
float finite_or_one(double factor) {
    // The cast from double is where a factor can become infinite or zero: 1e-50 turns into 0 as a
    // float and is replaced by 1.
    const float f = static_cast<float>(factor);
    return std::isfinite(f) && f != 0.0f ? f : 1.0f;
}

[[noreturn]] void unknown_field(int32_t scalar_field) {
    throw std::runtime_error("Unknown scaling factor for display option " + std::to_string(scalar_field));
}

// The symbol font's private-use characters as UTF-8 (three bytes each).
std::string symbol_text(unsigned code_point) {
    std::string text;
    // The three-byte form takes the top 4, middle 6 and low 6 bits, for code points from 0x0800 to
    // 0xFFFF: 0xE009 gives EE 80 89.
    text += static_cast<char>(0xE0 | (code_point >> 12));
    text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
    return text;
}

// Column in the symbol and unit-name tables, which are ordered off, physical, nondimensional; a
// new table has to keep that order.
unsigned units_column(Units units) {
    return units == Units::off ? 0u : units == Units::physical ? 1u : 2u;
}

// Scale bar, x axis and y axis symbols by units (off, physical, nondimensional).
unsigned field_symbol(int32_t scalar_field, Units units) {
    static const unsigned vorticity[] = {0xE000, 0xE001, 0xE002};
    static const unsigned u[] = {0xE009, 0xE00B, 0xE00D};
    static const unsigned other[] = {0xE00A, 0xE00C, 0xE00E};
    const unsigned column = units_column(units);
    if (scalar_field == static_cast<int32_t>(DisplayOption::Vorticity)) {
        return vorticity[column];
    }
    return scalar_field == static_cast<int32_t>(DisplayOption::U) ? u[column] : other[column];
}

unsigned axis_symbol(bool y_axis, Units units) {
    static const unsigned x[] = {0xE003, 0xE005, 0xE007};
    static const unsigned y[] = {0xE004, 0xE006, 0xE008};
    return (y_axis ? y : x)[units_column(units)];
}

struct SymbolGlyph {
    std::string text;
    float size = 0.0f;
    ImVec2 extent;
};

// The symbol font is rasterised large and drawn reduced by `scale`.
SymbolGlyph symbol_glyph(unsigned code_point, float scale) {
    SymbolGlyph glyph;
    // Without the symbol font the glyph has no text and zero extent: draw_symbol then draws
    // nothing and the layout reserves no width for it.
    if (symbol_font == nullptr) {
        return glyph;
    }
    glyph.text = symbol_text(code_point);
    glyph.size = symbol_font->FontSize * scale;
    glyph.extent = symbol_font->CalcTextSizeA(glyph.size, FLT_MAX, 0.0f, glyph.text.c_str());
    return glyph;
}

// The overlays lie on the image and the clear colour, not on a panel: in the "Light" theme
// they are drawn dark whatever the panels' style is.
ImU32 overlay_color(const DisplaySettings& s) {
    return s.theme == 0 ? ImGui::GetColorU32(ImGuiCol_Text) : IM_COL32(0, 0, 0, 255);
}

void draw_symbol(ImDrawList* list, const SymbolGlyph& glyph, ImVec2 at, ImU32 color) {
    if (!glyph.text.empty()) {
        list->AddText(symbol_font, glyph.size, at, color, glyph.text.c_str());
    }
}

}  // namespace

DisplayWindow::DisplayWindow(std::shared_ptr<GLRenderer> renderer_in) : renderer(std::move(renderer_in)) {}

// Compares enum values as numbers, so a DisplayOption added between these two ends would count as
// having a range.
bool DisplayWindow::has_range(int32_t scalar_field) {
    return scalar_field >= static_cast<int32_t>(DisplayOption::Vorticity) &&
           scalar_field <= static_cast<int32_t>(DisplayOption::VelocityMagnitude);
}

// With 1000 pixels per metre a pixel is 0.001 m; with a reference length of 0.5 m as well it is
// 0.002 L.
float DisplayWindow::length_factor(const DisplaySettings& s) {
    switch (length_units(s)) {
    case Units::physical: return finite_or_one(1.0 / s.pixels_per_meter);
    case Units::nondimensional: return finite_or_one(1.0 / s.pixels_per_meter / s.reference_length);
    case Units::off: break;
    }
    return 1.0f;
}

// px/frame times fps gives px/s, and dividing by pixels_per_meter gives m/s: 200 fps and 500
// pixels per metre give 0.4, and a reference velocity of 2 m/s makes that 0.2.
float DisplayWindow::velocity_factor(const DisplaySettings& s) {
    switch (velocity_units(s)) {
    case Units::physical: return finite_or_one(double(s.fps) / s.pixels_per_meter);
    case Units::nondimensional: return finite_or_one(double(s.fps) / s.pixels_per_meter / s.reference_velocity);
    case Units::off: break;
    }
    return 1.0f;
}

// At 50 fps a frame lasts 0.02 s; with a reference velocity of 2 m/s and a length of 0.5 m the
// factor is 0.02 * 4 = 0.08.
float DisplayWindow::time_factor(const DisplaySettings& s) {
    switch (time_units(s)) {
    case Units::physical: return finite_or_one(1.0 / s.fps);
    case Units::nondimensional:
        return finite_or_one((1.0 / s.fps) * (double(s.reference_velocity) / s.reference_length));
    case Units::off: break;
    }
    return 1.0f;
}

std::string DisplayWindow::length_unit(const DisplaySettings& s) {
    static const char* const names[] = {"px", "m", "L"};
    return names[units_column(length_units(s))];
}

std::string DisplayWindow::velocity_unit(const DisplaySettings& s) {
    static const char* const names[] = {"px/frame", "m/s", "U"};
    return names[units_column(velocity_units(s))];
}

std::string DisplayWindow::time_unit(const DisplaySettings& s) {
    static const char* const names[] = {"frame", "sec", "T"};
    return names[units_column(time_units(s))];
}

// Factor from pixels and frames to shown values. It throws for fields without a range, so callers
// check has_range first. No pixel scale enters for vorticity, since lengths cancel in a velocity
// gradient: 50 fps, a length of 0.5 m and a velocity of 2 m/s give 12.5, the reciprocal of
// time_factor's 0.08.
float DisplayWindow::range_scale(const DisplaySettings& s, int32_t scalar_field) {
    if (scalar_field == static_cast<int32_t>(DisplayOption::Vorticity)) {
        // Vorticity is per time: off 1, physical fps, nondimensional fps L / U.
        switch (time_units(s)) {
        case Units::physical: return s.fps;
        case Units::nondimensional:
            return finite_or_one(double(s.fps) * s.reference_length / s.reference_velocity);
        case Units::off: break;
        }
        return 1.0f;
    }
    if (!has_range(scalar_field)) {
        unknown_field(scalar_field);
    }
    return velocity_factor(s);
}

std::string DisplayWindow::range_unit(const DisplaySettings& s, int32_t scalar_field) {
    if (scalar_field == static_cast<int32_t>(DisplayOption::Vorticity)) {
        return "1/" + time_unit(s);
    }
    if (!has_range(scalar_field)) {
        unknown_field(scalar_field);
    }
    return velocity_unit(s);
}

// Three significant digits, but four from 1000 to 10000, because the default stream format turns
// to an exponent once the digits before the point exceed the precision: 1234 would read 1.23e+03
// at three and reads 1234 at four.
std::string DisplayWindow::format_tick(double value) {
    std::ostringstream text;
    const double magnitude = std::fabs(value);
    text.precision(magnitude >= 1000.0 && magnitude <= 10000.0 ? 4 : 3);
    text << value;
    return text.str();
}

void DisplayWindow::draw() {
    // Reset before Begin, so that a collapsed window does not leave ticks or flags of an earlier
    // frame for whoever reads them after draw.
    image_visible = false;
    color_scale_visible = false;
    scale_ticks.clear();
    x_ticks.clear();
    y_ticks.clear();
    readout.clear();
    // Zero padding lets the content region, and so the stored view, reach the window's edges. It
    // is popped only after End, so the Scale and Time windows opened in between have none either.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    if (ImGui::Begin("Display", nullptr, ImGuiWindowFlags_NoBackground | window_flags)) {
        image_visible = true;
        const ImVec2 position = ImGui::GetCursorScreenPos();
        const ImVec2 size = ImGui::GetContentRegionAvail();
        image_position = {position.x, position.y};
        image_size = {size.x, size.y};
        // A window folded to nothing has no view to map the mouse or the axes into.
        if (size.x >= 1.0f && size.y >= 1.0f) {
            const DisplaySettings& s = renderer->display_settings;
            zoom_and_pan();
            if (has_range(s.scalar_field) && s.show_color_scale) {
                draw_color_scale();
            }
            if (s.show_axes) {
                draw_axes();
            }
            if (s.show_time) {
                draw_readout();
            }
        }
    }
    ImGui::End();
    ImGui::PopStyleVar();
}

void DisplayWindow::zoom_and_pan() {
    if (!ImGui::IsWindowHovered()) {
        return;
    }
    DisplaySettings& s = renderer->display_settings;
    const ImGuiIO& io = ImGui::GetIO();
    const float w = image_size.x;
    const float h = image_size.y;
    if (io.MouseWheel != 0.0f) {
        // Mouse position as a point of the view from -1 to 1, with y turned round since screen y
        // runs down: in an 800 x 600 view the offset (600, 150) becomes (0.5, 0.5).
        const Vec2 p{2.0f * (io.MousePos.x - image_position.x) / w - 1.0f,
                     1.0f - 2.0f * (io.MousePos.y - image_position.y) / h};
        const Vec2 a = apply(renderer->compute_zoom_transform(w, h), p);
        // Each wheel step is a factor of 1.05, so two steps from 1 give 1.1025, and equal steps up
        // and down cancel unless a limit cuts in.
        const double zoom = double(s.zoom) * std::pow(1.05, double(io.MouseWheel));
        s.zoom = static_cast<float>(std::clamp(zoom, 0.25, 20.0));
        // The image point under the mouse stays under it.
        s.pan_x = 0.0f;
        s.pan_y = 0.0f;
        // a is the image point under the mouse before the zoom, b the one there after it with no
        // pan. Their difference becomes the whole pan, so the old pan has to be cleared before b
        // is taken; otherwise it would enter the new pan a second time.
        const Vec2 b = apply(renderer->compute_zoom_transform(w, h), p);
        s.pan_x = b.x - a.x;
        s.pan_y = b.y - a.y;
    }
    if (ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        const ImVec2 d = ImGui::GetMouseDragDelta(ImGuiMouseButton_Left);
        // Makes the next delta start from here; without it the whole drag so far would be added
        // again on every frame.
        ImGui::ResetMouseDragDelta(ImGuiMouseButton_Left);
        // Two points are mapped and subtracted, which cancels the matrix's translation and leaves
        // the drag's displacement in image coordinates.
        const Mat3 m = renderer->compute_zoom_transform(w, h) * uv_to_ndc();
        const Vec2 moved = apply(m, {d.x / w, d.y / h});
        const Vec2 origin = apply(m, {0.0f, 0.0f});
        s.pan_x += moved.x - origin.x;
        s.pan_y += moved.y - origin.y;
    }
}

void DisplayWindow::draw_color_scale() {
    const DisplaySettings& s = renderer->display_settings;
    const float fs = ImGui::GetFontSize();
    const float w = image_size.x;
    const float h = image_size.y;
    // Where the bar appears, its labels and symbol must fit in the view (the symbol glyphs are
    // wider than the 8 font sizes the bar is given at small font sizes).
    const SymbolGlyph widest_symbol = symbol_glyph(field_symbol(s.scalar_field, Units::off), 0.8f);
    const float labels = fs / 2.0f + 0.2f * fs + ImGui::CalcTextSize("-0.000").x + 0.25f * fs;
    const float needed = 0.03f * w + labels + widest_symbol.extent.x + fs / 2.0f;
    // The candidate further left wins, which leaves room for the wider of the two estimates, but
    // the bar is not placed left of the view.
    const float x = std::max(image_position.x, std::min(image_position.x + w - 8.0f * fs, image_position.x + w - needed));
    ImGui::SetNextWindowPos(ImVec2(x, image_position.y + 0.1f * h), ImGuiCond_Appearing);
    ImGui::SetNextWindowSize(ImVec2(0.03f * w, 0.8f * h), ImGuiCond_Appearing);
    ImGui::PushStyleColor(ImGuiCol_ResizeGrip, 0u);
    if (ImGui::Begin("Scale", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoBackground)) {
        color_scale_visible = true;
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        const ImVec2 size = ImGui::GetContentRegionAvail();
        color_scale_position = {pos.x, pos.y};
        color_scale_size = {size.x, size.y};
        // The background list lies behind the windows and is not clipped to this one, so ticks,
        // labels and symbol can extend beside the narrow Scale window.
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        const ImU32 color = overlay_color(s);
        list->AddRect(pos, ImVec2(pos.x + size.x, pos.y + size.y), color, 0.0f, 0, 1.0f);

        const double range_factor = range_scale(s, s.scalar_field);
        const float right = pos.x + size.x;
        float widest = 0.0f;
        for (int i = 0; i <= 10; ++i) {
            const double f = i / 10.0;
            // f runs from 0 at the bottom to 1 at the top, and the -1 keeps the lowest tick on the
            // bar's last pixel row. A range of -2 to 2 puts 0 at i = 5, half way up.
            const float y = std::round((size.y - 1.0f) * float(1.0 - f) + pos.y);
            const double value = range_factor * ((1.0 - f) * s.display_range[0] + f * s.display_range[1]);
            list->AddLine(ImVec2(right + fs / 2.0f, y), ImVec2(right - fs / 2.0f, y), color);
            const std::string label = format_tick(value);
            list->AddText(ImVec2(right + fs / 2.0f + 0.2f * fs, y - 0.6f * fs), color, label.c_str());
            widest = std::max(widest, ImGui::CalcTextSize(label.c_str()).x);
            scale_ticks.push_back({label, y});
        }

        // Vorticity is per time, so its symbol follows the time units. The two can differ: with a
        // valid fps but pixels_per_meter at 0, time is physical while velocity is off.
        const Units units = s.scalar_field == static_cast<int32_t>(DisplayOption::Vorticity) ? time_units(s)
                                                                                            : velocity_units(s);
        const float symbol_scale = units == Units::off ? 0.8f : units == Units::physical ? 0.5f : 0.4f;
        const SymbolGlyph glyph = symbol_glyph(field_symbol(s.scalar_field, units), symbol_scale);
        float offset = 0.0f;
        if (units == Units::off) {
            offset = 1.25f * fs;
        } else if (units == Units::physical) {
            offset = s.scalar_field == static_cast<int32_t>(DisplayOption::Vorticity) ? fs / 2.0f : 0.7f * fs;
        }
        draw_symbol(list, glyph,
                    ImVec2(right + fs / 2.0f + widest + 0.25f * fs, pos.y + 0.5f * size.y - 0.5f * glyph.size + offset),
                    color);
    }
    ImGui::End();
    ImGui::PopStyleColor();
}

void DisplayWindow::draw_axes() {
    const DisplaySettings& s = renderer->display_settings;
    const float fs = ImGui::GetFontSize();
    const float w = image_size.x;
    const float h = image_size.y;
    const Mat3 zoom = renderer->compute_zoom_transform(w, h);
    const Vec2 d = apply(zoom, {-1.0f, 1.0f});  // the view's top left in image NDC
    const Vec2 e = apply(zoom, {1.0f, -1.0f});  // its bottom right
    // Matrix products apply right to left: image coordinates go back to the view, then to 0 to 1
    // across it, then to screen pixels. The w - 1 puts the far edge on the last pixel, 799 from
    // the left for a width of 800.
    const Mat3 to_view_uv = ndc_to_uv() * inverse(zoom);
    const Mat3 to_screen = translate(image_position.x, image_position.y) * scale(w - 1.0f, h - 1.0f);
    const Mat3 screen = to_screen * to_view_uv;
    // For the tick labels: y is negated, the point is turned into pixels, and the length factor
    // turns those into the shown unit.
    const Mat3 values = scale(length_factor(s)) * renderer->ndc_to_pixel_transform() * scale(1.0f, -1.0f);

    // Clamping puts an axis on the view's edge where the image reaches beyond it, so the axes stay
    // in sight when zoomed in; rounding keeps the lines on whole pixels.
    const auto visible_corner = [&](Vec2 image_ndc) {
        Vec2 uv = apply(to_view_uv, image_ndc);
        uv.x = std::clamp(uv.x, 0.0f, 1.0f);
        uv.y = std::clamp(uv.y, 0.0f, 1.0f);
        const Vec2 p = apply(to_screen, uv);
        return Vec2{std::round(p.x), std::round(p.y)};
    };
    const Vec2 top_left = visible_corner({-1.0f, 1.0f});
    const Vec2 bottom_right = visible_corner({1.0f, -1.0f});
    const float left = top_left.x;
    const float top = top_left.y;
    const float right = bottom_right.x;
    const float bottom = bottom_right.y;

    ImDrawList* list = ImGui::GetBackgroundDrawList();
    // The overlay stays inside the view (the tick arithmetic may reach half a step past it).
    list->PushClipRect(ImVec2(image_position.x, image_position.y), ImVec2(image_position.x + w, image_position.y + h),
                       true);
    const ImU32 color = overlay_color(s);
    // The same colour with its alpha replaced by 0x77, a little under half, so that minor ticks
    // recede.
    const ImU32 minor_color = (color & ~IM_COL32_A_MASK) | (ImU32(0x77) << IM_COL32_A_SHIFT);
    list->AddLine(ImVec2(left, top), ImVec2(left, bottom), color);
    list->AddLine(ImVec2(left, bottom), ImVec2(right, bottom), color);

    // y axis: ticks outward (left) when there is room for the labels.
    const bool y_outward = left - image_position.x >= 4.0f * fs;
    const float y_direction = y_outward ? -1.0f : 1.0f;
    // Rounding down to a power of two gives from 6 to just under 12 steps across the view: a
    // visible height of 2 gives 2 / 6 = 0.33, hence a step of 0.25. Such steps also add up without
    // rounding error, so a tick due exactly at 1 is not lost.
    const double y_step = std::exp2(std::floor(std::log2((d.y - e.y) / 6.0)));
    float widest_y = 0.0f;
    bool first = true;
    // Starts at the first multiple of the step inside the view, or at the image's lower edge, -1,
    // if that lies higher.
    for (double t = std::max(-1.0, std::ceil(e.y / y_step) * y_step); t <= d.y && t <= 1.0; t += y_step) {
        const float y = std::round(apply(screen, {-1.0f, float(t)}).y);
        list->AddLine(ImVec2(left, y), ImVec2(left + y_direction * fs / 2.0f, y), color);
        if (t + y_step / 2.0 <= 1.0) {
            const float minor_y = std::round(apply(screen, {-1.0f, float(t + y_step / 2.0)}).y);
            list->AddLine(ImVec2(left, minor_y), ImVec2(left + y_direction * fs / 4.0f, minor_y), minor_color);
        }
        // With inward ticks the first label, the one nearest the corner, is left out, as it could
        // run into the other axis; its tick is still drawn.
        if (!first || y_outward) {
            const std::string label = format_tick(apply(values, {-1.0f, float(t)}).y);
            const float width = ImGui::CalcTextSize(label.c_str()).x;
            widest_y = std::max(widest_y, width);
            const float x = y_outward ? left - fs / 2.0f - 0.2f * fs - width : left + fs / 2.0f + 0.2f * fs;
            // The labels of the first and last ticks stay inside the view.
            const float label_y = std::clamp(y - 0.6f * fs, image_position.y, image_position.y + h - fs);
            list->AddText(ImVec2(x, label_y), color, label.c_str());
            y_ticks.push_back({label, y});
        }
        first = false;
    }

    // x axis: ticks outward (down) when there is room below the image.
    const bool x_outward = image_position.y + h - bottom >= 2.0f * fs;
    const float x_direction = x_outward ? 1.0f : -1.0f;
    // Divided by 8 here, which gives from 8 to just under 16 steps: a visible width of 2 gives a
    // step of 0.25.
    const double x_step = std::exp2(std::floor(std::log2((e.x - d.x) / 8.0)));
    first = true;
    for (double t = std::max(-1.0, std::ceil(d.x / x_step) * x_step); t <= e.x && t <= 1.0; t += x_step) {
        const float x = std::round(apply(screen, {float(t), -1.0f}).x);
        list->AddLine(ImVec2(x, bottom), ImVec2(x, bottom + x_direction * fs / 2.0f), color);
        if (t + x_step / 2.0 <= 1.0) {
            const float minor_x = std::round(apply(screen, {float(t + x_step / 2.0), -1.0f}).x);
            list->AddLine(ImVec2(minor_x, bottom), ImVec2(minor_x, bottom + x_direction * fs / 4.0f), minor_color);
        }
        if (!first || x_outward) {
            const std::string label = format_tick(apply(values, {float(t), -1.0f}).x);
            const float width = ImGui::CalcTextSize(label.c_str()).x;
            const float y = x_outward ? bottom + fs / 2.0f + 0.2f * fs : bottom - fs / 2.0f - 0.2f * fs - fs;
            const float label_x = std::clamp(x - width / 2.0f, image_position.x, image_position.x + w - width);
            list->AddText(ImVec2(label_x, y), color, label.c_str());
            x_ticks.push_back({label, x});
        }
        first = false;
    }

    const Units units = length_units(s);
    const float symbol_scale = units == Units::nondimensional ? 0.3f : 0.45f;
    const SymbolGlyph y_glyph = symbol_glyph(axis_symbol(true, units), symbol_scale);
    const SymbolGlyph x_glyph = symbol_glyph(axis_symbol(false, units), symbol_scale);
    const float y_symbol_x = left - fs / 2.0f - 0.4f * fs - widest_y - y_glyph.extent.x;
    if (y_outward && y_symbol_x >= image_position.x) {
        draw_symbol(list, y_glyph, ImVec2(y_symbol_x, (top + bottom) / 2.0f - y_glyph.extent.y / 2.0f), color);
    } else {
        // No room left of the labels: beside the axis near its top, as for inward ticks.
        draw_symbol(list, y_glyph, ImVec2(left + fs / 2.0f + 0.4f * fs + widest_y, top + 0.5f * fs), color);
    }
    if (x_outward) {
        draw_symbol(list, x_glyph,
                    ImVec2((left + right) / 2.0f - x_glyph.extent.x / 2.0f, bottom + fs / 2.0f + 0.2f * fs + fs), color);
    } else {
        draw_symbol(list, x_glyph,
                    ImVec2(right - x_glyph.extent.x - 0.5f * fs, bottom - fs / 2.0f - 1.4f * fs - x_glyph.extent.y),
                    color);
    }
    // Pairs with PushClipRect above; the background list is shared, so a clip left on it would
    // also cut what is drawn there later.
    list->PopClipRect();
}

void DisplayWindow::draw_readout() {
    const DisplaySettings& s = renderer->display_settings;
    const float fs = ImGui::GetFontSize();
    ImGui::SetNextWindowPos(ImVec2(image_position.x + image_size.x - 5.0f * fs, image_position.y + fs / 2.0f),
                            ImGuiCond_Appearing);
    ImGui::SetNextWindowSize(ImVec2(4.5f * fs, 2.0f * fs), ImGuiCond_Appearing);
    ImGui::PushStyleColor(ImGuiCol_ResizeGrip, 0u);
    if (ImGui::Begin("Time", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoBackground)) {
        // Without a current frame the readout counts from index 0.
        const size_t n = renderer->current_frame ? static_cast<size_t>(renderer->current_frame->file_index) : 0;
        char text[64];
        // At 50 fps in physical units, index 100 reads "2.000 sec"; with time units off it reads
        // "Frame 100".
        if (time_units(s) != Units::off) {
            std::snprintf(text, sizeof text, "%.3f %s", double(n) * time_factor(s), time_unit(s).c_str());
        } else {
            std::snprintf(text, sizeof text, "Frame %zu", n);
        }
        readout = text;
        ImGui::PushStyleColor(ImGuiCol_Text, overlay_color(s));
        ImGui::TextUnformatted(text);
        ImGui::PopStyleColor();
    }
    ImGui::End();
    ImGui::PopStyleColor();
}

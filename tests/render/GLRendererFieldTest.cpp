// What the renderer shows of a vector field: scalar layers through the colour maps, the colour
// scale bar, the two themes, and the arrows.
#include <cuda_fp16.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "CaptureLog.h"
#include "RendererFixture.h"

namespace render_test {
namespace {

const float nan = std::numeric_limits<float>::quiet_NaN();
// Field of 64 x 48 vectors over a 256 x 192 image (grid spacing 4 image pixels), drawn into
// the whole 400 x 300 framebuffer: one field cell is 6.25 screen pixels.
constexpr uint32_t field_w = 64, field_h = 48, spacing = 4;
constexpr float screen_per_cell = float(fb_width) / field_w;

// Lamb-Oseen vortex of circulation gamma (pixels x cells per frame) and core radius rc (cells)
// around (cx, cy); positive gamma gives positive curl dv/dx - du/dy in image axes.
std::pair<float, float> vortex(float x, float y, float cx, float cy, float gamma, float rc) {
    const float dx = x - cx, dy = y - cy, r2 = dx * dx + dy * dy;
    if (r2 == 0.0f) return {0.0f, 0.0f};
    const float speed_over_r = gamma / (2.0f * float(M_PI) * r2) * (1.0f - std::exp(-r2 / (rc * rc)));
    return {-speed_over_r * dy, speed_over_r * dx};
}

std::shared_ptr<OpticalFlowImage> field_frame(const Field& field) {
    auto frame = image_frame(field_w * spacing, field_h * spacing, test_pattern(field_w * spacing, field_h * spacing));
    frame->processed_vecs = half_field(field_w, field_h, field);
    return frame;
}

// Centre of a field cell on screen.
Vec2 cell(float x, float y) {
    return {(x + 0.5f) * screen_per_cell, (y + 0.5f) * screen_per_cell};
}

enum class Kind { High, Low, Middle, Missing };

// What a person calls the ends and the middle of each map in each theme.
bool looks_like(Kind kind, const Rgb& p, int color_map, int theme) {
    const bool dark = theme == 0;
    switch (kind) {
        case Kind::Missing: return p.distance(background) <= 2;
        case Kind::High:
            if (color_map == 0) return p.r > p.b + 80;                    // red end
            return p.r > 200 && p.g > 200 && p.b < 180;                   // yellow end
        case Kind::Low:
            if (color_map == 0) return p.b > p.r + 80;                    // blue end
            return dark ? p.brightness() < 40 : (p.b > p.g + 40 && p.r > p.g);  // black / violet
        case Kind::Middle:
            if (color_map == 0) return dark ? p.brightness() < 60 : (p.r > 235 && p.g > 235 && p.b > 235);
            return p.distance(background) > 24 && (dark ? p.r > p.g + 60 : p.g > p.r + 60);  // inferno red, viridis teal
    }
    return false;
}

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::High: return "high end";
        case Kind::Low: return "low end";
        case Kind::Middle: return "middle";
        case Kind::Missing: return "background";
    }
    return "";
}

struct Probe {
    Vec2 cell;
    Kind kind;
};

// Two counter-rotating vortices: positive curl at the left core, negative at the right;
// the last eight columns are missing (masked) vectors.
std::pair<float, float> vortex_pair(uint32_t x, uint32_t y) {
    if (x >= field_w - 8) return {nan, nan};
    const auto [u1, v1] = vortex(float(x), float(y), 18, 24, 150, 4);
    const auto [u2, v2] = vortex(float(x), float(y), 38, 24, -150, 4);
    return {u1 + u2, v1 + v2};
}

std::pair<float, float> single_vortex(uint32_t x, uint32_t y) {
    return vortex(float(x), float(y), 32, 24, 150, 4);
}

TEST_F(RendererTest, ScalarLayersShowTheMapsEndsAndMiddleWhereTheFlowPutsThem) {
    struct Case {
        const char* name;
        DisplayOption option;
        int color_map;
        float range;  // display_range is (-range, range), or (0, range) for the magnitude
        Field field;
        std::vector<Probe> probes;
    };
    // Core vorticity of each vortex: 150 / (pi 4^2) = 3 per cell, 0.75 per image pixel.
    const Case cases[] = {
        {"vorticity_pair",
         DisplayOption::Vorticity,
         0,
         0.3f,
         vortex_pair,
         {{{18, 24}, Kind::High}, {{38, 24}, Kind::Low}, {{28, 4}, Kind::Middle}, {{4, 44}, Kind::Middle},
          {{60, 24}, Kind::Missing}}},
        // u is positive above a vortex of positive curl (y down) and negative below it.
        {"u_single_vortex",
         DisplayOption::U,
         0,
         2.0f,
         single_vortex,
         {{{32, 19}, Kind::High}, {{32, 29}, Kind::Low}, {{2, 24}, Kind::Middle}, {{62, 24}, Kind::Middle}}},
        {"v_single_vortex",
         DisplayOption::V,
         0,
         2.0f,
         single_vortex,
         {{{37, 24}, Kind::High}, {{27, 24}, Kind::Low}, {{32, 2}, Kind::Middle}, {{32, 46}, Kind::Middle}}},
        // Speed: still at the centre, fastest about 1.1 core radii out.
        {"magnitude_single_vortex",
         DisplayOption::VelocityMagnitude,
         1,
         3.0f,
         single_vortex,
         {{{32, 24}, Kind::Low}, {{32, 19.5f}, Kind::High}, {{36.5f, 24}, Kind::High}}},
    };
    for (int theme : {0, 1}) {
        for (const Case& c : cases) {
            const std::string name = std::string(c.name) + (theme == 0 ? "_dark" : "_light");
            auto& settings = renderer->display_settings;
            settings.scalar_field = int32_t(c.option);
            settings.color_map = c.color_map;
            settings.theme = theme;
            settings.display_range[0] = c.option == DisplayOption::VelocityMagnitude ? 0.0f : -c.range;
            settings.display_range[1] = c.range;
            draw_full(field_frame(c.field), name);
            for (const Probe& probe : c.probes) {
                const Vec2 at = cell(probe.cell.x, probe.cell.y);
                const Rgb p = window->at(int(at.x), int(at.y));
                EXPECT_TRUE(looks_like(probe.kind, p, c.color_map, theme))
                    << name << ": cell (" << probe.cell.x << ", " << probe.cell.y << ") should show the "
                    << kind_name(probe.kind) << ", shows " << p.r << " " << p.g << " " << p.b;
            }
        }
    }
}

TEST_F(RendererTest, LightThemeColoursDifferFromDarkOnes) {
    auto& settings = renderer->display_settings;
    settings.scalar_field = int32_t(DisplayOption::Vorticity);
    settings.display_range[0] = -0.3f;
    settings.display_range[1] = 0.3f;
    settings.show_vectors = true;
    settings.vector_downsample = 4;
    const auto frame = field_frame(vortex_pair);
    std::vector<uint8_t> screens[2];
    for (int theme : {0, 1}) {
        settings.theme = theme;
        draw_full(frame, theme == 0 ? "themes_dark" : "themes_light");
        screens[theme] = window->pixels;
    }
    // Compared over the field but the missing columns: the middle colour covers most of it.
    int differing = 0, total = 0;
    for (int y = 0; y < fb_height; ++y)
        for (int x = 0; x < int((field_w - 8) * screen_per_cell); ++x) {
            const size_t i = (size_t(y) * fb_width + x) * 3;
            int d = 0;
            for (int ch = 0; ch < 3; ++ch) d = std::max(d, std::abs(int(screens[0][i + ch]) - int(screens[1][i + ch])));
            differing += d > 60;
            ++total;
        }
    EXPECT_GT(differing, total * 9 / 10);
}

TEST_F(RendererTest, ColourScaleRunsFromTheTopColourAtTheTopToTheBottomColourAtTheBottom) {
    const Vec2 fb{float(fb_width), float(fb_height)};
    auto& settings = renderer->display_settings;
    settings.scalar_field = int32_t(DisplayOption::U);
    settings.display_range[0] = -2.0f;
    settings.display_range[1] = 2.0f;
    for (int color_map : {0, 1})
        for (int theme : {0, 1}) {
            settings.color_map = color_map;
            settings.theme = theme;
            const std::string name = std::string("color_scale_") + (color_map == 0 ? "diverging" : "sequential") +
                                     (theme == 0 ? "_dark" : "_light");
            // A U layer whose left half sits at the range's maximum and right half at its
            // minimum, with the bar beside it.
            clear();
            renderer->current_frame = field_frame([](uint32_t x, uint32_t) {
                return std::pair<float, float>{x < field_w / 2 ? 2.0f : -2.0f, 0.0f};
            });
            renderer->draw_image({0, 0}, {300, 225}, fb);
            renderer->draw_color_scale({340, 20}, {24, 260}, fb);
            window->read();
            window->save_png(name);
            const Rgb top = window->at(352, 20), bottom = window->at(352, 279), middle = window->at(352, 150);
            EXPECT_LE(top.distance(window->at(75, 100)), 2) << name << ": top of the bar = the range's maximum";
            EXPECT_LE(bottom.distance(window->at(225, 100)), 2) << name << ": bottom = the minimum";
            EXPECT_TRUE(looks_like(Kind::High, top, color_map, theme)) << name;
            EXPECT_TRUE(looks_like(Kind::Low, bottom, color_map, theme)) << name;
            EXPECT_TRUE(looks_like(Kind::Middle, middle, color_map, theme)) << name;
            // It fills its rectangle and nothing else.
            EXPECT_EQ(drawn_pixels(340, 20, 364, 280), 24 * 260) << name;
            EXPECT_EQ(drawn_pixels(300, 0, 340, fb_height), 0) << name;
            EXPECT_EQ(drawn_pixels(364, 0, fb_width, fb_height), 0) << name;
            EXPECT_EQ(drawn_pixels(340, 0, 364, 20), 0) << name;
        }
}

TEST_F(RendererTest, ArrowsAppearWhereTheFieldMovesAndNotWhereItIsMissingOrStill) {
    auto& settings = renderer->display_settings;
    settings.scalar_field = int32_t(DisplayOption::None);
    settings.show_vectors = true;
    settings.vector_downsample = 4;
    settings.vector_scale = 3.0f;
    settings.display_range[0] = 0.0f;
    settings.display_range[1] = 4.0f;
    // Left half moves (3, 1) px per frame, right half is masked (its last quarter overflowed to
    // infinity), the top quarter is still.
    const Field field = [](uint32_t x, uint32_t y) -> std::pair<float, float> {
        if (x >= field_w * 3 / 4) return {std::numeric_limits<float>::infinity(), 1.0f};
        if (x >= field_w / 2) return {nan, nan};
        if (y < field_h / 4) return {0.0f, 0.0f};
        return {3.0f, 1.0f};
    };
    for (int theme : {0, 1}) {
        settings.theme = theme;
        draw_full(field_frame(field), theme == 0 ? "arrows_dark" : "arrows_light");
        // One arrow per 4 x 4 cells from the sampled cell's centre, 9.5 image px long: a
        // point a third along each arrow is covered.
        int missing_arrows = 0;
        for (uint32_t gy = field_h / 4 / 4; gy < field_h / 4; ++gy)
            for (uint32_t gx = 0; gx < field_w / 2 / 4; ++gx) {
                const float tail_x = (gx * 4 * spacing + 2.0f) * screen_per_cell / spacing;
                const float tail_y = (gy * 4 * spacing + 2.0f) * screen_per_cell / spacing;
                const int x = int(tail_x + 3.0f * screen_per_cell / spacing * 3.0f / std::sqrt(10.0f) * 1.0f);
                const int y = int(tail_y + 3.0f * screen_per_cell / spacing * 1.0f / std::sqrt(10.0f));
                missing_arrows += drawn_pixels(x - 1, y - 1, x + 2, y + 2) < 3;
            }
        EXPECT_EQ(missing_arrows, 0) << "theme " << theme;
        // The arrows of the last moving column end before x = 32 cells.
        EXPECT_EQ(drawn_pixels(int(32 * screen_per_cell), 0, fb_width, fb_height), 0) << "masked half, theme " << theme;
        EXPECT_EQ(drawn_pixels(0, 0, fb_width, int(11 * screen_per_cell)), 0) << "still quarter, theme " << theme;
    }
}

TEST_F(RendererTest, DownsamplingOfZeroOrBeyondTheFieldStillDrawsArrows) {
    auto& settings = renderer->display_settings;
    settings.scalar_field = int32_t(DisplayOption::None);
    settings.show_vectors = true;
    settings.vector_scale = 1.0f;  // arrows of 2 px on a 4 px grid: apart at every factor
    const auto frame = field_frame([](uint32_t, uint32_t) { return std::pair<float, float>{2.0f, 0.0f}; });
    struct Case {
        uint32_t downsample;
        int min_arrows;  // arrow tails found along the top row
    };
    for (const Case c : {Case{0, 40}, Case{1, 40}, Case{1000, 1}, Case{field_h + 1, 1}}) {
        settings.vector_downsample = c.downsample;
        draw_full(frame, "downsample_" + std::to_string(c.downsample));
        EXPECT_GT(drawn_pixels(0, 0, fb_width, fb_height), 0) << c.downsample;
        // Arrows along the first row, told apart by their warm fill between dark outlines.
        const int y = int(2.0f * screen_per_cell / spacing);
        const auto fill = [&](int x) { return window->at(x, y).r > 180; };
        int tails = 0;
        for (int x = 1; x < fb_width; ++x) tails += fill(x) && !fill(x - 1);
        EXPECT_GE(tails, c.min_arrows) << c.downsample;
        EXPECT_EQ(settings.vector_downsample, c.downsample) << "the setting itself is left as typed";
    }
}

TEST_F(RendererTest, RawEngineVectorsShowAsTheirHalfFloatField) {
    auto& settings = renderer->display_settings;
    settings.scalar_field = int32_t(DisplayOption::U);
    settings.display_range[0] = -2.0f;
    settings.display_range[1] = 2.0f;
    // u = (x - 32) / 16 px per frame, as 32-per-pixel fixed point and as half floats.
    std::vector<int16_t> fixed(field_w * field_h * 2);
    for (uint32_t y = 0; y < field_h; ++y)
        for (uint32_t x = 0; x < field_w; ++x) fixed[(y * field_w + x) * 2] = int16_t((int(x) - 32) * 2);
    const Field half = [](uint32_t x, uint32_t) { return std::pair<float, float>{(float(x) - 32.0f) / 16.0f, 0.0f}; };

    auto processed = field_frame(half);
    draw_full(processed, "u_processed");
    const std::vector<uint8_t> expected = window->pixels;

    auto raw_s16 = field_frame(half);
    raw_s16->processed_vecs.reset();
    raw_s16->raw_vecs = device_image(ImageFormat(field_w, field_h, PixelFormat::S16x2), fixed.data());
    draw_full(raw_s16, "u_raw_s16");
    EXPECT_EQ(window->pixels, expected) << "S16x2 engine output";

    auto raw_f16 = field_frame(half);
    raw_f16->raw_vecs = raw_f16->processed_vecs;
    raw_f16->processed_vecs.reset();
    draw_full(raw_f16, "u_raw_f16");
    EXPECT_EQ(window->pixels, expected) << "F16x2 engine output";

    auto raw_f32 = field_frame(half);
    raw_f32->processed_vecs.reset();
    std::vector<float> floats(field_w * field_h, 0.0f);
    raw_f32->raw_vecs = device_image(ImageFormat(field_w, field_h, PixelFormat::F32), floats.data());
    renderer->current_frame = raw_f32;
    try {
        renderer->draw_image({0, 0}, {float(fb_width), float(fb_height)}, {float(fb_width), float(fb_height)});
        ADD_FAILURE() << "an F32 engine output drew";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "unknown vectors_eng_ref pixel format 4");
    }

    // Without any vectors a field layer shows nothing.
    auto none = field_frame(half);
    none->processed_vecs.reset();
    draw_full(none, "");
    EXPECT_EQ(drawn_pixels(0, 0, fb_width, fb_height), 0);
}

TEST_F(RendererTest, InteropAndHostUploadsShowTheSame) {
    auto& settings = renderer->display_settings;
    settings.display_range[0] = -0.3f;
    settings.display_range[1] = 0.3f;
    const auto frame = field_frame(vortex_pair);
    std::vector<uint8_t> host_path[2];
    for (int32_t option : {int32_t(DisplayOption::InputImage), int32_t(DisplayOption::Vorticity)}) {
        settings.scalar_field = option;
        draw_full(frame, "");
        host_path[option == int32_t(DisplayOption::Vorticity)] = window->pixels;
    }
    // On a driver that registers textures the device images reach them without the host.
    struct DriverGuard {
        DriverGuard() { TextureManager::set_driver_is_nvidia(true); }
        ~DriverGuard() { TextureManager::set_driver_is_nvidia(false); }
    } nvidia;
    renderer = std::make_unique<GLRenderer>();
    renderer->display_settings.display_range[0] = -0.3f;
    renderer->display_settings.display_range[1] = 0.3f;
    frame->host_image.reset();  // the input image can come from the device copy only
    for (int32_t option : {int32_t(DisplayOption::InputImage), int32_t(DisplayOption::Vorticity)}) {
        renderer->display_settings.scalar_field = option;
        CaptureLog log;
        draw_full(frame, option == int32_t(DisplayOption::Vorticity) ? "vorticity_interop" : "input_interop");
        const std::string text = log.text();
        EXPECT_NE(text.find("cuda register success"), std::string::npos) << option << text;
        EXPECT_EQ(window->pixels, host_path[option == int32_t(DisplayOption::Vorticity)]) << option;
    }
}

}  // namespace
}  // namespace render_test

// What the renderer's image layer puts on screen: the camera image fitted into the display
// rectangle, zoom and pan, and nothing for an empty rectangle or without a frame.
#include <algorithm>
#include <cmath>
#include <limits>

#include "MallocImageOwned.h"
#include "Mat3.h"
#include "RendererFixture.h"

namespace render_test {
namespace {

// Screen pixels of the box against the source pixel each one shows (nearest sampling of
// source = origin + (screen - box corner + 0.5) / magnification).
struct Match {
    double correlation = 0;
    double exact_fraction = 0;
};

Match compare(const GLWindow& window, const std::vector<uint8_t>& source, uint32_t source_width, int x0, int y0, int x1,
              int y1, double magnification, double origin_x, double origin_y) {
    std::vector<double> shown, expected;
    int exact = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double sx = origin_x + (x - x0 + 0.5) / magnification;
            const double sy = origin_y + (y - y0 + 0.5) / magnification;
            const auto value_at = [&](double fx, double fy) { return int(source[size_t(fy) * source_width + size_t(fx)]); };
            const Rgb p = window.at(x, y);
            shown.push_back(p.r);
            expected.push_back(value_at(sx, sy));
            // A pixel centre exactly on a texel edge may take either texel.
            bool match = false;
            for (double ex : {-1e-3, 1e-3})
                for (double ey : {-1e-3, 1e-3}) {
                    const int value = value_at(std::max(sx + ex, 0.0), std::max(sy + ey, 0.0));
                    match = match || (p.r == value && p.g == value && p.b == value);
                }
            exact += match;
        }
    return {correlation(shown, expected), double(exact) / double(shown.size())};
}

TEST_F(RendererTest, InputImageFillsTheRectangleWithItsAspectKept) {
    const uint32_t w = 200, h = 100;
    const auto source = test_pattern(w, h);
    // A 300 x 220 rectangle at (50, 40): the 2:1 image is 300 wide, 150 high, centred.
    draw(image_frame(w, h, source), {50, 40}, {300, 220}, "input_image_aspect");
    const Match match = compare(*window, source, w, 50, 75, 350, 225, 1.5, 0, 0);
    EXPECT_GT(match.correlation, 0.99);
    EXPECT_GT(match.exact_fraction, 0.97);
    // Above and below the image inside the rectangle, and all around the rectangle: untouched.
    EXPECT_EQ(drawn_pixels(50, 40, 350, 74), 0);
    EXPECT_EQ(drawn_pixels(50, 226, 350, 260), 0);
    EXPECT_EQ(drawn_pixels(0, 0, 50, fb_height), 0);
    EXPECT_EQ(drawn_pixels(350, 0, fb_width, fb_height), 0);
    EXPECT_EQ(drawn_pixels(50, 0, 350, 40), 0);
    // The image's first and last rows are there.
    EXPECT_EQ(drawn_pixels(50, 75, 350, 76), 300);
    EXPECT_EQ(drawn_pixels(50, 224, 350, 225), 300);
}

TEST_F(RendererTest, PreprocessedImageIsTheProcessedOne) {
    const uint32_t w = 200, h = 150;
    const auto source = test_pattern(w, h);
    auto frame = image_frame(w, h, source);
    std::vector<uint8_t> inverted(source);
    for (auto& v : inverted) v = uint8_t(255 - v);
    frame->processed_image = device_image(ImageFormat(w, h, PixelFormat::U8), inverted.data());
    renderer->display_settings.scalar_field = int32_t(DisplayOption::PreprocessedImage);
    draw(frame, {0, 0}, {float(fb_width), float(fb_height)}, "preprocessed_image");
    const Match match = compare(*window, inverted, w, 0, 0, fb_width, fb_height, 2.0, 0, 0);
    EXPECT_GT(match.exact_fraction, 0.97);
}

TEST_F(RendererTest, ZoomAndPanShowThePartOfTheImageAsked) {
    const uint32_t side = 200;
    const auto source = test_pattern(side, side);
    const auto frame = image_frame(side, side, source);
    struct Case {
        const char* name;
        float zoom, pan_x, pan_y;
        double origin_x, origin_y;  // source pixel at the view's top left
    };
    // Pans are in the image's NDC (y up); zoom 2 shows half the image each way, x3 on screen.
    const Case cases[] = {
        {"zoom1", 1.0f, 0.0f, 0.0f, 0, 0},
        {"zoom2_centre", 2.0f, 0.0f, 0.0f, 50, 50},
        {"zoom2_pan_left", 2.0f, 0.5f, 0.0f, 0, 50},
        {"zoom2_pan_up", 2.0f, 0.0f, -0.5f, 50, 0},
    };
    for (const Case& c : cases) {
        renderer->display_settings.zoom = c.zoom;
        renderer->display_settings.pan_x = c.pan_x;
        renderer->display_settings.pan_y = c.pan_y;
        draw(frame, {50, 0}, {300, 300}, c.name);
        const Match match = compare(*window, source, side, 50, 0, 350, 300, 1.5 * c.zoom, c.origin_x, c.origin_y);
        EXPECT_GT(match.correlation, 0.99) << c.name;
        EXPECT_GT(match.exact_fraction, 0.97) << c.name;
    }
}

TEST_F(RendererTest, NothingIsDrawnWithoutAFrameOrIntoAnEmptyRectangle) {
    const auto frame = image_frame(64, 64, test_pattern(64, 64));
    renderer->display_settings.show_vectors = true;
    struct Case {
        const char* name;
        bool with_frame;
        Vec2 size, framebuffer;
    };
    const Vec2 fb{float(fb_width), float(fb_height)};
    const Case cases[] = {
        {"no frame", false, {300, 200}, fb},
        {"zero width", true, {0, 200}, fb},
        {"zero height", true, {300, 0}, fb},
        {"negative size", true, {-5, 200}, fb},
        {"zero framebuffer", true, {300, 200}, {0, 0}},
    };
    for (const Case& c : cases) {
        clear();
        renderer->current_frame = c.with_frame ? frame : nullptr;
        renderer->draw_image({10, 10}, c.size, c.framebuffer);
        if (c.with_frame) renderer->draw_color_scale({10, 10}, c.size, c.framebuffer);
        window->read();
        EXPECT_EQ(drawn_pixels(0, 0, fb_width, fb_height), 0) << c.name;
        // The zoom of an empty view stays finite and invertible.
        const Mat3 zoom = renderer->compute_zoom_transform(c.size.x, c.size.y);
        for (float e : zoom.m) EXPECT_TRUE(std::isfinite(e)) << c.name;
        EXPECT_NO_THROW(inverse(zoom)) << c.name;
    }
    EXPECT_EQ(renderer->monitor.count(), 0u) << "nothing drawn, nothing timed";
}

TEST_F(RendererTest, ImageSizeIsTheFramesOrAThousand) {
    EXPECT_EQ(renderer->image_width(), 1000u);
    EXPECT_EQ(renderer->image_height(), 1000u);
    Vec2 corner = apply(renderer->ndc_to_pixel_transform(), {1, -1});
    EXPECT_FLOAT_EQ(corner.x, 1000.0f);
    EXPECT_FLOAT_EQ(corner.y, 1000.0f);
    // A 1000 x 1000 image in an 800 x 400 view is stretched twice across.
    Mat3 expected = scale(2.0f, 1.0f);
    EXPECT_EQ(renderer->compute_zoom_transform(800, 400).m, expected.m);

    renderer->current_frame = image_frame(320, 240, test_pattern(320, 240));
    EXPECT_EQ(renderer->image_width(), 320u);
    EXPECT_EQ(renderer->image_height(), 240u);
    corner = apply(renderer->ndc_to_pixel_transform(), {1, -1});
    EXPECT_FLOAT_EQ(corner.x, 320.0f);
    EXPECT_FLOAT_EQ(corner.y, 240.0f);
    renderer->display_settings.zoom = 4.0f;
    renderer->display_settings.pan_x = 0.25f;
    const Vec2 centre = apply(renderer->compute_zoom_transform(320, 240), {0, 0});
    EXPECT_FLOAT_EQ(centre.x, -0.25f);
    EXPECT_FLOAT_EQ(apply(renderer->compute_zoom_transform(320, 240), {1, 0}).x, 0.0f);
    // A zoom typed as 0 would make the view infinite; it counts as 1.
    renderer->display_settings.zoom = 0.0f;
    EXPECT_FLOAT_EQ(apply(renderer->compute_zoom_transform(320, 240), {1, 0}).x, 0.75f);
}

TEST_F(RendererTest, SensorsLargestValueShowsWhite) {
    struct Case {
        PixelFormat format;
        uint32_t max_value;
        uint16_t sample;
        int grey;  // expected framebuffer value
    };
    // 12-bit samples in 16-bit pixels are stretched; full-range ones are shown as they are.
    const Case cases[] = {
        {PixelFormat::U8, 255, 255, 255},       {PixelFormat::U8, 255, 51, 51},
        {PixelFormat::U16, 4095, 4095, 255},    {PixelFormat::U16, 4095, 1365, 85},
        {PixelFormat::U16, 65535, 65535, 255},  {PixelFormat::U16, 65535, 4095, 16},
    };
    for (const Case& c : cases) {
        const ImageFormat format(16, 12, c.format, 0, c.max_value);
        auto frame = std::make_shared<OpticalFlowImage>();
        auto host = std::make_shared<MallocImageOwned>(format);
        for (uint32_t i = 0; i < format.width * format.height; ++i) {
            if (c.format == PixelFormat::U8)
                host->data[i] = uint8_t(c.sample);
            else
                reinterpret_cast<uint16_t*>(host->data)[i] = c.sample;
        }
        frame->host_image = host;
        frame->raw_image = device_image(format, host->data);
        draw(frame, {0, 0}, {160, 120}, "");
        const Rgb p = window->at(80, 60);
        EXPECT_NEAR(p.r, c.grey, 1) << "max " << c.max_value << " sample " << c.sample;
        EXPECT_EQ(p.r, p.g);
        EXPECT_EQ(p.g, p.b);
    }
}

}  // namespace
}  // namespace render_test

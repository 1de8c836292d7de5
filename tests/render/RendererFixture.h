#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GLRenderer.h"
#include "RenderTestSupport.h"

namespace render_test {

constexpr int fb_width = 400;
constexpr int fb_height = 300;
// The clear colour, (0.3, 0.6, 0.3): no grey value or map colour is this green.
const Rgb background{77, 153, 77};

// One hidden window for the suite, a fresh renderer per test.
class RendererTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { window = std::make_unique<GLWindow>(fb_width, fb_height); }
    static void TearDownTestSuite() { window.reset(); }
    void SetUp() override { renderer = std::make_unique<GLRenderer>(); }
    void TearDown() override { renderer.reset(); }

    void clear() { window->clear(0.3f, 0.6f, 0.3f); }
    // Clears, draws the frame into the rectangle, reads back and saves the screenshot.
    void draw(const std::shared_ptr<OpticalFlowImage>& frame, Vec2 position, Vec2 size, const std::string& screenshot) {
        clear();
        renderer->current_frame = frame;
        renderer->draw_image(position, size, {float(fb_width), float(fb_height)});
        window->read();
        if (!screenshot.empty()) window->save_png(screenshot);
    }
    void draw_full(const std::shared_ptr<OpticalFlowImage>& frame, const std::string& screenshot) {
        draw(frame, {0, 0}, {float(fb_width), float(fb_height)}, screenshot);
    }
    // Pixels in the box that differ from the background by more than a trace.
    int drawn_pixels(int x0, int y0, int x1, int y1) const {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) count += window->at(x, y).distance(background) > 24;
        return count;
    }

    static inline std::unique_ptr<GLWindow> window;
    std::unique_ptr<GLRenderer> renderer;
};

}  // namespace render_test

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CudaImageOwned.h"
#include "OpticalFlowImage.h"

struct GLFWwindow;

namespace render_test {

// One framebuffer pixel, 0..255 per channel.
struct Rgb {
    int r = 0, g = 0, b = 0;
    int distance(const Rgb& other) const;  // largest channel difference
    int brightness() const { return r + g + b; }
};

// A hidden GLFW window with an OpenGL 4.5 core context and the loader set up, current on the
// calling thread (the test's main thread), plus a CUDA context for the device images.
class GLWindow {
public:
    GLWindow(int width, int height);
    ~GLWindow();
    GLWindow(const GLWindow&) = delete;
    GLWindow& operator=(const GLWindow&) = delete;

    void clear(float r, float g, float b);
    // The back buffer after the draws, rows from the top down.
    void read();
    Rgb at(int x, int y) const;
    // Saves the last read under <build>/render-screenshots/<name>.png and returns the path.
    std::string save_png(const std::string& name) const;

    int width, height;
    GLFWwindow* window = nullptr;
    std::vector<uint8_t> pixels;  // RGB, top row first
};

using Field = std::function<std::pair<float, float>(uint32_t, uint32_t)>;

std::shared_ptr<CudaImageOwned> device_image(const ImageFormat& format, const void* rows);
// F16x2 field of the given size, NaN where field returns NaN.
std::shared_ptr<CudaImageOwned> half_field(uint32_t width, uint32_t height, const Field& field);
// U8 image with soft blobs and stripes: structure enough to correlate against.
std::vector<uint8_t> test_pattern(uint32_t width, uint32_t height);
// A frame with host_image, raw_image and processed_image made of the pattern rows.
std::shared_ptr<OpticalFlowImage> image_frame(uint32_t width, uint32_t height, const std::vector<uint8_t>& rows);

// Pearson correlation of two equally long series.
double correlation(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace render_test

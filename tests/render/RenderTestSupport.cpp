/*
 * Gives the render tests a hidden OpenGL window to draw into, a way to get its pixels back, and
 * synthetic images and fields to feed the renderer. A test clears the window, draws, and calls
 * read(), which copies the back buffer into pixels; at() and save_png() see only that copy, so
 * they show nothing drawn since. The frame and field builders fill host memory first and upload it
 * through device_image, which waits for the copy to end.
 */
#include "RenderTestSupport.h"

#include <glad/gl.h>
// glad first: it must see no other GL header.
#include <FreeImage.h>
#include <GLFW/glfw3.h>
#include <cuda_fp16.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "CheckError.h"
#include "MallocImageOwned.h"
#include "Resources.h"
#include "TestContext.h"

namespace render_test {

// Against the background (77, 153, 77), the colour (80, 150, 100) differs by 3, 3 and 23, so the
// distance is 23 and the fixture's threshold of 24 does not count it as drawn.
int Rgb::distance(const Rgb& other) const {
    return std::max({std::abs(r - other.r), std::abs(g - other.g), std::abs(b - other.b)});
}

namespace {

// GLFW calls return only a failure value; the text arrives through the callback and waits here for
// the exception messages.
std::string glfw_error;

// GLFW is set up once per process and left for the exit to end: every window of the tests
// and benchmarks lives on the one X connection.
void init_glfw_once() {
    // The static runs the lambda on the first call only. A failed start is remembered too, so
    // later calls throw again without a new attempt.
    static const bool ready = [] {
        // Set before glfwInit, which GLFW allows, so that errors of the initialisation itself are
        // caught.
        glfwSetErrorCallback([](int code, const char* text) { glfw_error = std::to_string(code) + " " + text; });
        return glfwInit() == GLFW_TRUE;
    }();
    if (!ready) throw std::runtime_error("glfwInit failed: " + glfw_error);
}

}  // namespace

GLWindow::GLWindow(int width, int height) : width(width), height(height) {
    make_test_context_current();
    init_glfw_once();
    // Hints affect only windows created after them, so they all have to precede glfwCreateWindow.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_SAMPLES, 4);  // as the program's window
    window = glfwCreateWindow(width, height, "render test", nullptr, nullptr);
    if (!window) throw std::runtime_error("no OpenGL 4.5 core context: " + glfw_error);
    glfwMakeContextCurrent(window);
    // The loader needs a current context, and every gl call below goes through the pointers it
    // fills in.
    if (gladLoadGL(glfwGetProcAddress) == 0) throw std::runtime_error("gladLoadGL failed");
    int fb_width = 0, fb_height = 0;
    glfwGetFramebufferSize(window, &fb_width, &fb_height);
    // Window sizes are in screen coordinates and framebuffer sizes in pixels, which a scaled
    // display can make differ. read() and at() use width and height as pixel counts.
    if (fb_width != width || fb_height != height) throw std::runtime_error("framebuffer size differs from the window's");
}

GLWindow::~GLWindow() {
    glfwDestroyWindow(window);
}

void GLWindow::clear(float r, float g, float b) {
    // glClear ignores the viewport; this gives the draws that follow one that covers the whole
    // window.
    glViewport(0, 0, width, height);
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void GLWindow::read() {
    glFinish();
    std::vector<uint8_t> bottom_up(size_t(width) * height * 3);
    // The default alignment of 4 would pad rows: at width 50 a row of 150 bytes would take 152 and
    // the read would run past bottom_up.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, bottom_up.data());
    // GL keeps an error until it is asked for, so one left by an earlier draw also throws here.
    if (glGetError() != GL_NO_ERROR) throw std::runtime_error("glReadPixels failed");
    pixels.resize(bottom_up.size());
    const size_t row = size_t(width) * 3;
    // GL delivers the bottom row first. With height 300, row 0 of pixels comes from row 299 of
    // bottom_up.
    for (int y = 0; y < height; ++y)
        std::copy_n(bottom_up.data() + size_t(height - 1 - y) * row, row, pixels.data() + size_t(y) * row);
}

// Needs an earlier read() and a position inside the window. At width 400, pixel (2, 1) starts at
// byte (400 + 2) * 3 = 1206.
Rgb GLWindow::at(int x, int y) const {
    const uint8_t* p = pixels.data() + (size_t(y) * width + x) * 3;
    return {p[0], p[1], p[2]};
}

std::string GLWindow::save_png(const std::string& name) const {
    init_freeimage_once();
    const std::filesystem::path folder = std::filesystem::path(MORVALEN_BINARY_DIR) / "render-screenshots";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / (name + ".png")).string();
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
    for (int y = 0; y < height; ++y) {
        // FreeImage rows run from the bottom up, pixels in BGR order here.
        BYTE* line = FreeImage_GetScanLine(bitmap, height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const Rgb p = at(x, y);
            line[x * 3 + FI_RGBA_RED] = BYTE(p.r);
            line[x * 3 + FI_RGBA_GREEN] = BYTE(p.g);
            line[x * 3 + FI_RGBA_BLUE] = BYTE(p.b);
        }
    }
    const bool saved = FreeImage_Save(FIF_PNG, bitmap, path.c_str(), PNG_DEFAULT);
    // Released before the check, so a failed save does not leak the bitmap.
    FreeImage_Unload(bitmap);
    if (!saved) throw std::runtime_error("could not save " + path);
    return path;
}

// rows is tightly packed, width_bytes() per row, while the device rows are format.pitch apart.
std::shared_ptr<CudaImageOwned> device_image(const ImageFormat& format, const void* rows) {
    auto image = std::make_shared<CudaImageOwned>(format, cudaStreamPerThread);
    CHECK_CUDA(cudaMemcpy2DAsync(image->device_ptr, format.pitch, rows, format.width_bytes(), format.width_bytes(),
                                 format.height, cudaMemcpyHostToDevice, image->stream));
    // The copy is asynchronous; waiting lets the caller free rows on return, as half_field does
    // with its local vector.
    CHECK_CUDA(cudaStreamSynchronize(image->stream));
    return image;
}

std::shared_ptr<CudaImageOwned> half_field(uint32_t width, uint32_t height, const Field& field) {
    std::vector<__half2> rows(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const auto [u, v] = field(x, y);
            // Rounds to the nearest half, so 0.1 is stored as about 0.09998; NaN stays NaN.
            rows[size_t(y) * width + x] = __floats2half2_rn(u, v);
        }
    return device_image(ImageFormat(width, height, PixelFormat::F16x2), rows.data());
}

std::vector<uint8_t> test_pattern(uint32_t width, uint32_t height) {
    std::vector<uint8_t> rows(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const double fx = double(x) / width, fy = double(y) / height;
            // The ramp and stripes stay between 20 and 180. A blob adds up to 90, so the sum can
            // pass 255, and the clamp below keeps it from wrapping around.
            double value = 60.0 + 80.0 * fx + 40.0 * std::sin(fy * 18.0);
            for (int k = 0; k < 7; ++k) {  // blobs at fixed, irregular places
                // For k = 3 the centre is (0.49, 0.2 + 0.6 * 0.11) = (0.49, 0.266), as fractions
                // of the image size.
                const double cx = 0.1 + 0.13 * k, cy = 0.2 + 0.6 * std::fmod(k * 0.37, 1.0);
                const double r2 = (fx - cx) * (fx - cx) + (fy - cy) * (fy - cy);
                value += 90.0 * std::exp(-r2 / 0.002);
            }
            rows[size_t(y) * width + x] = uint8_t(std::clamp(value, 0.0, 255.0));
        }
    return rows;
}

std::shared_ptr<OpticalFlowImage> image_frame(uint32_t width, uint32_t height, const std::vector<uint8_t>& rows) {
    auto frame = std::make_shared<OpticalFlowImage>();
    const ImageFormat format(width, height, PixelFormat::U8);
    auto host = std::make_shared<MallocImageOwned>(format);
    std::copy(rows.begin(), rows.end(), host->data);
    frame->host_image = host;
    frame->raw_image = device_image(format, rows.data());
    // A second upload rather than a shared pointer, so a change to one device image leaves the
    // other alone.
    frame->processed_image = device_image(format, rows.data());
    return frame;
}

// Gain and offset drop out: {1, 2, 3} against {2, 4, 6} gives 1, so a darkened image still
// correlates fully. A series of one repeated whole number has no variance and gives 0 / 0 = NaN,
// which fails an EXPECT_GT.
double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const size_t n = a.size();
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
    ma /= double(n), mb /= double(n);
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < n; ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

}  // namespace render_test

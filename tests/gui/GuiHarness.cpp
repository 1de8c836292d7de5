/*
 * Runs the GUI window inside the test process, feeds it input and reads back what it draws. The
 * constructor points HOME at a fresh folder before it builds the window, CUDA streams, manager and
 * renderer, and the destructor takes these down and restores HOME. Input, resizing and pixel reads
 * all go through frames(), which sets a hook on the window for a fixed number of frames. So
 * nothing is drawn between calls, and these methods need a harness that has not been closed.
 */
#include "GuiHarness.h"

#define GLFW_INCLUDE_NONE
#include <FreeImage.h>
#include <GLFW/glfw3.h>
#include <glad/gl.h>
#include <imgui.h>

#include <cstdlib>
#include <stdexcept>

#include "CheckError.h"
#include "TestContext.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>

namespace {

std::filesystem::path fresh_home() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvalen-gui-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so pattern holds the real folder name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

// An X server started without -noreset (as xvfb-run starts Xvfb) resets when its last client
// leaves and refuses connections meanwhile; one connection held for the whole process keeps
// the next window from meeting that.
void hold_x_server() {
    static Display* const held = XOpenDisplay(nullptr);
    (void)held;
}

}  // namespace

GuiHarness::GuiHarness(int width, int height) : home(fresh_home()) {
    hold_x_server();
    // The layout file goes to the configuration folder below HOME.
    if (const char* previous = std::getenv("HOME")) {
        old_home = previous;
    }
    setenv("HOME", home.c_str(), 1);
    window = std::make_shared<GUIWindow>(width, height);
    // Input comes through ImGui's IO, not as window events.
    window->redraw_every_frame = true;
    const CUcontext context = make_test_context_current();
    // CUDA ties a stream to the context current at its creation, so the context has to be made
    // current first.
    CHECK_CUDA(cudaStreamCreate(&input_stream));
    CHECK_CUDA(cudaStreamCreate(&output_stream));
    manager = std::make_shared<PipelineManager>(context, input_stream, output_stream);
    renderer = std::make_shared<GLRenderer>();
    manager->pipeline->sink = renderer;
    window->create_components(renderer, manager);
}

void GuiHarness::close() {
    if (closed) {
        return;
    }
    // Set before the work, so the destructor does not repeat a close that threw halfway.
    closed = true;
    if (manager->pipeline->running) {
        manager->pipeline->stop(false);
    }
    glfwSetWindowShouldClose(window->window, GLFW_TRUE);
    window->run();
}

GuiHarness::~GuiHarness() {
    close();
    window.reset();
    renderer.reset();
    manager.reset();
    // The streams go after the manager that was given them.
    cudaStreamDestroy(input_stream);
    cudaStreamDestroy(output_stream);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    if (old_home.empty()) {
        unsetenv("HOME");
    } else {
        setenv("HOME", old_home.c_str(), 1);
    }
}

void GuiHarness::frames(int count, const std::function<void()>& input) {
    window->on_input = input;
    // count must not be negative: the cast would turn -1 into 2^64 - 1 frames.
    window->run_frames(static_cast<uint64_t>(count));
    window->on_input = nullptr;
}

// A click takes two calls, down then up, since ImGui finds clicks by comparing the button between
// frames.
void GuiHarness::mouse(float x, float y, bool down, int count) {
    frames(count, [=] {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(x, y);
        io.MouseDown[0] = down;
    });
}

void GuiHarness::wheel(float x, float y, float steps) {
    // One frame only, as the hook sets the wheel again in each frame: three frames would scroll
    // three times.
    frames(1, [=] {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(x, y);
        io.MouseWheel = steps;
    });
}

void GuiHarness::resize(int width, int height) {
    glfwSetWindowSize(window->window, width, height);
    // The window system applies a new size in its own time, so up to 200 frames are drawn while
    // waiting for it.
    for (int i = 0; i < 200; ++i) {
        frames(1);
        const ImVec2 size = ImGui::GetMainViewport()->Size;
        if (size.x == float(width) && size.y == float(height)) {
            frames(1);
            return;
        }
    }
    throw std::runtime_error("the window did not take the size " + std::to_string(width) + "x" +
                             std::to_string(height));
}

std::vector<uint8_t> GuiHarness::read_frame() {
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window->window, &width, &height);
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    // The hook refers to locals of this method and must be cleared before returning.
    window->on_drawn = [&] {
        CHECK_GL(glPixelStorei(GL_PACK_ALIGNMENT, 1));
        CHECK_GL(glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data()));
    };
    frames(1);
    window->on_drawn = nullptr;
    return rgba;
}

std::array<uint8_t, 3> GuiHarness::pixel(int x, int y) {
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window->window, &width, &height);
    const std::vector<uint8_t> rgba = read_frame();
    // OpenGL's rows run from the bottom up.
    const size_t at = (size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2]};
}

std::filesystem::path GuiHarness::screenshot(const std::string& name) {
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window->window, &width, &height);
    const std::vector<uint8_t> rgba = read_frame();
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
    // Both keep rows from the bottom up.
    for (int y = 0; y < height; ++y) {
        BYTE* line = FreeImage_GetScanLine(bitmap, y);
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            // FreeImage's channel order depends on the platform, hence its index constants; alpha
            // is dropped.
            line[3 * x + FI_RGBA_RED] = p[0];
            line[3 * x + FI_RGBA_GREEN] = p[1];
            line[3 * x + FI_RGBA_BLUE] = p[2];
        }
    }
    const std::filesystem::path folder = std::filesystem::path(MORVALEN_BINARY_DIR) / "shots";
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / (name + ".png");
    const bool saved = FreeImage_Save(FIF_PNG, bitmap, path.c_str(), 0);
    // Freed before the check, so a failed save does not leak the bitmap.
    FreeImage_Unload(bitmap);
    if (!saved) {
        throw std::runtime_error("could not write " + path.string());
    }
    return path;
}

// Maps the image rectangle to -1..1 with y pointing up. With the image at (100, 50) and size 400 x
// 200, the point (300, 100) gives (0, 0.5). The size must not be zero.
Vec2 view_ndc(const DisplayWindow& view, float x, float y) {
    return {2.0f * (x - view.image_position.x) / view.image_size.x - 1.0f,
            1.0f - 2.0f * (y - view.image_position.y) / view.image_size.y};
}

#pragma once

#include <cuda_runtime.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GLRenderer.h"
#include "PipelineManager.h"
#include "gui/DisplayWindow.h"
#include "gui/GUIWindow.h"

// The program's window road without the entry: a real window under the X server of the
// test run, the CUDA context and streams, the manager, the renderer as the pipeline's sink
// and every panel. Input goes in through ImGui's IO, frame by frame.
class GuiHarness {
public:
    explicit GuiHarness(int width = 1200, int height = 800);
    ~GuiHarness();
    // Stops a running pipeline without draining and closes the window (ImGui and GLFW shut
    // down); the destructor does it when it has not been done.
    void close();
    GuiHarness(const GuiHarness&) = delete;
    GuiHarness& operator=(const GuiHarness&) = delete;

    // Draws `count` frames; `input`, when given, runs in each of them where the mouse is read.
    void frames(int count, const std::function<void()>& input = {});
    // Mouse at (x, y) with the left button up or down, for `count` frames.
    void mouse(float x, float y, bool down, int count = 1);
    // One frame with the mouse at (x, y) and `steps` wheel steps.
    void wheel(float x, float y, float steps);
    // Resizes the window and draws until ImGui's viewport has the new size.
    void resize(int width, int height);

    // RGB of the default framebuffer at (x, y) in window coordinates (top left origin), as
    // drawn in the next frame.
    std::array<uint8_t, 3> pixel(int x, int y);
    // The whole window as drawn in the next frame, saved as a PNG under the build folder's
    // shots/ (the path is returned).
    std::filesystem::path screenshot(const std::string& name);

    DisplaySettings& settings() { return renderer->display_settings; }
    Pipeline& pipeline() { return *manager->pipeline; }

    std::filesystem::path home;
    std::shared_ptr<GUIWindow> window;
    std::shared_ptr<PipelineManager> manager;
    std::shared_ptr<GLRenderer> renderer;
    cudaStream_t input_stream = nullptr;
    cudaStream_t output_stream = nullptr;

private:
    std::vector<uint8_t> read_frame();
    bool closed = false;
    std::string old_home;
};

// The view's normalised device coordinates of a screen point inside the image rectangle.
Vec2 view_ndc(const DisplayWindow& view, float x, float y);

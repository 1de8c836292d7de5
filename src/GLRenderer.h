#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "DisplaySettings.h"
#include "ImageSink.h"
#include "Mat3.h"
#include "MallocImageOwned.h"
#include "OpticalFlowImage.h"
#include "ShaderProgram.h"
#include "TextureManager.h"
#include "cuda_proc/CudaPerformanceMonitor.h"

// The sink of the interactive mode. Its worker only keeps the newest frame; the window's main
// thread (which holds the OpenGL context) takes it once per drawn frame and draws it: one
// scalar layer through the image program, the vectors as arrows through the arrows program.
class GLRenderer : public ImageSink {
public:
    // Main thread, OpenGL context current.
    GLRenderer();
    ~GLRenderer() override;

    std::string name() const override;
    // Worker: pops frames, keeps the newest, paces by limit_fps / max_fps.
    void run() override;

    // Main thread, once per window frame: current_frame = newest_frame (under frame_mutex).
    void take_newest_frame();
    // Draws current_frame into the rectangle (ImGui screen coordinates, origin top left) of a
    // framebuffer of the given size. Nothing without a frame, or for an empty rectangle.
    void draw_image(Vec2 position, Vec2 size, Vec2 framebuffer_size);
    void draw_color_scale(Vec2 position, Vec2 size, Vec2 framebuffer_size);
    // flags bit 0: colour map; bit 8: fixed range (0, 1) instead of display_range.
    void draw_textured_quad(const TextureManager& texture, const Mat3& window_transform, const Mat3& zoom_transform,
                            uint32_t flags);
    Mat3 compute_zoom_transform(float view_width, float view_height) const;
    Mat3 ndc_to_pixel_transform() const;
    // Size of current_frame's processed_image, 1000 without one.
    uint32_t image_width() const;
    uint32_t image_height() const;
    // Main thread: empties flow_input and raw_vecs of newest_frame and current_frame, so the
    // optical-flow engine's buffers go back to their pools before the chain is rebuilt.
    void release_engine_buffers();

    CudaPerformanceMonitor vector_convert_monitor{5, 1000};
    CudaPerformanceMonitor vector_download_monitor{5, 1000};
    DisplaySettings display_settings;
    std::shared_ptr<OpticalFlowImage> current_frame;  // main thread only

private:
    // What the image layer needs from a frame; empty when it has nothing to show.
    struct Layer {
        std::shared_ptr<CPUImageOwned> host_image;
        CudaImageRef device_image;
        bool on_device = false;
        bool present = false;
        float grey_gain = 1.0f;
        uint32_t flags = 0;
        std::shared_ptr<CudaImageOwned> keep;  // owns device_image when it was made here
    };
    Layer image_layer(const OpticalFlowImage& frame) const;
    void draw_arrows(const OpticalFlowImage& frame, const Mat3& window_transform, const Mat3& zoom_transform,
                     Vec2 framebuffer_size);
    // Sleeps as long as the frame-rate limit asks, then notes the time.
    void pace_frames();

    ShaderProgram image_program;
    ShaderProgram arrows_program;
    float grey_gain = 1.0f;  // multiplies grey values (sensors with fewer bits than their samples)
    std::mutex frame_mutex;
    std::shared_ptr<OpticalFlowImage> newest_frame;  // guarded by frame_mutex
    TextureManager image_texture;
    TextureManager color_scale_texture;
    // The quad.
    unsigned quad_vertex_array = 0;
    unsigned quad_vertex_buffer = 0;
    unsigned quad_element_buffer = 0;
    // Uniform locations.
    struct {
        int width_vectors = -1, downsample = -1, pixel_space_to_ndc = -1, window_transform = -1, shaft_width = -1,
            display_scale = -1, display_range = -1, dark_mode = -1, cell_centre = -1, framebuffer_size = -1;
    } arrows_uniforms;
    struct {
        int window_transform = -1, zoom_transform = -1, display_range = -1, color = -1, color_map = -1, dark_mode = -1,
            grey_gain = -1;
    } image_uniforms;
    // The arrows' point buffer.
    unsigned points_vertex_array = 0;
    unsigned points_vertex_buffer = 0;
    uint32_t vectors_width = 0;
    uint32_t vectors_height = 0;
    uint32_t vectors_downsample = 0;
    std::shared_ptr<MallocImageOwned> color_scale_image;
    // Frame-rate limiter (worker only).
    std::chrono::steady_clock::time_point last_frame_time;
    bool has_last_frame_time = false;
};

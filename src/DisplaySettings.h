#pragma once

#include <atomic>
#include <cstdint>

// What the image layer shows.
enum class DisplayOption : int32_t {
    None,
    InputImage,
    PreprocessedImage,
    Vorticity,
    U,
    V,
    VelocityMagnitude,
};

// How the renderer shows a frame. The window thread edits every field; the renderer's worker
// reads limit_fps and max_fps while they change, so those two are atomic.
struct DisplaySettings {
    bool show_vectors = false;
    int32_t scalar_field = 1;                   // a DisplayOption
    float display_range[2] = {-2.5f, 2.5f};     // min, max mapped onto the colour map (options 3-6)
    float vector_scale = 1.0f;                  // arrow length factor
    uint32_t vector_downsample = 2;             // one arrow per this many vectors each way; 0 counts as 1
    int32_t theme = 0;                          // 0 "Dark", 1 "Light"
    std::atomic<bool> limit_fps{false};         // the worker paces frames
    std::atomic<float> max_fps{30.0f};          // the pace, frames per second (below 1 counts as 1)
    bool show_axes = false;
    bool show_color_scale = false;
    int32_t color_map = 0;                      // 0 "Diverging", 1 "Sequential"
    // Units group, read by DisplayWindow's unit functions.
    bool units_enabled = false;
    float pixels_per_meter = 1000.0f;
    float fps = 100.0f;
    bool nondimensional = false;
    float reference_length = 1.0f;
    float reference_velocity = 1.0f;
    // View: zoom is kept in 0.25 .. 20, pans in normalised image coordinates.
    float zoom = 1.0f;
    float pan_x = 0.0f;
    float pan_y = 0.0f;
    bool show_time = false;
};

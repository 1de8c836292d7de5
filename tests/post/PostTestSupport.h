#pragma once

#include <cuda_runtime.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "CudaImageOwned.h"
#include "ImageFormat.h"
#include "OpticalFlowImage.h"

// Hand-made device fields and images for the post-processing tests. Every device image has
// rows padded beyond their width, so a kernel that ignores the pitch reads wrong data.
namespace post_test {

using Vec = std::array<float, 2>;

// A grid of values, row-major.
template <typename T>
struct Grid {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<T> values;

    Grid() = default;
    Grid(uint32_t width, uint32_t height, T fill = T{}) : width(width), height(height), values(size_t(width) * height, fill) {}
    T& at(uint32_t x, uint32_t y) { return values[size_t(y) * width + x]; }
    const T& at(uint32_t x, uint32_t y) const { return values[size_t(y) * width + x]; }
};

using Field = Grid<Vec>;
using Image = Grid<uint8_t>;
using RawField = Grid<std::array<int16_t, 2>>;

// The stream the tests' images live on (created once, like the engine's output stream).
cudaStream_t test_stream();

std::shared_ptr<CudaImageOwned> upload(const Field& field);   // F16x2
std::shared_ptr<CudaImageOwned> upload(const Image& image);   // U8
std::shared_ptr<CudaImageOwned> upload(const RawField& raw);  // S16x2
// Stacks forward over backward into one S16x2 buffer as the accelerator writes it.
std::shared_ptr<CudaImageOwned> upload_stacked(const RawField& forward, const RawField& backward);

Field download_field(const std::shared_ptr<CudaImageOwned>& image);
Image download_image(const std::shared_ptr<CudaImageOwned>& image);

// A field whose vector at (x, y) is f(x, y).
template <typename F>
Field make_field(uint32_t width, uint32_t height, F f) {
    Field field(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) field.at(x, y) = f(x, y);
    return field;
}

// The value half precision stores for v.
float to_half(float v);

bool is_nan(const Vec& v);

// A frame holding only what the caller sets.
std::shared_ptr<OpticalFlowImage> make_frame();

}  // namespace post_test

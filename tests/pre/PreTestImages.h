#pragma once

// Shared helpers of the pre-processing tests: host images, frames and downloads.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <cuda_runtime.h>

#include "CPUImageOwned.h"
#include "CudaImageOwned.h"
#include "CudaImageRef.h"
#include "OpticalFlowImage.h"
#include "PinnedImageOwned.h"
#include "synthetic/ParticleParameters.h"

namespace pretest {

template <typename T>
constexpr PixelFormat pixel_format_of() {
    return sizeof(T) == 1 ? PixelFormat::U8 : PixelFormat::U16;
}

// A host image of dense rows holding `pixels`.
template <typename T>
std::shared_ptr<CPUImageOwned> host_image(const std::vector<T>& pixels, uint32_t width,
                                          uint32_t height) {
    auto image = std::make_shared<MallocImageOwned>(ImageFormat(width, height, pixel_format_of<T>()));
    for (uint32_t y = 0; y < height; ++y) {
        std::memcpy(image->data + static_cast<size_t>(y) * image->format.pitch,
                    pixels.data() + static_cast<size_t>(y) * width, width * sizeof(T));
    }
    return image;
}

// A frame as a source makes it: number and host image only.
template <typename T>
std::shared_ptr<OpticalFlowImage> source_frame(const std::vector<T>& pixels, uint32_t width,
                                               uint32_t height, uint64_t number = 0) {
    auto frame = std::make_shared<OpticalFlowImage>();
    frame->frame_number = number;
    frame->host_image = host_image(pixels, width, height);
    return frame;
}

// A frame whose processed image is the upload of `pixels`, as a step receives it.
template <typename T>
std::shared_ptr<OpticalFlowImage> device_frame(const std::vector<T>& pixels, uint32_t width,
                                               uint32_t height, cudaStream_t stream) {
    auto frame = source_frame(pixels, width, height);
    frame->raw_image = std::make_shared<CudaImageOwned>(frame->host_image, stream);
    frame->processed_image = frame->raw_image;
    return frame;
}

// The device image's pixels as dense rows (waits for the view's stream).
template <typename T>
std::vector<T> download(const CudaImageRef& image) {
    std::shared_ptr<PinnedImageOwned> host = image.download();
    const uint32_t width = image.format.width;
    const uint32_t height = image.format.height;
    std::vector<T> pixels(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        std::memcpy(pixels.data() + static_cast<size_t>(y) * width,
                    host->data + static_cast<size_t>(y) * host->format.pitch, width * sizeof(T));
    }
    return pixels;
}

// Smooth structure plus noise, so that tiles differ and every grey level range is used.
template <typename T>
std::vector<T> textured(uint32_t width, uint32_t height, uint32_t seed, uint32_t top) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-static_cast<int>(top / 8), static_cast<int>(top / 8));
    std::vector<T> pixels(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const double wave = 0.5 + 0.25 * std::sin(x * 0.07 + seed) + 0.2 * std::cos(y * 0.05 * (1 + seed % 3));
            int v = static_cast<int>(wave * top) + noise(rng);
            pixels[static_cast<size_t>(y) * width + x] =
                static_cast<T>(v < 0 ? 0 : (v > static_cast<int>(top) ? top : v));
        }
    }
    return pixels;
}

// Raw accelerator vectors (S16x2, 32 = one pixel) downloaded as one 32-bit word each.
struct RawField {
    explicit RawField(const CudaImageRef& view)
        : cols(view.format.width), rows(view.format.height), words(download<uint32_t>(view)) {}

    // Median in pixels of component 0 (x) or 1 (y) over rows [first, first + count), four
    // cells away from every edge of that band (borders and the seam of a stacked field).
    double median(uint32_t first, uint32_t count, int component) const {
        std::vector<int> values;
        for (uint32_t y = first + 4; y + 4 < first + count; ++y) {
            for (uint32_t x = 4; x + 4 < cols; ++x) {
                values.push_back(static_cast<int16_t>(words[size_t{y} * cols + x] >> (16 * component)));
            }
        }
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2] / 32.0;
    }
    // The forward (top) and backward (bottom) halves of a stacked field.
    double forward(int component) const { return median(0, rows / 2, component); }
    double backward(int component) const { return median(rows / 2, rows / 2, component); }

    uint32_t cols, rows;
    std::vector<uint32_t> words;
};

// 8-bit particle images as the flow tests use them: the generator's defaults.
inline synthetic::ParticleParameters particles() { return synthetic::ParticleParameters{}; }

} // namespace pretest

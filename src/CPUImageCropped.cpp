#include "CPUImageCropped.h"

#include <stdexcept>
#include <utility>

CPUImageCropped::CPUImageCropped(std::shared_ptr<CPUImageOwned> parent_image, uint32_t x, uint32_t y,
                                 uint32_t new_width, uint32_t new_height)
    : parent(std::move(parent_image)) {
    const ImageFormat& old = parent->format;
    // Sums in 64 bits: a large x must not wrap below the width and pass the check.
    if (uint64_t{x} + new_width > old.width) {
        throw std::invalid_argument("crop out of bounds, x + new_width > old_width");
    }
    if (uint64_t{y} + new_height > old.height) {
        throw std::invalid_argument("crop out of bounds, y + new_height > old_height");
    }
    if (new_width == 0) {
        throw std::invalid_argument("crop width is 0");
    }
    if (new_height == 0) {
        throw std::invalid_argument("crop height is 0");
    }
    format = ImageFormat(new_width, new_height, old.pixel_format, old.pitch, old.max_value);
    data = parent->data + uint64_t{y} * old.pitch + uint64_t{x} * old.bytes_per_pixel();
}

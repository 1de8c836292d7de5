/*
 * Maps pixel kinds to byte size, channel count, numpy type and default largest sample, and derives
 * image sizes from them. The free functions hold the tables, and the ImageFormat methods pass
 * their own pixel_format to them. The constructor fills in a zero pitch or largest value, and
 * packed goes through it again to recompute the pitch. A kind without an entry in a table throws
 * std::invalid_argument.
 */
#include "ImageFormat.h"

#include <limits>
#include <stdexcept>

namespace {

std::string number_of(PixelFormat pixel_format) {
    return std::to_string(static_cast<uint32_t>(pixel_format));
}

}  // namespace

uint32_t bytes_per_pixel(PixelFormat pixel_format) {
    switch (pixel_format) {
    case PixelFormat::U8: return 1;
    case PixelFormat::U16: return 2;
    case PixelFormat::U32: return 4;
    case PixelFormat::S16x2: return 4;
    case PixelFormat::F32: return 4;
    case PixelFormat::F32x2: return 8;
    case PixelFormat::F32x3: return 12;
    case PixelFormat::F16: return 2;
    case PixelFormat::F16x2: return 4;
    case PixelFormat::F16x3: return 6;
    case PixelFormat::S16: return 2;
    }
    throw std::invalid_argument("unknown pixel size for format " + number_of(pixel_format));
}

uint32_t channel_count(PixelFormat pixel_format) {
    switch (pixel_format) {
    case PixelFormat::U8:
    case PixelFormat::U16:
    case PixelFormat::U32:
    case PixelFormat::F32:
    case PixelFormat::F16: return 1;
    case PixelFormat::S16x2:
    case PixelFormat::F32x2:
    case PixelFormat::F16x2: return 2;
    case PixelFormat::F32x3:
    case PixelFormat::F16x3: return 3;
    case PixelFormat::S16: break;
    }
    throw std::invalid_argument("unknown number of channels for format " + number_of(pixel_format));
}

// Names the type of one component, not of the pixel: F32x3 gives =f4, and its 3 comes from
// channel_count. In numpy's notation = is native byte order and | means that order does not apply.
std::string numpy_typestr(PixelFormat pixel_format) {
    switch (pixel_format) {
    case PixelFormat::U8: return "|u1";
    case PixelFormat::U16: return "=u2";
    case PixelFormat::U32: return "=u4";
    case PixelFormat::S16x2: return "=i2";
    case PixelFormat::F32:
    case PixelFormat::F32x2:
    case PixelFormat::F32x3: return "=f4";
    case PixelFormat::F16:
    case PixelFormat::F16x2:
    case PixelFormat::F16x3: return "=f2";
    case PixelFormat::S16: break;
    }
    throw std::invalid_argument("unknown numpy typestr for format " + number_of(pixel_format));
}

uint32_t default_max_value(PixelFormat pixel_format) {
    switch (pixel_format) {
    case PixelFormat::U8: return 255;
    case PixelFormat::U16: return 65535;
    case PixelFormat::U32:
    case PixelFormat::S16x2:
    case PixelFormat::F32:
    case PixelFormat::F32x2:
    case PixelFormat::F32x3:
    case PixelFormat::F16:
    case PixelFormat::F16x2:
    case PixelFormat::F16x3:
    case PixelFormat::S16: return 0;
    }
    throw std::invalid_argument("max sample value not set for pixel format " + number_of(pixel_format));
}

ImageFormat::ImageFormat(uint32_t width, uint32_t height, PixelFormat pixel_format, uint32_t pitch,
                         uint32_t max_value)
    : width(width), height(height), pitch(pitch), pixel_format(pixel_format), max_value(max_value) {
    if (this->max_value == 0) {
        this->max_value = default_max_value(pixel_format);
    }
    if (this->pitch == 0) {
        uint64_t packed_pitch = width_bytes();
        // A U16 row of 640 pixels packs to 1280 bytes. An F32x3 row of 400 million pixels needs
        // 4.8 billion, above the 32-bit limit of 4294967295, and the cast below would wrap it.
        if (packed_pitch > std::numeric_limits<uint32_t>::max()) {
            throw std::invalid_argument("row of " + std::to_string(packed_pitch) + " bytes does not fit the pitch");
        }
        this->pitch = static_cast<uint32_t>(packed_pitch);
    }
}

uint32_t ImageFormat::bytes_per_pixel() const {
    // The leading :: is needed because the member of the same name hides the free function here.
    return ::bytes_per_pixel(pixel_format);
}

uint64_t ImageFormat::width_bytes() const {
    return uint64_t{width} * bytes_per_pixel();
}

uint64_t ImageFormat::total_size() const {
    // Counts row padding: U8 at 640x480 with a pitch of 1024 takes 491520 bytes, while pixel_count
    // gives 307200.
    return uint64_t{pitch} * height;
}

uint64_t ImageFormat::pixel_count() const {
    return uint64_t{width} * height;
}

uint32_t ImageFormat::channel_count() const {
    return ::channel_count(pixel_format);
}

std::string ImageFormat::numpy_typestr() const {
    return ::numpy_typestr(pixel_format);
}

ImageFormat ImageFormat::packed() const {
    ImageFormat result(width, height, pixel_format, 0, max_value);
    // The constructor replaces a largest value of 0 by the default, so a U8 format holding 0 would
    // come back with 255 and compare unequal.
    result.max_value = max_value;
    return result;
}

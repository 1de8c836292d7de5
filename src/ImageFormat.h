#pragma once

#include <cstdint>
#include <string>

// Pixel kinds, in the order of their numeric values.
enum class PixelFormat : uint32_t {
    U8,     // 1 byte, 1 channel
    U16,    // 2 bytes, 1 channel
    U32,    // 4 bytes, 1 channel
    S16x2,  // 4 bytes: raw accelerator vectors, two signed 16-bit fixed-point components
    F32,    // 4 bytes
    F32x2,  // 8 bytes
    F32x3,  // 12 bytes
    F16,    // 2 bytes
    F16x2,  // 4 bytes: processed vectors as two half floats
    F16x3,  // 6 bytes
    S16,    // 2 bytes: one signed 16-bit sample (planar copies of raw vectors)
};

// Size and layout of one image. Sizes derived from the fields are computed in 64 bits so
// that large images do not wrap.
struct ImageFormat {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;  // bytes from one row to the next
    PixelFormat pixel_format = PixelFormat::U8;
    uint32_t max_value = 0;  // largest sample value, 0 where the kind has no integer range

    ImageFormat() = default;
    // A pitch of 0 means packed rows; a largest value of 0 means the kind's default
    // (255 for U8, 65535 for U16, else 0). Throws std::invalid_argument for unknown kinds
    // and for a packed row that does not fit the 32-bit pitch.
    ImageFormat(uint32_t width, uint32_t height, PixelFormat pixel_format, uint32_t pitch = 0,
                uint32_t max_value = 0);

    uint32_t bytes_per_pixel() const;
    uint64_t width_bytes() const;  // width * bytes per pixel
    uint64_t total_size() const;   // pitch * height
    uint64_t pixel_count() const;  // width * height
    uint32_t channel_count() const;
    std::string numpy_typestr() const;
    // The same format with packed rows.
    ImageFormat packed() const;

    bool operator==(const ImageFormat& other) const = default;
};

uint32_t bytes_per_pixel(PixelFormat pixel_format);
uint32_t channel_count(PixelFormat pixel_format);
std::string numpy_typestr(PixelFormat pixel_format);
uint32_t default_max_value(PixelFormat pixel_format);

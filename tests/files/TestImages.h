#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

// Image files written through FreeImage for the tests, and scratch folders for them.

// A fresh, empty folder under the build tree, named after the running test.
std::filesystem::path scratch_folder(const std::string& suffix = "");

// Sample value at (x, y), y counted from the top row of the picture.
using Pattern = std::function<uint32_t(uint32_t x, uint32_t y)>;

// The pattern every test image uses unless a test needs another: distinct per file
// (seed), per row and per column, with the top row marked by 250 (8-bit) / 65000 (16-bit).
uint8_t grey8_value(uint32_t seed, uint32_t x, uint32_t y);
uint16_t grey16_value(uint32_t seed, uint32_t x, uint32_t y);

enum class ImageKind {
    Grey8,    // 8-bit grey
    Grey16,   // 16-bit unsigned grey
    Palette,  // 8-bit with a colour palette
    Rgb24,    // 24-bit colour
    Rgba32,   // 32-bit colour with alpha
    Rgb565,   // 16-bit 565 colour (BMP)
    Bits1,    // 1-bit black and white
    Float32,  // 32-bit floating-point grey (TIFF)
    GreyAlpha,  // 8-bit grey with an 8-bit alpha channel (PNG only, written without FreeImage)
};

// Writes a width x height image of the kind in the format the extension names (.png,
// .tif, .bmp). Grey kinds take their samples from the pattern (values wrap to the depth).
void write_image(const std::filesystem::path& path, ImageKind kind, uint32_t width, uint32_t height,
                 const Pattern& pattern);
// An 8-bit grey image filled with grey8_value(seed, ...).
void write_grey8(const std::filesystem::path& path, uint32_t seed, uint32_t width = 37, uint32_t height = 9);

// Writes the first fraction of the bytes of source to target.
void write_truncated(const std::filesystem::path& source, const std::filesystem::path& target, double fraction);
void write_text(const std::filesystem::path& path, const std::string& text);

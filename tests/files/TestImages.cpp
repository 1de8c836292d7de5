/*
 * Produces the image and text files that tests read back, from sample patterns whose values can be
 * computed again for comparison. Most image kinds start as one 8-bit grey bitmap filled from the
 * pattern, which is then moved, recoloured or converted before FreeImage saves it in the format
 * the extension selects. 16-bit grey samples the pattern afresh to keep its full depth, and grey
 * with alpha is assembled byte by byte as a PNG. Failures to build or save an image are thrown as
 * exceptions, so a test doesn't go on without its input.
 */
#include "TestImages.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <zlib.h>
#include <iterator>
#include <stdexcept>

#include "Resources.h"

namespace fs = std::filesystem;

// Must be called from inside a running test, since GoogleTest has no current test info otherwise.
// A second call with the same suffix in one test empties the folder again, so a test that needs
// two folders passes different suffixes.
fs::path scratch_folder(const std::string& suffix) {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name() + suffix;
    // Names of parameterised tests contain slashes, which would turn into nested folders.
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    fs::path folder = fs::path(MORVALEN_BINARY_DIR) / "tests" / "scratch" / "files" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// The modulus keeps the other rows at 0 to 239, so 250 marks the top row alone. Seed 7 at (5, 1)
// gives 217 + 35 + 13 = 265, which wraps to 25.
uint8_t grey8_value(uint32_t seed, uint32_t x, uint32_t y) {
    return y == 0 ? 250 : uint8_t((seed * 31 + x * 7 + y * 13) % 240);
}

// Rows below the top stay under 60000. Seed 15 at (0, 1) gives 61485 + 1031 = 62516, which wraps
// to 2516.
uint16_t grey16_value(uint32_t seed, uint32_t x, uint32_t y) {
    return y == 0 ? 65000 : uint16_t((seed * 4099 + x * 257 + y * 1031) % 60000);
}

namespace {

// The comparison is case-sensitive, so ".PNG" is rejected like an unknown extension.
FREE_IMAGE_FORMAT format_of(const fs::path& path) {
    std::string extension = path.extension().string();
    if (extension == ".png") {
        return FIF_PNG;
    }
    if (extension == ".tif" || extension == ".tiff") {
        return FIF_TIFF;
    }
    if (extension == ".bmp") {
        return FIF_BMP;
    }
    throw std::invalid_argument("no test writer for " + path.string());
}

// Expects a bitmap with 256 palette entries. Index i then stands for grey level i, so conversions
// through the palette see the sample values themselves.
void set_grey_palette(FIBITMAP* bitmap) {
    RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    for (int i = 0; i < 256; ++i) {
        palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = BYTE(i);
    }
}

}  // namespace

// A PNG of colour type 4 (grey, alpha), 8 bits each, alpha opaque; one IDAT chunk.
void write_grey_alpha_png(const fs::path& path, uint32_t width, uint32_t height, const Pattern& pattern) {
    // Uncompressed scan lines: a filter byte, then two bytes per pixel, so a row 3 pixels wide
    // takes 7 bytes.
    std::string raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back('\0');  // no filter
        for (uint32_t x = 0; x < width; ++x) {
            raw.push_back(char(pattern(x, y)));
            raw.push_back(char(255));
        }
    }
    // This is the upper limit for the buffer; compress replaces it with the real length, and the
    // resize below drops the unused tail from the chunk.
    uLongf packed_size = compressBound(raw.size());
    std::string packed(packed_size, '\0');
    if (compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                 raw.size()) != Z_OK)
        throw std::runtime_error("could not compress " + path.string());
    packed.resize(packed_size);
    auto big_endian = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    std::string png = "\x89PNG\r\n\x1a\n";
    // The length field counts the data alone, while the checksum covers the type as well: for IHDR
    // that is 13 bytes against 17.
    auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string body = type + data;
        png += big_endian(uint32_t(data.size())) + body +
               big_endian(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    };
    chunk("IHDR", big_endian(width) + big_endian(height) + std::string{8, 4, 0, 0, 0});
    chunk("IDAT", packed);
    chunk("IEND", "");
    write_text(path, png);
}

void write_image(const fs::path& path, ImageKind kind, uint32_t width, uint32_t height, const Pattern& pattern) {
    init_freeimage();
    // FreeImage rows run from the bottom up: scan line height - 1 is the top row.
    auto top_row = [&](uint32_t scan_line) { return height - 1 - scan_line; };

    FreeImageBitmap grey8(FreeImage_Allocate(int(width), int(height), 8));
    set_grey_palette(grey8.get());
    for (uint32_t line = 0; line < height; ++line) {
        BYTE* row = FreeImage_GetScanLine(grey8.get(), int(line));
        for (uint32_t x = 0; x < width; ++x) {
            // The cast keeps the low 8 bits, so a 16-bit sample of 65000 becomes 232 here.
            row[x] = BYTE(pattern(x, top_row(line)));
        }
    }

    FreeImageBitmap image;
    switch (kind) {
        case ImageKind::Grey8:
            image = std::move(grey8);
            break;
        case ImageKind::Grey16:
            // FreeImage_Allocate would make a 16-bit bitmap of packed colour; the explicit type
            // makes it single grey samples.
            image.reset(FreeImage_AllocateT(FIT_UINT16, int(width), int(height), 16));
            for (uint32_t line = 0; line < height; ++line) {
                auto* row = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(image.get(), int(line)));
                for (uint32_t x = 0; x < width; ++x) {
                    row[x] = uint16_t(pattern(x, top_row(line)));
                }
            }
            break;
        case ImageKind::Palette: {
            image = std::move(grey8);
            RGBQUAD* palette = FreeImage_GetPalette(image.get());
            // Green keeps the value i from the grey palette, so index 10 shows as (245, 10, 5)
            // while the stored indices stay the pattern's samples.
            for (int i = 0; i < 256; ++i) {
                palette[i].rgbRed = BYTE(255 - i);
                palette[i].rgbBlue = BYTE(i / 2);
            }
            break;
        }
        case ImageKind::Rgb24:
            image.reset(FreeImage_ConvertTo24Bits(grey8.get()));
            break;
        case ImageKind::Rgba32:
            image.reset(FreeImage_ConvertTo32Bits(grey8.get()));
            break;
        case ImageKind::Rgb565:
            image.reset(FreeImage_ConvertTo16Bits565(grey8.get()));
            break;
        case ImageKind::Bits1:
            // Samples of 128 and above turn white, the others black, so the marked top row of 250
            // comes out white.
            image.reset(FreeImage_Threshold(grey8.get(), 128));
            break;
        case ImageKind::Float32:
            // The conversion scales samples to the range 0 to 1: 250 becomes about 0.98.
            image.reset(FreeImage_ConvertToFloat(grey8.get()));
            break;
        case ImageKind::GreyAlpha:
            // FreeImage writes no grey+alpha PNG: its 32-bit images are saved as RGBA.
            write_grey_alpha_png(path, width, height, pattern);
            return;
    }
    // An empty bitmap, left by a failed allocation or conversion, is caught before the save is
    // tried.
    if (!image || !FreeImage_Save(format_of(path), image.get(), path.c_str(), 0)) {
        throw std::runtime_error("could not write test image " + path.string());
    }
}

void write_grey8(const fs::path& path, uint32_t seed, uint32_t width, uint32_t height) {
    write_image(path, ImageKind::Grey8, width, height, [seed](uint32_t x, uint32_t y) { return grey8_value(seed, x, y); });
}

// The fraction must lie between 0 and 1. The byte count is rounded down: half of 1001 bytes is
// 500.
void write_truncated(const fs::path& source, const fs::path& target, double fraction) {
    std::ifstream in(source, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::ofstream out(target, std::ios::binary);
    out.write(bytes.data(), std::streamsize(double(bytes.size()) * fraction));
}

void write_text(const fs::path& path, const std::string& text) {
    // Binary mode keeps line endings as given, which the PNG bytes passed in above depend on. The
    // temporary stream closes at the end of the statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary) << text;
}

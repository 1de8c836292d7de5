/*
 * Decides whether a decoded FreeImage bitmap holds plain grey samples and puts its kind into
 * words. image_kind_name sorts by FreeImage's image type first; only FIT_BITMAP, which covers
 * several layouts, goes on to bitmap_kind, where bit depth and colour type decide. png_colour_type
 * is the one step that reads the file instead of the bitmap.
 */
#include "ImageKind.h"

#include <array>
#include <fstream>

namespace {

// The colour type byte of a PNG file's header (4: grey with alpha), or -1.
int png_colour_type(const std::string& path) {
    // Signature (8 bytes), IHDR length and name (8), width, height (8), bit depth (1).
    constexpr std::array<unsigned char, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::ifstream file(path, std::ios::binary);
    std::array<unsigned char, 26> header{};
    // A file that cannot be opened or has fewer than 26 bytes fails here. The 26 bytes end with
    // the colour type, at index 25.
    if (!file.read(reinterpret_cast<char*>(header.data()), header.size()))
        return -1;
    for (size_t i = 0; i < signature.size(); ++i)
        if (header[i] != signature[i])
            return -1;
    return header[25];
}

// "an 8-bit", "a 4-bit", ...
std::string bits_text(unsigned bits) {
    // Picks the article by sound: eight, eleven and eighteen start with a vowel.
    return (bits == 8 || bits == 11 || bits == 18 ? "an " : "a ") + std::to_string(bits) + "-bit";
}

std::string bitmap_kind(FIBITMAP* bitmap, const std::string& path) {
    const unsigned bits = FreeImage_GetBPP(bitmap);
    const FREE_IMAGE_COLOR_TYPE colour = FreeImage_GetColorType(bitmap);
    // FreeImage reports 32-bit pixels whose alpha is opaque everywhere as RGB: the file still
    // has the channel.
    if (bits == 32 && colour != FIC_CMYK) {
        // Files that are not PNG give -1 and so take the RGB wording below. CMYK pixels also have
        // 32 bits, hence their exclusion above.
        if (png_colour_type(path) == 4)
            return "a grey image with an alpha channel";
        return "an RGB image with an alpha channel";
    }
    switch (colour) {
    case FIC_MINISBLACK:
    case FIC_MINISWHITE:
        // Tested before the inverted case, so a 1-bit image gets this name whichever value is
        // white.
        if (bits == 1)
            return "a 1-bit black-and-white image";
        if (FreeImage_GetColorType(bitmap) == FIC_MINISWHITE)
            return "an inverted grey image (0 is white)";
        return bits_text(bits) + " grey image";
    case FIC_PALETTE:
        return bits == 1 ? "a 1-bit black-and-white image" : bits_text(bits) + " palette image";
    case FIC_CMYK:
        return "a CMYK image";
    case FIC_RGB:
    default:
        return bits == 16 ? "a 16-bit RGB image" : "an RGB image";
    }
}

}  // namespace

bool is_grey8(FIBITMAP* bitmap) {
    return FreeImage_GetImageType(bitmap) == FIT_BITMAP && FreeImage_GetBPP(bitmap) == 8 &&
           FreeImage_GetColorType(bitmap) == FIC_MINISBLACK;
}

bool is_grey16(FIBITMAP* bitmap) {
    // The depth alone would not do: signed grey (FIT_INT16) and packed 16-bit RGB bitmaps have 16
    // bits per pixel too.
    return FreeImage_GetImageType(bitmap) == FIT_UINT16 && FreeImage_GetBPP(bitmap) == 16;
}

std::string image_kind_name(FIBITMAP* bitmap, const std::string& path) {
    switch (FreeImage_GetImageType(bitmap)) {
    case FIT_BITMAP:
        return bitmap_kind(bitmap, path);
    case FIT_UINT16:
        return "a 16-bit grey image";
    case FIT_INT16:
        return "a signed 16-bit grey image";
    case FIT_UINT32:
    case FIT_INT32:
        return "a 32-bit integer grey image";
    case FIT_FLOAT:
    case FIT_DOUBLE:
        return "a floating-point grey image";
    case FIT_COMPLEX:
        return "a complex-valued image";
    case FIT_RGB16:
        return "a 16-bit-per-channel RGB image";
    case FIT_RGBA16:
        return "a 16-bit-per-channel RGB image with an alpha channel";
    case FIT_RGBF:
    case FIT_RGBAF:
        return "a floating-point RGB image";
    default:
        return "an image of an unknown kind";
    }
}

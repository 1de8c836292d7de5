// The window icon, apart from the other resources: it is the only one that needs GLFW.
#include "Resources.h"

#define GLFW_INCLUDE_NONE
#include <FreeImage.h>
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>

GLFWimage load_window_icon() {
    init_freeimage();
    std::filesystem::path path = executable_directory() / "resources" / "morvalen.png";

    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    FreeImageBitmap bitmap(FreeImage_Load(format, path.c_str(), 0));
    if (!bitmap) {
        throw std::runtime_error("failed to load " + path.string());
    }
    // 32 bits of another image type (float, unsigned integer) are no RGBA pixels either.
    if (FreeImage_GetBPP(bitmap.get()) != 32 || FreeImage_GetImageType(bitmap.get()) != FIT_BITMAP) {
        throw std::runtime_error("expected 32 bits per pixel in icon png");
    }
    // FreeImage keeps rows from the bottom up; GLFW wants them from the top down.
    FreeImage_FlipVertical(bitmap.get());

    GLFWimage icon;
    icon.width = int(FreeImage_GetWidth(bitmap.get()));
    icon.height = int(FreeImage_GetHeight(bitmap.get()));
    size_t row_pixels = size_t(icon.width);
    size_t size = row_pixels * size_t(icon.height) * 4;
    auto* pixels = static_cast<unsigned char*>(std::malloc(size));
    if (pixels == nullptr && size > 0) {
        throw std::bad_alloc();
    }
    // FreeImage stores 32-bit pixels in its own channel order (BGRA on little-endian
    // builds); GLFW wants red, green, blue, alpha.
    const BYTE* bits = FreeImage_GetBits(bitmap.get());
    unsigned pitch = FreeImage_GetPitch(bitmap.get());
    for (size_t y = 0; y < size_t(icon.height); ++y) {
        const BYTE* src = bits + y * pitch;
        unsigned char* dst = pixels + y * row_pixels * 4;
        for (size_t x = 0; x < row_pixels; ++x, src += 4, dst += 4) {
            dst[0] = src[FI_RGBA_RED];
            dst[1] = src[FI_RGBA_GREEN];
            dst[2] = src[FI_RGBA_BLUE];
            dst[3] = src[FI_RGBA_ALPHA];
        }
    }
    icon.pixels = pixels;
    return icon;
}

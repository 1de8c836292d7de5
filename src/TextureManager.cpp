/*
 * Creates an OpenGL texture to match an incoming image and fills it, on the GPU where possible.
 * upload() looks up the texel format, lets make_texture() rebuild the texture if needed, then
 * picks one of the filling paths. The choice hangs on cuda_resource: non-null means the current
 * texture is registered with CUDA and copy_from_device() can write to it, null means the rows go
 * through host memory. Whether registration is tried at all is a process-wide answer, settled once
 * from the driver's vendor string or by set_driver_is_nvidia().
 */
#include <glad/gl.h>
// glad first: the interop header must not pull in another GL header.
#include "TextureManager.h"

#include <cuda_gl_interop.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <stdexcept>
#include <string>

#include "CheckError.h"
#include "Log.h"
#include "PinnedImageOwned.h"

namespace {

struct TexelFormat {
    GLenum internal_format, format, type;
};

// Maps a pixel format to the texture's storage format and to the layout and type of the host data.
// U8, U16 and S16x2 become normalised texels, so a shader reads a U8 of 255 as 1.0 and an S16x2
// component of 16384 as about 0.5; the float formats arrive unscaled.
TexelFormat texel_format(PixelFormat pixel_format) {
    switch (pixel_format) {
        case PixelFormat::U8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
        case PixelFormat::U16: return {GL_R16, GL_RED, GL_UNSIGNED_SHORT};
        case PixelFormat::S16x2: return {GL_RG16_SNORM, GL_RG, GL_SHORT};
        case PixelFormat::F32: return {GL_R32F, GL_RED, GL_FLOAT};
        case PixelFormat::F32x2: return {GL_RG32F, GL_RG, GL_FLOAT};
        case PixelFormat::F16: return {GL_R16F, GL_RED, GL_HALF_FLOAT};
        case PixelFormat::F16x2: return {GL_RG16F, GL_RG, GL_HALF_FLOAT};
        // CUDA registers textures of 1, 2 or 4 channels, so this three-channel format ends up on
        // the host memory path.
        case PixelFormat::F16x3: return {GL_RGB16F, GL_RGB, GL_HALF_FLOAT};
        default:
            throw std::invalid_argument("opengl upload image unknown format " +
                                        std::to_string(static_cast<uint32_t>(pixel_format)));
    }
}

// Shared by check_vendor() and set_driver_is_nvidia(): whichever comes first uses up the flag, so
// the vendor test can never overwrite a value that was set by hand.
std::once_flag vendor_checked;
std::atomic<bool> is_nvidia_driver{false};

void check_vendor() {
    std::call_once(vendor_checked, [] {
        const GLubyte* vendor = glGetString(GL_VENDOR);
        // The flag counts as used even here, so the answer stays false and textures are filled
        // from host memory.
        if (vendor == nullptr) return;
        std::string text(reinterpret_cast<const char*>(vendor));
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        is_nvidia_driver = text.find("nvidia") != std::string::npos;
    });
}

void upload_host_rows(GLuint texture, uint32_t width, uint32_t height, const TexelFormat& texel, const CPUImageOwned& image) {
    // Rows may be padded; the row length in pixels tells OpenGL where each one starts.
    const uint32_t bytes = image.format.bytes_per_pixel();
    // Example: a U16 image 640 pixels wide has 1280 bytes per row; with a pitch of 1536 the row
    // length becomes 1536 / 2 = 768 pixels. The test for 0 comes first because it protects the
    // modulo.
    const bool padded = bytes != 0 && image.format.pitch != image.format.width_bytes() && image.format.pitch % bytes == 0;
    if (padded) CHECK_GL(glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(image.format.pitch / bytes)));
    CHECK_GL(glTextureSubImage2D(texture, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), texel.format,
                                 texel.type, image.data));
    // The row length is state of the whole context. Left set, it would skew the next upload of
    // unpadded rows; 0 means "same as the width".
    if (padded) CHECK_GL(glPixelStorei(GL_UNPACK_ROW_LENGTH, 0));
}

}  // namespace

TextureManager::TextureManager(unsigned filter) : filter(filter) {}

TextureManager::~TextureManager() {
    // Unregistered here, not in release(): a registration outliving its manager would leak.
    if (cuda_resource != nullptr) (void)cudaGraphicsUnregisterResource(cuda_resource);
    release();
}

void TextureManager::set_driver_is_nvidia(bool nvidia) {
    // An empty call uses up the flag, so a later driver_is_nvidia() skips the vendor test and
    // returns the value stored below.
    std::call_once(vendor_checked, [] {});
    is_nvidia_driver = nvidia;
}

bool TextureManager::driver_is_nvidia() {
    check_vendor();
    return is_nvidia_driver;
}

void TextureManager::upload(const std::shared_ptr<CPUImageOwned>& host_image, const CudaImageRef& ref, bool on_device) {
    if (!on_device && !host_image) return;
    const ImageFormat& format = on_device ? ref.format : host_image->format;
    // Throws for an unknown format before anything is changed, so the existing texture stays as it
    // was.
    const TexelFormat texel = texel_format(format.pixel_format);
    make_texture(format.width, format.height, texel.internal_format);
    if (on_device && cuda_resource != nullptr) {
        // Needs the make_texture() call above: the copy relies on the texture having exactly the
        // size and texel format of ref.
        copy_from_device(ref);
    } else if (host_image) {
        // Also taken for a device image whose texture is not registered. The texture then has the
        // size and format of ref while the rows come from host_image, so both must describe the
        // same picture.
        upload_host_rows(texture, width, height, texel, *host_image);
    } else {
        // Reached only with on_device set, since a call with neither source has returned at the
        // top.
        const std::shared_ptr<PinnedImageOwned> downloaded = ref.download();
        upload_host_rows(texture, width, height, texel, *downloaded);
    }
    check_gl(__FILE__, __LINE__);
}

void TextureManager::make_texture(uint32_t new_width, uint32_t new_height, unsigned new_internal_format) {
    if (texture != 0 && new_width == width && new_height == height && new_internal_format == internal_format) return;
    LogLine() << "make texture width " << new_width << " height " << new_height << " internal format "
              << new_internal_format;
    width = new_width;
    height = new_height;
    internal_format = new_internal_format;
    // Storage made by glTextureStorage2D cannot be resized, so a new size or format needs a new
    // texture name.
    release();
    CHECK_GL(glCreateTextures(GL_TEXTURE_2D, 1, &texture));
    CHECK_GL(glTextureParameteri(texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER));
    CHECK_GL(glTextureParameteri(texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER));
    // With clamping to this border, samples outside the image read 0 instead of a smeared edge
    // pixel.
    const float border[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    CHECK_GL(glTextureParameterfv(texture, GL_TEXTURE_BORDER_COLOR, border));
    CHECK_GL(glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter)));
    CHECK_GL(glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter)));
    CHECK_GL(glTextureStorage2D(texture, 1, internal_format, static_cast<GLsizei>(width), static_cast<GLsizei>(height)));
    // Host rows are read tightly packed.
    CHECK_GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
    // This registration belongs to the former texture. It must not survive, because upload() takes
    // any non-null cuda_resource as one for the current texture.
    if (cuda_resource != nullptr) {
        CHECK_CUDA(cudaGraphicsUnregisterResource(cuda_resource));
        cuda_resource = nullptr;
    }
    if (driver_is_nvidia()) {
        LogLine() << "register cuda resource";
        const cudaError_t status =
            cudaGraphicsGLRegisterImage(&cuda_resource, texture, GL_TEXTURE_2D, cudaGraphicsRegisterFlagsWriteDiscard);
        // A refusal is not fatal: the null resource steers upload() to host memory, and
        // cudaGetLastError() clears the error CUDA remembers for this thread.
        if (status != cudaSuccess) {
            LogLine() << "error registering cuda_tex_resource: " << cudaGetErrorName(status)
                      << ", will download images to CPU before displaying";
            cuda_resource = nullptr;
            (void)cudaGetLastError();
        } else {
            LogLine() << "cuda register success";
        }
    }
    check_gl(__FILE__, __LINE__);
}

// Requires a registered texture. Map, copy and unmap all go through ref.stream, so the copy runs
// after work already queued there and OpenGL gets the texture back only after the copy.
void TextureManager::copy_from_device(const CudaImageRef& ref) {
    cudaArray_t texture_ptr = nullptr;
    CHECK_CUDA(cudaGraphicsMapResources(1, &this->cuda_resource, ref.stream));
    CHECK_CUDA(cudaGraphicsSubResourceGetMappedArray(&texture_ptr, this->cuda_resource, 0, 0));
    CHECK_CUDA(cudaMemcpy2DToArrayAsync(texture_ptr, 0, 0, ref.device_ptr, ref.format.pitch, ref.format.width_bytes(),
                                        ref.format.height, cudaMemcpyDeviceToDevice, ref.stream));
    CHECK_CUDA(cudaGraphicsUnmapResources(1, &this->cuda_resource, ref.stream));
    // Waits until the copy is done, so the caller may reuse or free the device memory once this
    // returns.
    CHECK_CUDA(cudaStreamSynchronize(ref.stream));
}

// Zeroing the name makes a second call harmless and forces make_texture() to build anew even for
// an unchanged size. The CUDA registration is left to the callers.
void TextureManager::release() {
    if (texture != 0) {
        glDeleteTextures(1, &texture);
        texture = 0;
    }
}

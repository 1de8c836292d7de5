#pragma once

#include <cuda_runtime.h>

#include <cstdint>
#include <memory>

#include "CPUImageOwned.h"
#include "CudaImageRef.h"

// Keeps one OpenGL 2-D texture in step with an image that changes every drawn frame. The
// texture is re-created only on a change of size or texel format; it is filled by
// CUDA-OpenGL interop where the texture could be registered (NVIDIA drivers), else from host
// memory. Main thread only, OpenGL context current.
class TextureManager {
public:
    explicit TextureManager(unsigned filter);
    ~TextureManager();
    TextureManager(const TextureManager&) = delete;
    TextureManager& operator=(const TextureManager&) = delete;

    // Size and format from ref when on_device, else from host_image. Uses the interop copy when
    // the texture is registered, else host_image, else a synchronous download of ref.
    // Throws std::invalid_argument "opengl upload image unknown format " + number.
    void upload(const std::shared_ptr<CPUImageOwned>& host_image, const CudaImageRef& ref, bool on_device);
    void make_texture(uint32_t width, uint32_t height, unsigned internal_format);
    void copy_from_device(const CudaImageRef& ref);
    void release();

    // Decides, for the rest of the process, whether textures are registered for interop,
    // instead of the GL_VENDOR test. For exercising the interop path on other drivers; the
    // program never calls it.
    static void set_driver_is_nvidia(bool nvidia);
    // Whether the running driver's textures are registered for interop (read once).
    static bool driver_is_nvidia();

    unsigned filter;
    unsigned texture = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    unsigned internal_format = 0;
    cudaGraphicsResource_t cuda_resource = nullptr;
};

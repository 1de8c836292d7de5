#include "DisplayTransformer.h"

#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "CheckError.h"
#include "DeviceImageRow.h"
#include "KernelLaunch.h"

namespace {

constexpr float raw_units_per_pixel = 32.0f;  // the accelerator's fixed point
constexpr unsigned block_side = 16;

__global__ void rawVectorsToHalfKernel(CudaImageRef input, CudaImageRef output) {
    const unsigned x = blockIdx.x * blockDim.x + threadIdx.x;
    const unsigned y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x >= input.format.width || y >= input.format.height) return;
    const short* in = image_row<const short>(input, y) + 2 * x;
    image_row<__half2>(output, y)[x] = __floats2half2_rn(in[0] / raw_units_per_pixel, in[1] / raw_units_per_pixel);
}

__global__ void downsampleVectorsKernel(CudaImageRef input, CudaImageRef output, unsigned factor) {
    const unsigned x = blockIdx.x * blockDim.x + threadIdx.x;
    const unsigned y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x >= output.format.width || y >= output.format.height) return;
    const __half2 vector = image_row<const __half2>(input, y * factor)[x * factor];
    const float u = __low2float(vector);
    const float v = __high2float(vector);
    float* out = image_row<float>(output, y) + 3 * x;
    out[0] = u;
    out[1] = v;
    out[2] = sqrtf(u * u + v * v);
}

// One half-float scalar per vector: pick(u, v) times the scale.
template <typename Pick>
__device__ void scalar_per_vector(const CudaImageRef& input, const CudaImageRef& output, float scale, Pick pick) {
    const unsigned x = blockIdx.x * blockDim.x + threadIdx.x;
    const unsigned y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x >= input.format.width || y >= input.format.height) return;
    const __half2 vector = image_row<const __half2>(input, y)[x];
    image_row<__half>(output, y)[x] = __float2half_rn(pick(__low2float(vector), __high2float(vector)) * scale);
}

__global__ void velocityUKernel(CudaImageRef input, CudaImageRef output, float scale) {
    scalar_per_vector(input, output, scale, [](float u, float) { return u; });
}

__global__ void velocityVKernel(CudaImageRef input, CudaImageRef output, float scale) {
    scalar_per_vector(input, output, scale, [](float, float v) { return v; });
}

__global__ void velocityMagnitudeKernel(CudaImageRef input, CudaImageRef output, float scale) {
    scalar_per_vector(input, output, scale, [](float u, float v) { return sqrtf(u * u + v * v); });
}

// Each block stages its vectors plus a border of one on every side; border vectors outside
// the field repeat the edge, which turns the central difference there into a one-sided one.
template <int BLOCK_X, int BLOCK_Y>
__global__ void vorticityKernel(CudaImageRef input, CudaImageRef output, float inverse_spacing) {
    __shared__ __half2 tile[BLOCK_Y + 2][BLOCK_X + 2];
    const int width = static_cast<int>(input.format.width);
    const int height = static_cast<int>(input.format.height);
    const int origin_x = static_cast<int>(blockIdx.x) * BLOCK_X - 1;
    const int origin_y = static_cast<int>(blockIdx.y) * BLOCK_Y - 1;
    for (int i = threadIdx.y * BLOCK_X + threadIdx.x; i < (BLOCK_X + 2) * (BLOCK_Y + 2); i += BLOCK_X * BLOCK_Y) {
        const int tx = i % (BLOCK_X + 2);
        const int ty = i / (BLOCK_X + 2);
        const int sx = min(max(origin_x + tx, 0), width - 1);
        const int sy = min(max(origin_y + ty, 0), height - 1);
        tile[ty][tx] = image_row<const __half2>(input, sy)[sx];
    }
    __syncthreads();

    const int x = origin_x + 1 + threadIdx.x;
    const int y = origin_y + 1 + threadIdx.y;
    if (x >= width || y >= height) return;
    const int tx = threadIdx.x + 1;
    const int ty = threadIdx.y + 1;
    const int steps_x = min(x + 1, width - 1) - max(x - 1, 0);
    const int steps_y = min(y + 1, height - 1) - max(y - 1, 0);
    const float dv_dx = steps_x > 0 ? (__high2float(tile[ty][tx + 1]) - __high2float(tile[ty][tx - 1])) / steps_x : 0.0f;
    const float du_dy = steps_y > 0 ? (__low2float(tile[ty + 1][tx]) - __low2float(tile[ty - 1][tx])) / steps_y : 0.0f;
    image_row<float>(output, y)[x] = (dv_dx - du_dy) * inverse_spacing;
}

dim3 blocks_over(const ImageFormat& format) {
    return dim3((format.width + block_side - 1) / block_side, (format.height + block_side - 1) / block_side, 1);
}

bool is_empty(const ImageFormat& format) {
    return format.width == 0 || format.height == 0;
}

std::string format_number(PixelFormat pixel_format) {
    return std::to_string(static_cast<uint32_t>(pixel_format));
}

// The three scalar fields differ only in their kernel.
std::shared_ptr<CudaImageOwned> scalar_field(void (*kernel)(CudaImageRef, CudaImageRef, float), float scale,
                                             const CudaImageRef& image) {
    auto result = std::make_shared<CudaImageOwned>(ImageFormat(image.format.width, image.format.height, PixelFormat::F16),
                                                   image.stream);
    if (is_empty(image.format)) return result;
    // A failed launch also sets the thread's last error, which is what is checked.
    (void)launch_kernel(kernel, blocks_over(image.format), dim3(block_side, block_side, 1), 0, image.stream, image,
                        CudaImageRef(*result), scale);
    CHECK_CUDA(cudaGetLastError());
    return result;
}

}  // namespace

std::shared_ptr<CudaImageOwned> raw_vectors_to_half(const CudaImageRef& image) {
    if (image.format.pixel_format != PixelFormat::S16x2)
        throw std::runtime_error("unsupported pixel format " + format_number(image.format.pixel_format));
    auto result = std::make_shared<CudaImageOwned>(ImageFormat(image.format.width, image.format.height, PixelFormat::F16x2),
                                                   image.stream);
    if (is_empty(image.format)) return result;
    (void)launch_kernel(rawVectorsToHalfKernel, blocks_over(image.format), dim3(block_side, block_side, 1), 0, image.stream,
                        image, CudaImageRef(*result));
    CHECK_CUDA(cudaGetLastError());
    return result;
}

std::shared_ptr<CudaImageOwned> vectors_for_display(unsigned factor, const CudaImageRef& image) {
    if (image.format.pixel_format != PixelFormat::F16x2)
        throw std::invalid_argument("unsupported pixel format " + format_number(image.format.pixel_format));
    factor = std::max(factor, 1u);
    const ImageFormat points(image.format.width / factor, image.format.height / factor, PixelFormat::F32x3);
    auto result = std::make_shared<CudaImageOwned>(points, image.stream);
    if (is_empty(points)) return result;
    (void)launch_kernel(downsampleVectorsKernel, blocks_over(points), dim3(block_side, block_side, 1), 0, image.stream, image,
                        CudaImageRef(*result), factor);
    CHECK_CUDA(cudaGetLastError());
    return result;
}

std::shared_ptr<CudaImageOwned> velocity_u(float scale, const CudaImageRef& image) {
    return scalar_field(velocityUKernel, scale, image);
}

std::shared_ptr<CudaImageOwned> velocity_v(float scale, const CudaImageRef& image) {
    return scalar_field(velocityVKernel, scale, image);
}

std::shared_ptr<CudaImageOwned> velocity_magnitude(float scale, const CudaImageRef& image) {
    return scalar_field(velocityMagnitudeKernel, scale, image);
}

std::shared_ptr<CudaImageOwned> vorticity(int32_t image_width, const CudaImageRef& image) {
    auto result = std::make_shared<CudaImageOwned>(ImageFormat(image.format.width, image.format.height, PixelFormat::F32),
                                                   image.stream);
    if (is_empty(image.format)) return result;
    const unsigned field_width = image.format.width;
    // Grid spacing in image pixels, to the nearest integer; an image narrower than half the
    // field would give 0, so the spacing is at least one pixel.
    const unsigned spacing = std::max((static_cast<unsigned>(image_width) + field_width / 2) / field_width, 1u);
    (void)launch_kernel(vorticityKernel<16, 16>, blocks_over(image.format), dim3(block_side, block_side, 1), 0, image.stream,
                        image, CudaImageRef(*result), 1.0f / static_cast<float>(spacing));
    CHECK_CUDA(cudaGetLastError());
    return result;
}

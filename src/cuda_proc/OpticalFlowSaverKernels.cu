#include "cuda_proc/OpticalFlowSaverKernels.h"

#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include <array>
#include <stdexcept>
#include <string>

#include "CheckError.h"
#include "DeviceImageRow.h"
#include "KernelLaunch.h"

namespace {

// One raw accelerator vector, staged as a 4-byte element like the other tiles.
struct RawVector {
    short x;
    short y;
};
static_assert(sizeof(RawVector) == 4 && sizeof(__half2) == 4, "the tiles hold 4-byte elements");

// Moves the block's TILE x TILE square of input through a shared tile padded by one column,
// so that both the reads of input rows and the writes of output rows are contiguous and the
// column reads from the tile do not hit one memory bank; store(row, column, element) writes
// input element (x = row, y = column). The grid is laid out with ROWS rows per block, so
// blocks past the image's last square return at once.
template <int TILE, int ROWS, typename T, typename Store>
__device__ void transpose_through_tile(const CudaImageRef& input, T (&tile)[TILE][TILE + 1], Store store) {
    const unsigned width = input.format.width;
    const unsigned height = input.format.height;
    const unsigned x0 = blockIdx.x * TILE;
    const unsigned y0 = blockIdx.y * TILE;
    if (x0 >= width || y0 >= height) return;
    for (unsigned j = threadIdx.y; j < TILE; j += ROWS) {
        const unsigned x = x0 + threadIdx.x;
        const unsigned y = y0 + j;
        if (x < width && y < height) tile[j][threadIdx.x] = image_row<const T>(input, y)[x];
    }
    __syncthreads();
    for (unsigned j = threadIdx.y; j < TILE; j += ROWS) {
        const unsigned column = y0 + threadIdx.x;  // an input row
        const unsigned row = x0 + j;               // an input column
        if (column < height && row < width) store(row, column, tile[threadIdx.x][j]);
    }
}

template <int TILE, int ROWS, typename T>
__global__ void transposeKernel(CudaImageRef input, CudaImageRef output) {
    __shared__ T tile[TILE][TILE + 1];
    transpose_through_tile<TILE, ROWS>(input, tile, [&](unsigned row, unsigned column, T element) {
        image_row<T>(output, row)[column] = element;
    });
}

// Component c of vector (x, y) goes to row c * W + x, column y.
template <int TILE, int ROWS>
__global__ void halfVectorsToPlanesKernel(CudaImageRef input, CudaImageRef output) {
    __shared__ __half2 tile[TILE][TILE + 1];
    transpose_through_tile<TILE, ROWS>(input, tile, [&](unsigned row, unsigned column, __half2 vector) {
        image_row<float>(output, row)[column] = __low2float(vector);
        image_row<float>(output, input.format.width + row)[column] = __high2float(vector);
    });
}

template <int TILE, int ROWS>
__global__ void rawVectorsToPlanesKernel(CudaImageRef input, CudaImageRef output) {
    __shared__ RawVector tile[TILE][TILE + 1];
    transpose_through_tile<TILE, ROWS>(input, tile, [&](unsigned row, unsigned column, RawVector vector) {
        image_row<short>(output, row)[column] = vector.x;
        image_row<short>(output, input.format.width + row)[column] = vector.y;
    });
}

constexpr int tile_side = 32;
constexpr int tile_rows = 8;

dim3 tile_grid(const ImageFormat& format) {
    return dim3((format.width + tile_side - 1) / tile_side, (format.height + tile_rows - 1) / tile_rows, 1);
}

const dim3 tile_block(tile_side, tile_rows, 1);

std::invalid_argument unsupported(PixelFormat pixel_format) {
    return std::invalid_argument("unsupported pixel format " + pixel_format_name(pixel_format));
}

// Launches kernel over image into a new dense image of the given output size and type.
std::shared_ptr<CudaImageOwned> convert(void (*kernel)(CudaImageRef, CudaImageRef), const CudaImageRef& image,
                                        uint32_t output_width, uint32_t output_height, PixelFormat output_type) {
    auto result = std::make_shared<CudaImageOwned>(ImageFormat(output_width, output_height, output_type), image.stream);
    if (image.format.width == 0 || image.format.height == 0) return result;
    // A failed launch also sets the thread's last error, which is what is checked.
    (void)launch_kernel(kernel, tile_grid(image.format), tile_block, 0, image.stream, image, CudaImageRef(*result));
    CHECK_CUDA(cudaGetLastError());
    return result;
}

}  // namespace

std::string pixel_format_name(PixelFormat pixel_format) {
    static const std::array<const char*, 11> names = {"U8",  "U16",   "U32", "S16x2", "F32",  "F32x2",
                                                      "F32x3", "F16", "F16x2", "F16x3", "S16"};
    const auto index = static_cast<uint32_t>(pixel_format);
    return index < names.size() ? names[index] : std::to_string(index);
}

std::shared_ptr<CudaImageOwned> transpose_image(const CudaImageRef& image) {
    const uint32_t width = image.format.width;
    const uint32_t height = image.format.height;
    switch (image.format.pixel_format) {
    case PixelFormat::U8:
        return convert(transposeKernel<tile_side, tile_rows, unsigned char>, image, height, width, PixelFormat::U8);
    case PixelFormat::F32:
        return convert(transposeKernel<tile_side, tile_rows, float>, image, height, width, PixelFormat::F32);
    default:
        throw unsupported(image.format.pixel_format);
    }
}

std::shared_ptr<CudaImageOwned> half_vectors_to_planes(const CudaImageRef& image) {
    if (image.format.pixel_format != PixelFormat::F16x2) throw unsupported(image.format.pixel_format);
    return convert(halfVectorsToPlanesKernel<tile_side, tile_rows>, image, image.format.height, 2 * image.format.width,
                   PixelFormat::F32);
}

std::shared_ptr<CudaImageOwned> raw_vectors_to_planes(const CudaImageRef& image) {
    if (image.format.pixel_format != PixelFormat::S16x2) throw unsupported(image.format.pixel_format);
    return convert(rawVectorsToPlanesKernel<tile_side, tile_rows>, image, image.format.height, 2 * image.format.width,
                   PixelFormat::S16);
}

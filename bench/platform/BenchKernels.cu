#include "BenchKernels.h"

#include "KernelLaunch.h"

namespace {

__global__ void invertKernel(const unsigned char* in, unsigned char* out, int width, int height) {
    const int x = blockIdx.x * blockDim.x + threadIdx.x;
    const int y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x < width && y < height) out[y * width + x] = 255 - in[y * width + x];
}

__global__ void invertTiledKernel(const unsigned char* in, unsigned char* out, int width, int height) {
    __shared__ unsigned char tile[16][16];
    const int x = blockIdx.x * 16 + threadIdx.x;
    const int y = blockIdx.y * 16 + threadIdx.y;
    tile[threadIdx.y][threadIdx.x] = (x < width && y < height) ? in[y * width + x] : 0;
    __syncthreads();
    const int mx = blockIdx.x * 16 + (15 - threadIdx.x);
    if (mx < width && y < height) out[y * width + mx] = 255 - tile[threadIdx.y][threadIdx.x];
}

}  // namespace

cudaError_t launch_invert(const unsigned char* in, unsigned char* out, int width, int height, cudaStream_t stream) {
    const dim3 grid((width + 15) / 16, (height + 15) / 16);
    return launch_kernel(invertKernel, grid, dim3(16, 16), 0, stream, in, out, width, height);
}

cudaError_t launch_invert_tiled(const unsigned char* in, unsigned char* out, int width, int height,
                                cudaStream_t stream) {
    const dim3 grid((width + 15) / 16, (height + 15) / 16);
    return launch_kernel(invertTiledKernel, grid, dim3(16, 16), 0, stream, in, out, width, height);
}

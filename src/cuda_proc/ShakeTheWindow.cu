#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include "DeviceImageRow.h"
#include "cuda_proc/ShakeTheWindowKernels.h"
#include "cuda_proc/VectorFieldSampling.h"

namespace {

// Integer shifts searched around the predicted displacement: -3 to 3 pixels on each axis.
constexpr int plane_radius = 3;
constexpr int plane_size = 2 * plane_radius + 1;

// Shared state of one window, the same 268 bytes for every window size.
struct ShakeTheWindowShared {
    // Zero-mean correlation of the two windows at each integer shift, NaN until evaluated.
    float correlation[plane_size][plane_size];
    // Block-wide sums: first the window's moments (sum of a, sum of b, pixel count), then the
    // two one-sided correlation sums of each shift of the 3 x 3 stencil being evaluated.
    float accumulator[3][3][2];
};
static_assert(sizeof(ShakeTheWindowShared) == 268, "shared state of one window");

__device__ inline void clear_accumulator(ShakeTheWindowShared& shared) {
    for (int sy = 0; sy < 3; ++sy) {
        for (int sx = 0; sx < 3; ++sx) {
            shared.accumulator[sy][sx][0] = 0.0f;
            shared.accumulator[sy][sx][1] = 0.0f;
        }
    }
}

// Peak position of a three-point profile around its middle sample, which is the largest: the
// Gaussian fit where all three are positive, else the parabolic fit; 0 for a flat profile.
__device__ inline float peak_offset(float left, float centre, float right) {
    if (left > 0.0f && centre > 0.0f && right > 0.0f) {
        const float l = logf(left);
        const float c = logf(centre);
        const float r = logf(right);
        const float denominator = 2.0f * l - 4.0f * c + 2.0f * r;
        if (denominator < 0.0f) return fminf(fmaxf((l - r) / denominator, -0.5f), 0.5f);
        return 0.0f;
    }
    const float denominator = 2.0f * left - 4.0f * centre + 2.0f * right;
    if (denominator < 0.0f) return fminf(fmaxf((left - right) / denominator, -0.5f), 0.5f);
    return 0.0f;
}

// The largest value of the 3 x 3 stencil of shifts around (cx, cy) and its shift; the centre
// wins ties.
__device__ inline float stencil_peak(const ShakeTheWindowShared& shared, int cx, int cy, int& peak_x, int& peak_y) {
    peak_x = cx;
    peak_y = cy;
    float best = shared.correlation[cy + plane_radius][cx + plane_radius];
    for (int sy = -1; sy <= 1; ++sy) {
        for (int sx = -1; sx <= 1; ++sx) {
            const float c = shared.correlation[cy + sy + plane_radius][cx + sx + plane_radius];
            if (c > best) {
                best = c;
                peak_x = cx + sx;
                peak_y = cy + sy;
            }
        }
    }
    return best;
}

template <typename Pixel>
__device__ inline float sample_or_mean(const CudaImageRef& image, int x, int y, float mean) {
    if (x < 0 || y < 0 || x >= static_cast<int>(image.format.width) || y >= static_cast<int>(image.format.height)) {
        return 0.0f;
    }
    return static_cast<float>(image_row<const Pixel>(image, y)[x]) - mean;
}

}  // namespace

// Window correlation ("shake-the-window") on the two half-way deformed images. The window of
// vector (i, j) is WINDOW x WINDOW pixels centred on the middle of the STEP x STEP cell
// (i * STEP, j * STEP); pixels outside the image are left out. With a and b the windows of
// the previous and current deformed images minus their means, the correlation at integer
// shift k is C(k) = sum a(p - k) b(p) + sum a(p) b(p + k) over the window's pixels p (pixels
// beyond the window are read from the image, as if the window were shaken over it; beyond the
// image they count as the mean). The two one-sided sums make C(k) = C(-k) for identical
// windows, so a residual of exactly zero comes out when the deformation has removed the whole
// displacement. The search climbs from shift 0 to the largest C over 3 x 3 stencils (within
// +-3 pixels), then fits a Gaussian (or parabola) through the peak and its neighbours on each
// axis. The output is the predictor at the window centre plus that residual. A predictor with
// no valid vector nearby counts as zero (as in the deformation), and a window without
// positive correlation keeps the predictor, so the output is always finite.
template <int WINDOW, int ROWS, int STEP, typename Component, typename Vector, typename Pixel>
__global__ void shakeTheWindowKernel(CudaImageRef deformed_previous, CudaImageRef deformed_current,
                                     CudaImageRef predictor, CudaImageRef output, unsigned predictor_spacing) {
    constexpr int rows_per_thread = (WINDOW + ROWS - 1) / ROWS;
    __shared__ ShakeTheWindowShared shared;

    const int thread = static_cast<int>(threadIdx.y) * WINDOW + static_cast<int>(threadIdx.x);
    const int width = static_cast<int>(deformed_previous.format.width);
    const int height = static_cast<int>(deformed_previous.format.height);
    const int window_x = static_cast<int>(blockIdx.x) * STEP + STEP / 2 - WINDOW / 2;
    const int window_y = static_cast<int>(blockIdx.y) * STEP + STEP / 2 - WINDOW / 2;
    const int px = window_x + static_cast<int>(threadIdx.x);

    if (thread == 0) {
        const float nan = __int_as_float(0x7fc00000);
        for (int k = 0; k < plane_size * plane_size; ++k) shared.correlation[k / plane_size][k % plane_size] = nan;
        clear_accumulator(shared);
    }
    __syncthreads();

    // This thread's pixels: column px, rows threadIdx.y + m * ROWS of the window.
    float a[rows_per_thread];
    float b[rows_per_thread];
    bool used[rows_per_thread];
    float sum_a = 0.0f;
    float sum_b = 0.0f;
    float count = 0.0f;
    for (int m = 0; m < rows_per_thread; ++m) {
        const int row = static_cast<int>(threadIdx.y) + m * ROWS;
        const int py = window_y + row;
        used[m] = row < WINDOW && px >= 0 && py >= 0 && px < width && py < height;
        a[m] = used[m] ? static_cast<float>(image_row<const Pixel>(deformed_previous, py)[px]) : 0.0f;
        b[m] = used[m] ? static_cast<float>(image_row<const Pixel>(deformed_current, py)[px]) : 0.0f;
        sum_a += a[m];
        sum_b += b[m];
        count += used[m] ? 1.0f : 0.0f;
    }
    atomicAdd(&shared.accumulator[0][0][0], sum_a);
    atomicAdd(&shared.accumulator[0][0][1], sum_b);
    atomicAdd(&shared.accumulator[0][1][0], count);
    __syncthreads();
    const float pixels = fmaxf(shared.accumulator[0][1][0], 1.0f);
    const float mean_a = shared.accumulator[0][0][0] / pixels;
    const float mean_b = shared.accumulator[0][0][1] / pixels;
    for (int m = 0; m < rows_per_thread; ++m) {
        a[m] = used[m] ? a[m] - mean_a : 0.0f;
        b[m] = used[m] ? b[m] - mean_b : 0.0f;
    }
    __syncthreads();
    if (thread == 0) clear_accumulator(shared);
    __syncthreads();

    // Climb over 3 x 3 stencils of shifts until the stencil's centre is its largest value.
    int cx = 0;
    int cy = 0;
    for (int climb = 0; climb < 2 * plane_radius + 2; ++climb) {
        bool needed[3][3];
        bool any = false;
        for (int sy = 0; sy < 3; ++sy) {
            for (int sx = 0; sx < 3; ++sx) {
                needed[sy][sx] = !vector_field::is_finite(shared.correlation[cy + sy - 1 + plane_radius][cx + sx - 1 + plane_radius]);
                any = any || needed[sy][sx];
            }
        }
        if (any) {
            for (int sy = 0; sy < 3; ++sy) {
                for (int sx = 0; sx < 3; ++sx) {
                    if (!needed[sy][sx]) continue;
                    const int kx = cx + sx - 1;
                    const int ky = cy + sy - 1;
                    float backward_sum = 0.0f;
                    float forward_sum = 0.0f;
                    for (int m = 0; m < rows_per_thread; ++m) {
                        if (!used[m]) continue;
                        const int py = window_y + static_cast<int>(threadIdx.y) + m * ROWS;
                        backward_sum += sample_or_mean<Pixel>(deformed_previous, px - kx, py - ky, mean_a) * b[m];
                        forward_sum += a[m] * sample_or_mean<Pixel>(deformed_current, px + kx, py + ky, mean_b);
                    }
                    atomicAdd(&shared.accumulator[sy][sx][0], backward_sum);
                    atomicAdd(&shared.accumulator[sy][sx][1], forward_sum);
                }
            }
            __syncthreads();
            if (thread == 0) {
                for (int sy = 0; sy < 3; ++sy) {
                    for (int sx = 0; sx < 3; ++sx) {
                        if (!needed[sy][sx]) continue;
                        shared.correlation[cy + sy - 1 + plane_radius][cx + sx - 1 + plane_radius] =
                            shared.accumulator[sy][sx][0] + shared.accumulator[sy][sx][1];
                    }
                }
                clear_accumulator(shared);
            }
            __syncthreads();
        }
        int best_x;
        int best_y;
        stencil_peak(shared, cx, cy, best_x, best_y);
        const int next_x = best_x < -(plane_radius - 1) ? -(plane_radius - 1) : (best_x > plane_radius - 1 ? plane_radius - 1 : best_x);
        const int next_y = best_y < -(plane_radius - 1) ? -(plane_radius - 1) : (best_y > plane_radius - 1 ? plane_radius - 1 : best_y);
        if (next_x == cx && next_y == cy) break;
        cx = next_x;
        cy = next_y;
    }

    if (thread != 0) return;
    const unsigned i = blockIdx.x;
    const unsigned j = blockIdx.y;
    if (i >= output.format.width || j >= output.format.height) return;

    // The peak: the largest evaluated value of the final stencil.
    int peak_x;
    int peak_y;
    const float peak = stencil_peak(shared, cx, cy, peak_x, peak_y);
    float2 residual = make_float2(0.0f, 0.0f);
    if (peak > 0.0f) {
        auto at = [&](int x, int y) -> float {
            if (x < -plane_radius || y < -plane_radius || x > plane_radius || y > plane_radius) return __int_as_float(0x7fc00000);
            return shared.correlation[y + plane_radius][x + plane_radius];
        };
        const float left = at(peak_x - 1, peak_y);
        const float right = at(peak_x + 1, peak_y);
        const float up = at(peak_x, peak_y - 1);
        const float down = at(peak_x, peak_y + 1);
        residual.x = static_cast<float>(peak_x);
        residual.y = static_cast<float>(peak_y);
        if (vector_field::is_finite(left) && vector_field::is_finite(right)) residual.x += peak_offset(left, peak, right);
        if (vector_field::is_finite(up) && vector_field::is_finite(down)) residual.y += peak_offset(up, peak, down);
    }

    float2 predicted;
    const float centre_x = static_cast<float>(i * STEP) + 0.5f * static_cast<float>(STEP - 1);
    const float centre_y = static_cast<float>(j * STEP) + 0.5f * static_cast<float>(STEP - 1);
    vector_field::sample(predictor, predictor_spacing, centre_x, centre_y, predicted);
    vector_field::store(output, i, j, make_float2(predicted.x + residual.x, predicted.y + residual.y));
}

ShakeTheWindowKernel shake_the_window_kernel(uint32_t window_size) {
    switch (window_size) {
    case 16: return shakeTheWindowKernel<16, 16, 8, __half, __half2, unsigned char>;
    case 24: return shakeTheWindowKernel<24, 10, 12, __half, __half2, unsigned char>;
    case 32: return shakeTheWindowKernel<32, 8, 16, __half, __half2, unsigned char>;
    case 48: return shakeTheWindowKernel<48, 5, 24, __half, __half2, unsigned char>;
    case 64: return shakeTheWindowKernel<64, 4, 32, __half, __half2, unsigned char>;
    default: return nullptr;
    }
}

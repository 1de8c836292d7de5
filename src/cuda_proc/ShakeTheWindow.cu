#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include "DeviceImageRow.h"
#include "cuda_proc/ShakeTheWindowKernels.h"
#include "cuda_proc/VectorFieldSampling.h"

namespace {

// Integer shifts searched around the predicted displacement: -3 to 3 pixels on each axis.
constexpr int plane_radius = 3;
constexpr int plane_size = 2 * plane_radius + 1;

// Evaluation rounds of the climb: the first evaluates the 3 x 3 stencil around shift 0, each
// later one the new shifts of a moved stencil (a climb of more than three steps keeps the best
// stencil found by then).
constexpr int max_rounds = 4;

// Shared state of one window, the same 268 bytes for every window size: block-wide sums, all
// zeroed once at the start so a round needs a single barrier after its sums.
struct ShakeTheWindowShared {
    // The window's moments: sum of a, sum of b, pixel count (integers, so exact).
    int moments[3];
    // First round, taken before the means are known: per shift of the stencil around 0 the
    // integer sums of the products, of the factors multiplied by the mean of b and by the mean
    // of a, and the number of products (see ShiftSums).
    int first_round[9][4];
    // Zero-mean correlation sums of each later round, one slot per shift of its stencil.
    float later_rounds[max_rounds - 1][9];
    float unused;
};
static_assert(sizeof(ShakeTheWindowShared) == 268, "shared state of one window");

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

// The largest value of the 3 x 3 stencil of shifts around (cx, cy) in the plane of evaluated
// correlations and its shift; the centre wins ties.
__device__ inline float stencil_peak(const float (&plane)[plane_size][plane_size], int cx, int cy, int& peak_x,
                                     int& peak_y) {
    peak_x = cx;
    peak_y = cy;
    float best = plane[cy + plane_radius][cx + plane_radius];
    for (int sy = -1; sy <= 1; ++sy) {
        for (int sx = -1; sx <= 1; ++sx) {
            const float c = plane[cy + sy + plane_radius][cx + sx + plane_radius];
            if (c > best) {
                best = c;
                peak_x = cx + sx;
                peak_y = cy + sy;
            }
        }
    }
    return best;
}

// Integer sums of one shift k over a run of window pixels p: the backward products
// a(p - k) b(p) and the forward products a(p) b(p + k), each with the sums of both factors and
// the pixel count taken over the pixels whose shifted sample lies in the image (a sample
// beyond the image counts as the mean and adds nothing).
struct ShiftSums {
    long long backward_ab = 0, backward_a = 0, backward_b = 0, backward_n = 0;
    long long forward_ab = 0, forward_a = 0, forward_b = 0, forward_n = 0;

    // Sum over p of (a(p - k) - mean_a)(b(p) - mean_b) + (a(p) - mean_a)(b(p + k) - mean_b).
    __device__ float correlation(double mean_a, double mean_b) const {
        const double backward = static_cast<double>(backward_ab) - mean_b * static_cast<double>(backward_a) -
                                mean_a * static_cast<double>(backward_b) +
                                static_cast<double>(backward_n) * mean_a * mean_b;
        const double forward = static_cast<double>(forward_ab) - mean_b * static_cast<double>(forward_a) -
                               mean_a * static_cast<double>(forward_b) + static_cast<double>(forward_n) * mean_a * mean_b;
        return static_cast<float>(backward + forward);
    }
};

// Adds the pixels [first, last) of the window (row-major, WINDOW across, top left at
// (window_x, window_y)) at shift (kx, ky). INTERIOR: the window and every shifted sample lie in
// the image, so nothing is checked.
template <int WINDOW, bool INTERIOR, typename Pixel>
__device__ inline void add_shift(const CudaImageRef& previous, const CudaImageRef& current, int window_x, int window_y,
                                 int first, int last, int kx, int ky, ShiftSums& sums) {
    const int width = static_cast<int>(previous.format.width);
    const int height = static_cast<int>(previous.format.height);
    int row = first / WINDOW;
    int column = first % WINDOW;
    for (int i = first; i < last;) {
        const int py = window_y + row;
        const int end = i + (WINDOW - column) < last ? i + (WINDOW - column) : last;
        if (INTERIOR) {
            const Pixel* a = image_row<const Pixel>(previous, py) + window_x + column;
            const Pixel* b = image_row<const Pixel>(current, py) + window_x + column;
            const Pixel* a_back = image_row<const Pixel>(previous, py - ky) + window_x + column - kx;
            const Pixel* b_ahead = image_row<const Pixel>(current, py + ky) + window_x + column + kx;
            int backward_ab = 0, backward_a = 0, forward_ab = 0, forward_b = 0, sum_a = 0, sum_b = 0;
            for (int n = 0; n < end - i; ++n) {
                const int av = a[n];
                const int bv = b[n];
                const int ab = a_back[n];
                const int bf = b_ahead[n];
                backward_ab += ab * bv;
                backward_a += ab;
                forward_ab += av * bf;
                forward_b += bf;
                sum_a += av;
                sum_b += bv;
            }
            sums.backward_ab += backward_ab;
            sums.backward_a += backward_a;
            sums.backward_b += sum_b;
            sums.backward_n += end - i;
            sums.forward_ab += forward_ab;
            sums.forward_a += sum_a;
            sums.forward_b += forward_b;
            sums.forward_n += end - i;
        } else if (py >= 0 && py < height) {
            const Pixel* a = image_row<const Pixel>(previous, py);
            const Pixel* b = image_row<const Pixel>(current, py);
            const bool back_row = py - ky >= 0 && py - ky < height;
            const bool ahead_row = py + ky >= 0 && py + ky < height;
            const Pixel* a_back = back_row ? image_row<const Pixel>(previous, py - ky) : nullptr;
            const Pixel* b_ahead = ahead_row ? image_row<const Pixel>(current, py + ky) : nullptr;
            for (int n = i; n < end; ++n) {
                const int px = window_x + column + (n - i);
                if (px < 0 || px >= width) continue;
                const int av = a[px];
                const int bv = b[px];
                if (back_row && px - kx >= 0 && px - kx < width) {
                    const int ab = a_back[px - kx];
                    sums.backward_ab += ab * bv;
                    sums.backward_a += ab;
                    sums.backward_b += bv;
                    sums.backward_n += 1;
                }
                if (ahead_row && px + kx >= 0 && px + kx < width) {
                    const int bf = b_ahead[px + kx];
                    sums.forward_ab += av * bf;
                    sums.forward_a += av;
                    sums.forward_b += bf;
                    sums.forward_n += 1;
                }
            }
        }
        i = end;
        column = 0;
        ++row;
    }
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
//
// Work split: each shift of a stencil is summed by a ninth of the threads, each over a run of
// window pixels, in exact integer sums. The first round adds them up as they are (the zero-mean
// value is linear in the two means, which come from the same pass); later rounds, with the
// means known, add one zero-mean value per thread. After each round's barrier every thread
// reads the same sums and takes the same climbing decision, so a window that needs no climb
// costs two barriers.
template <int WINDOW, int ROWS, int STEP, typename Component, typename Vector, typename Pixel>
__global__ void shakeTheWindowKernel(CudaImageRef deformed_previous, CudaImageRef deformed_current,
                                     CudaImageRef predictor, CudaImageRef output, unsigned predictor_spacing) {
    constexpr int threads = WINDOW * ROWS;
    constexpr int parts = threads / 9;  // threads summing each shift
    constexpr int pixels = WINDOW * WINDOW;
    __shared__ ShakeTheWindowShared shared;

    const int thread = static_cast<int>(threadIdx.y) * WINDOW + static_cast<int>(threadIdx.x);
    const int width = static_cast<int>(deformed_previous.format.width);
    const int height = static_cast<int>(deformed_previous.format.height);
    const int window_x = static_cast<int>(blockIdx.x) * STEP + STEP / 2 - WINDOW / 2;
    const int window_y = static_cast<int>(blockIdx.y) * STEP + STEP / 2 - WINDOW / 2;
    // Every sample of every shift within the image: no checks needed.
    const bool interior = window_x - plane_radius >= 0 && window_y - plane_radius >= 0 &&
                          window_x + WINDOW + plane_radius <= width && window_y + WINDOW + plane_radius <= height;

    int* const slots = &shared.moments[0];
    for (int k = thread; k < static_cast<int>(sizeof(ShakeTheWindowShared) / sizeof(int)); k += threads) slots[k] = 0;
    __syncthreads();

    // This thread's share of a round: slot `slot` of the stencil, window pixels [first, last).
    const int slot = thread % 9;
    const int part = thread / 9;
    const int first = part < parts ? part * pixels / parts : pixels;
    const int last = part < parts ? (part + 1) * pixels / parts : pixels;

    double mean_a = 0.0;
    double mean_b = 0.0;
    const float nan = __int_as_float(0x7fc00000);
    float plane[plane_size][plane_size];
    for (int y = 0; y < plane_size; ++y)
        for (int x = 0; x < plane_size; ++x) plane[y][x] = nan;

    // Climb over 3 x 3 stencils of shifts until the stencil's centre is its largest value.
    int cx = 0;
    int cy = 0;
    for (int round = 0; round < max_rounds; ++round) {
        const int kx = cx + slot % 3 - 1;
        const int ky = cy + slot / 3 - 1;
        if (first < last && !vector_field::is_finite(plane[ky + plane_radius][kx + plane_radius])) {
            ShiftSums sums;
            if (interior) {
                add_shift<WINDOW, true, Pixel>(deformed_previous, deformed_current, window_x, window_y, first, last, kx,
                                               ky, sums);
            } else {
                add_shift<WINDOW, false, Pixel>(deformed_previous, deformed_current, window_x, window_y, first, last,
                                                kx, ky, sums);
            }
            if (round == 0) {
                // The centre shift reads only window pixels in the image, so its sums are the moments.
                if (slot == 4) {
                    atomicAdd(&shared.moments[0], static_cast<int>(sums.forward_a));
                    atomicAdd(&shared.moments[1], static_cast<int>(sums.backward_b));
                    atomicAdd(&shared.moments[2], static_cast<int>(sums.forward_n));
                }
                atomicAdd(&shared.first_round[slot][0], static_cast<int>(sums.backward_ab + sums.forward_ab));
                atomicAdd(&shared.first_round[slot][1], static_cast<int>(sums.backward_a + sums.forward_a));
                atomicAdd(&shared.first_round[slot][2], static_cast<int>(sums.backward_b + sums.forward_b));
                atomicAdd(&shared.first_round[slot][3], static_cast<int>(sums.backward_n + sums.forward_n));
            } else {
                atomicAdd(&shared.later_rounds[round - 1][slot], sums.correlation(mean_a, mean_b));
            }
        }
        __syncthreads();
        if (round == 0) {
            const double used = shared.moments[2] > 0 ? static_cast<double>(shared.moments[2]) : 1.0;
            mean_a = static_cast<double>(shared.moments[0]) / used;
            mean_b = static_cast<double>(shared.moments[1]) / used;
        }
        for (int k = 0; k < 9; ++k) {
            float& c = plane[cy + k / 3 - 1 + plane_radius][cx + k % 3 - 1 + plane_radius];
            if (vector_field::is_finite(c)) continue;
            if (round == 0) {
                const int* sums = shared.first_round[k];
                c = static_cast<float>(static_cast<double>(sums[0]) - mean_b * static_cast<double>(sums[1]) -
                                       mean_a * static_cast<double>(sums[2]) +
                                       static_cast<double>(sums[3]) * mean_a * mean_b);
            } else {
                c = shared.later_rounds[round - 1][k];
            }
        }
        int best_x;
        int best_y;
        stencil_peak(plane, cx, cy, best_x, best_y);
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
    const float peak = stencil_peak(plane, cx, cy, peak_x, peak_y);
    float2 residual = make_float2(0.0f, 0.0f);
    if (peak > 0.0f) {
        auto at = [&](int x, int y) -> float {
            if (x < -plane_radius || y < -plane_radius || x > plane_radius || y > plane_radius) return nan;
            return plane[y + plane_radius][x + plane_radius];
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

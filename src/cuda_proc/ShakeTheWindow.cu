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

// Parts in which a later round's shift is summed, each part's zero-mean value rounded to float
// and the parts added in that order.
constexpr int climb_parts = 3;

// Shared state of one window, the same 268 bytes for every window size. Each slot is written by
// one thread before the barrier and read after it, so no slot needs zeroing.
struct ShakeTheWindowShared {
    // First round, taken before the means are known: per shift of the stencil around 0 the
    // integer sums of the products and of their factors (see ShiftSums). The pixel counts
    // follow from where the window lies in the image, and the window's moments from the
    // factor sums of shift 0, so neither needs a slot.
    int first_round[9][3];
    int unused[40];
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

// The correlations evaluated so far, by shift; a bit per shift says which are (the values of
// the others are never read, so nothing needs initialising).
struct Plane {
    float value[plane_size * plane_size];
    unsigned long long evaluated = 0;

    __device__ static int index(int x, int y) { return (y + plane_radius) * plane_size + x + plane_radius; }
    __device__ bool has(int x, int y) const { return (evaluated >> index(x, y)) & 1ull; }
    __device__ float at(int x, int y) const { return value[index(x, y)]; }
    __device__ void set(int x, int y, float c) {
        value[index(x, y)] = c;
        evaluated |= 1ull << index(x, y);
    }
    // Evaluated and within the plane.
    __device__ bool known(int x, int y) const {
        return x >= -plane_radius && y >= -plane_radius && x <= plane_radius && y <= plane_radius && has(x, y);
    }
};

// The largest evaluated value of the 3 x 3 stencil of shifts around (cx, cy), whose centre is
// evaluated, and its shift; the centre wins ties. (Only the stencil a climb moves to when its
// rounds run out is partly evaluated.)
__device__ inline float stencil_peak(const Plane& plane, int cx, int cy, int& peak_x, int& peak_y) {
    peak_x = cx;
    peak_y = cy;
    float best = plane.at(cx, cy);
    for (int sy = -1; sy <= 1; ++sy) {
        for (int sx = -1; sx <= 1; ++sx) {
            if (!plane.has(cx + sx, cy + sy)) continue;
            const float c = plane.at(cx + sx, cy + sy);
            if (c > best) {
                best = c;
                peak_x = cx + sx;
                peak_y = cy + sy;
            }
        }
    }
    return best;
}

// Pixels of [start, start + length) that also lie in [0, size) and in [0, size) moved by
// `shift`: one axis of the window pixels p whose shifted sample p - shift is in the image.
__device__ inline int overlap(int start, int length, int size, int shift) {
    int lo = start > 0 ? start : 0;
    lo = lo > shift ? lo : shift;
    int hi = start + length < size ? start + length : size;
    hi = hi < size + shift ? hi : size + shift;
    return hi > lo ? hi - lo : 0;
}

// Integer sums of one shift k over some window pixels p, of the backward products
// a(p - k) b(p) and the forward products a(p) b(p + k) together (even a 64 px window keeps
// each within int). Near the image's edges they take the products whose shifted sample lies
// in the image (a sample beyond the image counts as the mean and adds nothing): the products,
// all their a factors, all their b factors and their number. Where every sample lies in the
// image the factor sums take only the shifted samples a(p - k) and b(p + k), and no count
// (see Moments::scaled).
struct ShiftSums {
    int products = 0;
    int a_factors = 0;
    int b_factors = 0;
    int count = 0;
};

// The window's moments, scaled so that the zero-mean correlation is an exact integer: with n
// pixels summing to A in a and B in b, n^2 times the sum of (a - A / n)(b - B / n) over some
// products is n^2 S_ab - n B S_a - n A S_b + count A B. The common positive factor n^2 moves
// neither the climb nor the fitted peak.
struct Moments {
    long long n2 = 0, na = 0, nb = 0, ab = 0;

    __device__ Moments(int n, int sum_a, int sum_b)
        : n2(static_cast<long long>(n) * n),
          na(static_cast<long long>(n) * sum_a),
          nb(static_cast<long long>(n) * sum_b),
          ab(static_cast<long long>(sum_a) * sum_b) {}

    // Sums of parts of the window add up to the whole window's value. In the interior the
    // window's own samples, which the sums leave out, would add A to the a factors and B to
    // the b factors of the whole window, with 2 n products: -n B A - n A B + 2 n A B = 0.
    __device__ long long scaled(const ShiftSums& sums, bool interior) const {
        const long long centred = n2 * sums.products - nb * sums.a_factors - na * sums.b_factors;
        return interior ? centred : centred + ab * sums.count;
    }
};

// Window pixels are handled in runs along a row: 16 pixels, or a whole row of the 24 px window
// (its 26 threads per shift take a row each). Runs of constant length let the host compiler
// vectorise the sums.
template <int WINDOW>
constexpr int segment_length = WINDOW % 16 == 0 ? 16 : WINDOW;

// Adds LENGTH pixels of the four rows in pieces of at most 16; OWN: with the window's own
// samples among the factors, and the count.
template <int LENGTH, bool OWN, typename Pixel>
__device__ inline void add_run(const Pixel* a, const Pixel* b, const Pixel* a_back, const Pixel* b_ahead,
                               ShiftSums& sums) {
    constexpr int piece = LENGTH < 16 ? LENGTH : 16;
    int backward_ab = 0, backward_a = 0, forward_ab = 0, forward_b = 0, sum_a = 0, sum_b = 0;
    for (int n = 0; n < piece; ++n) {
        const int av = a[n];
        const int bv = b[n];
        const int ab = a_back[n];
        const int bf = b_ahead[n];
        backward_ab += ab * bv;
        backward_a += ab;
        forward_ab += av * bf;
        forward_b += bf;
        if constexpr (OWN) {
            sum_a += av;
            sum_b += bv;
        }
    }
    sums.products += backward_ab + forward_ab;
    sums.a_factors += backward_a + sum_a;
    sums.b_factors += forward_b + sum_b;
    if constexpr (OWN) sums.count += 2 * piece;
    if constexpr (LENGTH > piece) {
        add_run<LENGTH - piece, OWN>(a + piece, b + piece, a_back + piece, b_ahead + piece, sums);
    }
}

// Adds the runs [first, last) of the window (row-major, top left at (window_x, window_y)) at
// shift (kx, ky) when the window and every shifted sample lie in the image, so nothing is
// checked.
template <int WINDOW, typename Pixel>
__device__ inline void add_shift_interior(const CudaImageRef& previous, const CudaImageRef& current, int window_x,
                                          int window_y, int first, int last, int kx, int ky, ShiftSums& sums) {
    constexpr int segment = segment_length<WINDOW>;
    constexpr int per_row = WINDOW / segment;
    for (int s = first; s < last; ++s) {
        const int py = window_y + s / per_row;
        const int px = window_x + (s % per_row) * segment;
        add_run<segment, false>(image_row<const Pixel>(previous, py) + px, image_row<const Pixel>(current, py) + px,
                                image_row<const Pixel>(previous, py - ky) + px - kx,
                                image_row<const Pixel>(current, py + ky) + px + kx, sums);
    }
}

// The same for a window near the image's edges: window pixels and shifted samples outside
// the image are left out. Runs whose samples all lie in the image take the unchecked sums.
template <int WINDOW, typename Pixel>
__device__ inline void add_shift_checked(const CudaImageRef& previous, const CudaImageRef& current, int window_x,
                                         int window_y, int first, int last, int kx, int ky, ShiftSums& sums) {
    constexpr int segment = segment_length<WINDOW>;
    constexpr int per_row = WINDOW / segment;
    const int width = static_cast<int>(previous.format.width);
    const int height = static_cast<int>(previous.format.height);
    const int reach = kx < 0 ? -kx : kx;
    int products = 0, a_factors = 0, b_factors = 0, count = 0;
    for (int s = first; s < last; ++s) {
        const int py = window_y + s / per_row;
        if (py < 0 || py >= height) continue;
        const int x0 = window_x + (s % per_row) * segment;
        const Pixel* a = image_row<const Pixel>(previous, py);
        const Pixel* b = image_row<const Pixel>(current, py);
        const bool back_row = py - ky >= 0 && py - ky < height;
        const bool ahead_row = py + ky >= 0 && py + ky < height;
        const Pixel* a_back = back_row ? image_row<const Pixel>(previous, py - ky) : nullptr;
        const Pixel* b_ahead = ahead_row ? image_row<const Pixel>(current, py + ky) : nullptr;
        if (back_row && ahead_row && x0 - reach >= 0 && x0 + segment + reach <= width) {
            add_run<segment, true>(a + x0, b + x0, a_back + x0 - kx, b_ahead + x0 + kx, sums);
            continue;
        }
        for (int px = x0; px < x0 + segment; ++px) {
            if (px < 0 || px >= width) continue;
            const int av = a[px];
            const int bv = b[px];
            if (back_row && px - kx >= 0 && px - kx < width) {
                const int ab = a_back[px - kx];
                products += ab * bv;
                a_factors += ab;
                b_factors += bv;
                count += 1;
            }
            if (ahead_row && px + kx >= 0 && px + kx < width) {
                const int bf = b_ahead[px + kx];
                products += av * bf;
                a_factors += av;
                b_factors += bf;
                count += 1;
            }
        }
    }
    sums.products += products;
    sums.a_factors += a_factors;
    sums.b_factors += b_factors;
    sums.count += count;
}

template <int WINDOW, typename Pixel>
__device__ inline void add_shift(bool interior, const CudaImageRef& previous, const CudaImageRef& current, int window_x,
                                 int window_y, int first, int last, int kx, int ky, ShiftSums& sums) {
    if (interior) {
        add_shift_interior<WINDOW, Pixel>(previous, current, window_x, window_y, first, last, kx, ky, sums);
    } else {
        add_shift_checked<WINDOW, Pixel>(previous, current, window_x, window_y, first, last, kx, ky, sums);
    }
}

// Where the block's window lies: its top left corner, and whether every sample of every shift
// lies within the image (no checks needed).
template <int WINDOW, int STEP>
struct WindowPlace {
    int width;
    int height;
    int x;
    int y;
    bool interior;

    __device__ explicit WindowPlace(const CudaImageRef& image)
        : width(static_cast<int>(image.format.width)),
          height(static_cast<int>(image.format.height)),
          x(static_cast<int>(blockIdx.x) * STEP + STEP / 2 - WINDOW / 2),
          y(static_cast<int>(blockIdx.y) * STEP + STEP / 2 - WINDOW / 2),
          interior(x - plane_radius >= 0 && y - plane_radius >= 0 && x + WINDOW + plane_radius <= width &&
                   y + WINDOW + plane_radius <= height) {}
};

// First round: the sums of shift `thread` (0 to 8) of the stencil around 0, into its slots.
template <int WINDOW, int STEP, typename Pixel>
__device__ __attribute__((noinline)) void sum_first_round(const CudaImageRef& deformed_previous,
                                                         const CudaImageRef& deformed_current, int thread,
                                                         ShakeTheWindowShared& shared) {
    constexpr int segments = WINDOW * WINDOW / segment_length<WINDOW>;
    const WindowPlace<WINDOW, STEP> window(deformed_previous);
    ShiftSums sums;
    add_shift<WINDOW, Pixel>(window.interior, deformed_previous, deformed_current, window.x, window.y, 0, segments,
                             thread % 3 - 1, thread / 3 - 1, sums);
    shared.first_round[thread][0] = sums.products;
    shared.first_round[thread][1] = sums.a_factors;
    shared.first_round[thread][2] = sums.b_factors;
}

// After the barrier, on one thread: the climb from the first round's stencil, the sub-pixel
// peak and the output vector.
template <int WINDOW, int STEP, typename Pixel>
__device__ __attribute__((noinline)) void climb_and_store(const CudaImageRef& deformed_previous,
                                                         const CudaImageRef& deformed_current,
                                                         const CudaImageRef& predictor, const CudaImageRef& output,
                                                         unsigned predictor_spacing,
                                                         const ShakeTheWindowShared& shared) {
    constexpr int segments = WINDOW * WINDOW / segment_length<WINDOW>;
    const WindowPlace<WINDOW, STEP> window(deformed_previous);

    // The moments: shift 0 pairs every window pixel in the image with itself, so its factor
    // sums are the window's sums (twice over where they hold both factors of every product).
    const int n = window.interior ? WINDOW * WINDOW
                                  : overlap(window.x, WINDOW, window.width, 0) * overlap(window.y, WINDOW, window.height, 0);
    const int sum_a = window.interior ? shared.first_round[4][1] : shared.first_round[4][1] / 2;
    const int sum_b = window.interior ? shared.first_round[4][2] : shared.first_round[4][2] / 2;
    const Moments moments(n, sum_a, sum_b);
    float around_zero[9];
    for (int k = 0; k < 9; ++k) {
        ShiftSums total;
        total.products = shared.first_round[k][0];
        total.a_factors = shared.first_round[k][1];
        total.b_factors = shared.first_round[k][2];
        if (!window.interior) {
            const int x = k % 3 - 1;
            const int y = k / 3 - 1;
            total.count = overlap(window.x, WINDOW, window.width, x) * overlap(window.y, WINDOW, window.height, y) +
                          overlap(window.x, WINDOW, window.width, -x) * overlap(window.y, WINDOW, window.height, -y);
        }
        around_zero[k] = static_cast<float>(moments.scaled(total, window.interior));
    }
    Plane plane;
    for (int k = 0; k < 9; ++k) plane.set(k % 3 - 1, k / 3 - 1, around_zero[k]);

    // Climb over 3 x 3 stencils of shifts until the stencil's centre is its largest value.
    int cx = 0;
    int cy = 0;
    for (int round = 1;; ++round) {
        int best_x;
        int best_y;
        stencil_peak(plane, cx, cy, best_x, best_y);
        const int next_x = best_x < -(plane_radius - 1) ? -(plane_radius - 1) : (best_x > plane_radius - 1 ? plane_radius - 1 : best_x);
        const int next_y = best_y < -(plane_radius - 1) ? -(plane_radius - 1) : (best_y > plane_radius - 1 ? plane_radius - 1 : best_y);
        if (next_x == cx && next_y == cy) break;
        cx = next_x;
        cy = next_y;
        if (round == max_rounds) break;

        // The new shifts of the moved stencil, each summed in parts whose zero-mean values are
        // rounded to float and added in order, then entered.
        float value[9];
        for (int k = 0; k < 9; ++k) {
            const int kx = cx + k % 3 - 1;
            const int ky = cy + k / 3 - 1;
            if (plane.has(kx, ky)) continue;
            value[k] = 0.0f;
            for (int part = 0; part < climb_parts; ++part) {
                ShiftSums later;
                add_shift<WINDOW, Pixel>(window.interior, deformed_previous, deformed_current, window.x, window.y,
                                         part * segments / climb_parts, (part + 1) * segments / climb_parts, kx, ky,
                                         later);
                value[k] += static_cast<float>(moments.scaled(later, window.interior));
            }
        }
        for (int k = 0; k < 9; ++k) {
            const int x = cx + k % 3 - 1;
            const int y = cy + k / 3 - 1;
            if (!plane.has(x, y)) plane.set(x, y, value[k]);
        }
    }

    const unsigned i = blockIdx.x;
    const unsigned j = blockIdx.y;
    if (i >= output.format.width || j >= output.format.height) return;

    // The peak: the largest evaluated value of the final stencil.
    int peak_x;
    int peak_y;
    const float peak = stencil_peak(plane, cx, cy, peak_x, peak_y);
    float2 residual = make_float2(0.0f, 0.0f);
    if (peak > 0.0f) {
        residual.x = static_cast<float>(peak_x);
        residual.y = static_cast<float>(peak_y);
        if (plane.known(peak_x - 1, peak_y) && plane.known(peak_x + 1, peak_y)) {
            residual.x += peak_offset(plane.at(peak_x - 1, peak_y), peak, plane.at(peak_x + 1, peak_y));
        }
        if (plane.known(peak_x, peak_y - 1) && plane.known(peak_x, peak_y + 1)) {
            residual.y += peak_offset(plane.at(peak_x, peak_y - 1), peak, plane.at(peak_x, peak_y + 1));
        }
    }

    float2 predicted;
    const float centre_x = static_cast<float>(i * STEP) + 0.5f * static_cast<float>(STEP - 1);
    const float centre_y = static_cast<float>(j * STEP) + 0.5f * static_cast<float>(STEP - 1);
    vector_field::sample(predictor, predictor_spacing, centre_x, centre_y, predicted);
    vector_field::store(output, i, j, make_float2(predicted.x + residual.x, predicted.y + residual.y));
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
// Work split: nine threads, one per shift of the stencil, each sum their shift over the whole
// window, in exact integer sums (the zero-mean value is linear in the two means, which come
// from the same pass), and write them to their own slots. Every value is C scaled by n^2 (n the
// window's pixel count), which keeps it an exact integer and changes no decision. After the
// one barrier, which every thread of the block reaches as CUDA requires, all leave but the
// thread that writes the vector; it takes the climb, which a good predictor seldom needs, on
// its own. (On a processor, where the threads of a block that waits at a barrier run one
// after the other, every barrier costs each thread of the block a switch.)
template <int WINDOW, int ROWS, int STEP, typename Component, typename Vector, typename Pixel>
__global__ void shakeTheWindowKernel(CudaImageRef deformed_previous, CudaImageRef deformed_current,
                                     CudaImageRef predictor, CudaImageRef output, unsigned predictor_spacing) {
    static_assert(WINDOW * ROWS >= 9, "a thread for every shift of a round");
    __shared__ ShakeTheWindowShared shared;
    // Threads from 9 on have no share of the sums; they only keep step at the barrier. The work
    // lies in functions of its own, so that the path of these threads stays short (on a
    // processor, each of them runs as a fiber with a stack of its own).
    const int thread = static_cast<int>(threadIdx.y) * WINDOW + static_cast<int>(threadIdx.x);
    if (thread < 9) sum_first_round<WINDOW, STEP, Pixel>(deformed_previous, deformed_current, thread, shared);
    __syncthreads();
    if (thread == 0) {
        climb_and_store<WINDOW, STEP, Pixel>(deformed_previous, deformed_current, predictor, output, predictor_spacing,
                                             shared);
    }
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

#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include "DeviceImageRow.h"
#include "cuda_proc/DeformImageKernels.h"
#include "cuda_proc/VectorFieldSampling.h"

namespace {

__device__ inline int clamp_index(int value, int size) { return value < 0 ? 0 : (value >= size ? size - 1 : value); }

// Lanczos window of three lobes: the weights of the six samples at -2 ... 3 for a position t in
// [0, 1) after sample 0. Particle images of two to three pixels carry much of their energy near
// the sampling limit; linear or cubic interpolation moves such an image by up to a fifth less
// than asked at fractional positions, and since the two images of a pair are sampled at +t and
// -t, the window correlation reads that as a residual of several hundredths of a pixel. Three
// lobes cut it tenfold (two lobes only halve it).
//
// The weights come from a table at 1/64 pixel steps, built at compile time and interpolated
// linearly: that moves the centroid of the weights by less than 3e-5 pixels, and costs a third
// of evaluating the window per pixel.
constexpr int lanczos_steps = 64;

struct LanczosTable {
    // Normalised weights at t = k / lanczos_steps, each row padded with two zeros to eight, so
    // that the lookup blends whole rows in one vector operation.
    float w[lanczos_steps + 1][8];
};

// Weights at t in [0, 1], normalised to sum 1. With x = m - t for the whole offsets m:
// sin(pi x) = -(-1)^m sin(pi t), and sin(pi x / 3) = sin(pi m / 3) cos(pi t / 3) -
// cos(pi m / 3) sin(pi t / 3); sin(pi t) follows from sin(pi t / 3) by the triple angle, and
// pi t / 3 is at most pi / 3, where the Taylor series below are exact in double precision.
constexpr void lanczos3_weights(double t, float (&out)[8]) {
    if (t <= 0.0 || t >= 1.0) {
        for (int i = 0; i < 8; ++i) out[i] = i == (t <= 0.0 ? 2 : 3) ? 1.0f : 0.0f;
        return;
    }
    constexpr double pi = 3.14159265358979323846;
    constexpr double half_root3 = 0.86602540378443864676;
    constexpr double sin_m[6] = {-half_root3, -half_root3, 0.0, half_root3, half_root3, 0.0};
    constexpr double cos_m[6] = {-0.5, 0.5, 1.0, 0.5, -0.5, -1.0};
    const double u = pi * t / 3.0;
    double sin_l = 0.0;
    double cos_l = 0.0;
    double term_s = u;
    double term_c = 1.0;
    for (int k = 0; k < 12; ++k) {
        sin_l += term_s;
        cos_l += term_c;
        term_s *= -u * u / ((2 * k + 2) * (2 * k + 3));
        term_c *= -u * u / ((2 * k + 1) * (2 * k + 2));
    }
    const double sin_t = sin_l * (3.0 - 4.0 * sin_l * sin_l);
    double w[6] = {};
    double sum = 0.0;
    for (int i = 0; i < 6; ++i) {
        const double x = static_cast<double>(i - 2) - t;
        const double sign = (i % 2 == 0) ? -1.0 : 1.0;  // -(-1)^m with m = i - 2
        w[i] = sign * sin_t * (sin_m[i] * cos_l - cos_m[i] * sin_l) / (x * x);
        sum += w[i];
    }
    for (int i = 0; i < 6; ++i) out[i] = static_cast<float>(w[i] / sum);
    out[6] = out[7] = 0.0f;
}

constexpr LanczosTable make_lanczos_table() {
    LanczosTable table{};
    for (int k = 0; k <= lanczos_steps; ++k) lanczos3_weights(static_cast<double>(k) / lanczos_steps, table.w[k]);
    return table;
}

__device__ const LanczosTable lanczos_table = make_lanczos_table();

// The weights for t in [0, 1) in w[0 .. 5]; they sum to one up to rounding. w[6] and w[7] are 0.
__device__ __forceinline__ void lanczos3_lookup(float t, float (&w)[8]) {
    const float position = t * static_cast<float>(lanczos_steps);
    int k = static_cast<int>(position);
    k = k < 0 ? 0 : (k > lanczos_steps - 1 ? lanczos_steps - 1 : k);
    const float f = position - static_cast<float>(k);
    const float* lower = lanczos_table.w[k];
    const float* upper = lanczos_table.w[k + 1];
    for (int i = 0; i < 8; ++i) w[i] = lower[i] + f * (upper[i] - lower[i]);
}

// Displacement at image positions (px, py) of one image row, as vector_field::sample gives it:
// the grid position comes from a multiplication by the reciprocal spacing (exact for the usual
// power-of-two spacings), and where all four surrounding vectors are valid, which is nearly
// everywhere, their bilinear blend is taken directly, its weights summing to one. Missing
// vectors go the general way. What depends on py alone is found once for the row.
class FieldRow {
public:
    __device__ FieldRow(const CudaImageRef& field, unsigned spacing, float py)
        : field(field), spacing(spacing), py(py) {
        width = static_cast<int>(field.format.width);
        const int height = static_cast<int>(field.format.height);
        if (width <= 0 || height <= 0) return;
        const float s = spacing > 0 ? static_cast<float>(spacing) : 1.0f;
        inverse_spacing = 1.0f / s;
        half_cell = 0.5f * (s - 1.0f);
        const float gy = vector_field::clamp((py - half_cell) * inverse_spacing, 0.0f, static_cast<float>(height - 1));
        // Non-negative, so truncation is the floor.
        const int y0 = static_cast<int>(gy);
        const int y1 = y0 + 1 < height ? y0 + 1 : y0;
        top = image_row<const __half2>(field, static_cast<unsigned>(y0));
        bottom = image_row<const __half2>(field, static_cast<unsigned>(y1));
        fy = gy - static_cast<float>(y0);
    }

    // Neighbouring pixels mostly fall between the same four vectors, which are then read and
    // converted once.
    __device__ float2 at(float px) {
        if (top == nullptr) return make_float2(0.0f, 0.0f);
        const float gx = vector_field::clamp((px - half_cell) * inverse_spacing, 0.0f, static_cast<float>(width - 1));
        const int x0 = static_cast<int>(gx);
        if (x0 != cell) {
            cell = x0;
            const int x1 = x0 + 1 < width ? x0 + 1 : x0;
            a = vector_field::to_float2(top[x0]);
            b = vector_field::to_float2(top[x1]);
            c = vector_field::to_float2(bottom[x0]);
            e = vector_field::to_float2(bottom[x1]);
            // A NaN or infinity in any component makes the sum non-finite.
            all_valid = vector_field::is_finite((a.x + a.y) + (b.x + b.y) + ((c.x + c.y) + (e.x + e.y)));
        }
        if (!all_valid) {
            float2 d;
            vector_field::sample(field, spacing, px, py, d);
            return d;
        }
        const float fx = gx - static_cast<float>(x0);
        const float upper_x = a.x + fx * (b.x - a.x);
        const float upper_y = a.y + fx * (b.y - a.y);
        const float lower_x = c.x + fx * (e.x - c.x);
        const float lower_y = c.y + fx * (e.y - c.y);
        return make_float2(upper_x + fy * (lower_x - upper_x), upper_y + fy * (lower_y - upper_y));
    }

private:
    const CudaImageRef& field;
    unsigned spacing;
    float py;
    int width = 0;
    float inverse_spacing = 1.0f;
    float half_cell = 0.0f;
    float fy = 0.0f;
    const __half2* top = nullptr;
    const __half2* bottom = nullptr;
    int cell = -1;  // column of the vectors a, b (top row) and c, e (bottom row)
    float2 a{}, b{}, c{}, e{};
    bool all_valid = false;
};

// The six by six samples around (x0, y0), weighted: separable, the six rows are blended down
// first, into one value per column, then the columns across. Where the image holds them, the
// rows are blended eight columns wide, of which the sum takes six: a loop the host compiler's
// vectoriser takes, where it leaves a six-wide one alone. Edge pixels are repeated outside.
template <typename Pixel>
__device__ __forceinline__ float lanczos3_sample(const CudaImageRef& image, int x0, int y0, const float (&wx)[8],
                                                 const float (&wy)[8]) {
    const int width = static_cast<int>(image.format.width);
    const int height = static_cast<int>(image.format.height);
    float columns[8] = {};
    const int left = x0 - 2;
    const int top = y0 - 2;
    if (left >= 0 && top >= 0 && top + 6 <= height && left + 8 <= width) {
        for (int j = 0; j < 6; ++j) {
            const Pixel* p = image_row<const Pixel>(image, static_cast<unsigned>(top + j)) + left;
            for (int i = 0; i < 8; ++i) columns[i] += wy[j] * static_cast<float>(p[i]);
        }
    } else {
        int offsets[6];
        for (int i = 0; i < 6; ++i) offsets[i] = clamp_index(left + i, width);
        for (int j = 0; j < 6; ++j) {
            const Pixel* line = image_row<const Pixel>(image, static_cast<unsigned>(clamp_index(top + j, height)));
            for (int i = 0; i < 6; ++i) columns[i] += wy[j] * static_cast<float>(line[offsets[i]]);
        }
    }
    return (((wx[0] * columns[0] + wx[1] * columns[1]) + (wx[2] * columns[2] + wx[3] * columns[3])) +
            (wx[4] * columns[4] + wx[5] * columns[5]));
}

}  // namespace

// Symmetric half-way deformation: output(x, y) = image((x, y) + factor * d(x, y)), with d the
// field interpolated bilinearly at the pixel (missing vectors left out, an unknown
// displacement taken as zero) and the image sampled with the six-tap Lanczos kernel above,
// its edge pixels repeated outside.
//
// Each thread makes RUN neighbouring pixels of a row and reads their samples straight from
// the image (neighbours share nearly all of them, so the cache serves them); without a shared
// tile the block needs no barrier. The run goes in three passes, each over all its pixels:
// where to sample, the weights, the weighted sums. Within a pass the pixels do not wait on each
// other, so their long chains of dependent steps overlap.
template <int BLOCK_W, int BLOCK_H, int RUN, typename Pixel, typename Component, typename Vector>
__global__ void deformImageKernel(CudaImageRef image, CudaImageRef vectors, float factor, CudaImageRef output,
                                  unsigned spacing) {
    const int width = static_cast<int>(image.format.width);
    const int height = static_cast<int>(image.format.height);
    const int first = (static_cast<int>(blockIdx.x) * BLOCK_W + static_cast<int>(threadIdx.x)) * RUN;
    const int y = static_cast<int>(blockIdx.y) * BLOCK_H + static_cast<int>(threadIdx.y);
    if (first >= width || y >= height) return;
    const int count = width - first < RUN ? width - first : RUN;

    FieldRow row(vectors, spacing, static_cast<float>(y));
    int x0[RUN];
    int y0[RUN];
    float tx[RUN];
    float ty[RUN];
    for (int k = 0; k < count; ++k) {
        const float px = static_cast<float>(first + k);
        const float2 d = row.at(px);
        // Far outside the image every sample is an edge pixel, so the position is clamped to
        // where that is already so (which also keeps the indices in int range).
        const float sx = vector_field::clamp(px + factor * d.x, -3.0f, static_cast<float>(width + 2));
        const float sy = vector_field::clamp(static_cast<float>(y) + factor * d.y, -3.0f, static_cast<float>(height + 2));
        x0[k] = vector_field::floor_int(sx);
        y0[k] = vector_field::floor_int(sy);
        tx[k] = sx - static_cast<float>(x0[k]);
        ty[k] = sy - static_cast<float>(y0[k]);
    }
    float wx[RUN][8];
    float wy[RUN][8];
    for (int k = 0; k < count; ++k) {
        lanczos3_lookup(tx[k], wx[k]);
        lanczos3_lookup(ty[k], wy[k]);
    }
    const float largest = output.format.max_value > 0 ? static_cast<float>(output.format.max_value) : 255.0f;
    Pixel* out = image_row<Pixel>(output, static_cast<unsigned>(y)) + first;
    for (int k = 0; k < count; ++k) {
        const float value = lanczos3_sample<Pixel>(image, x0[k], y0[k], wx[k], wy[k]);
        out[k] = static_cast<Pixel>(vector_field::clamp(value + 0.5f, 0.0f, largest));
    }
}

DeformImageKernel deform_image_kernel() { return deformImageKernel<deform_block_width, deform_block_height, deform_run, unsigned char, __half, __half2>; }

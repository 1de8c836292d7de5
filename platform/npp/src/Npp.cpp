// Host platform: the three NPP image functions this program uses, run in stream order on
// the worker pool. Device pointers are range-checked as the runtime's copies are; a
// pointer outside device memory gives NPP_INVALID_DEVICE_POINTER_ERROR.
#include <npp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

#include "host_platform/Control.h"
#include "host_platform/WorkerPool.h"

namespace {

// Process-wide stream handle that nppSetStream stores and nppGetStream reads; null until the first
// store. The _Ctx functions below do not look at it: they use the hStream of the context passed
// in, which nppGetStreamContext fills from here.
std::atomic<cudaStream_t> npp_stream{nullptr};

int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Rounds halves up and clips to 0..255: 2.5 gives 3 and 254.6 gives 255. The first test is written
// as a negation so that NaN, which fails each comparison, gives 0 and never reaches the cast.
unsigned char saturate_u8(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<unsigned char>(v + 0.5f);
}

// The extent runs from the first byte to the last pixel of the last row, without that row's
// padding: step 512, width 500 and height 3 need 512 * 2 + 500 = 1524 bytes. Callers have already
// checked that the step is positive. An empty image touches no memory and passes.
bool device_image(const void* p, int step, int width_bytes, int height) {
  if (height <= 0 || width_bytes <= 0) return true;
  return host_platform::is_device_range(p, size_t(step) * (height - 1) + size_t(width_bytes));
}

// Whatever the runtime error was, callers see only the one execution error.
NppStatus to_status(cudaError_t e) { return e == cudaSuccess ? NPP_SUCCESS : NPP_CUDA_KERNEL_EXECUTION_ERROR; }

// Mask side length and sigma per NPP mask size (NPP's fixed Gaussians, by their documented sigma).
bool gauss_mask(NppiMaskSize mask, int& size, float& sigma) {
  switch (mask) {
    case NPP_MASK_SIZE_3_X_3: size = 3; sigma = 1.0f; return true;
    case NPP_MASK_SIZE_5_X_5: size = 5; sigma = 1.6f; return true;
    case NPP_MASK_SIZE_7_X_7: size = 7; sigma = 2.2f; return true;
    case NPP_MASK_SIZE_9_X_9: size = 9; sigma = 2.8f; return true;
    case NPP_MASK_SIZE_11_X_11: size = 11; sigma = 3.4f; return true;
    case NPP_MASK_SIZE_13_X_13: size = 13; sigma = 4.0f; return true;
    case NPP_MASK_SIZE_15_X_15: size = 15; sigma = 4.6f; return true;
    default: return false;
  }
}

// Normalised sampled Gaussian, weights[0] the centre, weights[i] at distance i.
std::vector<float> gauss_weights(int radius, float sigma) {
  // Summed in double and narrowed to float only after the division. Side taps count twice in the
  // sum because only one half of the symmetric mask is stored. For radius 1 and sigma 1 the raw
  // values 1 and 0.6065 sum to 2.2131, giving weights 0.4519 and 0.2741.
  std::vector<double> w(radius + 1);
  double sum = 0.0;
  for (int i = 0; i <= radius; ++i) {
    w[i] = std::exp(-double(i) * i / (2.0 * double(sigma) * sigma));
    sum += i == 0 ? w[i] : 2.0 * w[i];
  }
  std::vector<float> out(radius + 1);
  for (int i = 0; i <= radius; ++i) out[i] = static_cast<float>(w[i] / sum);
  return out;
}

// out[x] = w[0] centre[x] + sum over i of w[i] (a_i[x] + b_i[x]) for x in [0, n), with
// {a_i, b_i} = pair(i) the rows i taps to either side: centre first, then the mirror pairs
// outwards, each pair added before it is weighted, so a mirrored input gives the mirrored
// result exactly. Tap by tap over the whole row, so the compiler vectorises it.
template <typename Pair>
void mirrored_taps(const std::vector<float>& w, const float* centre, Pair pair, float* out, int n) {
  // This pass overwrites out and the later ones add to it, so out needs no clearing but must not
  // overlap the input rows, which are still being read.
  for (int x = 0; x < n; ++x) out[x] = w[0] * centre[x];
  for (size_t i = 1; i < w.size(); ++i) {
    const auto [a, b] = pair(int(i));
    const float weight = w[i];
    for (int x = 0; x < n; ++x) out[x] += weight * (a[x] + b[x]);
  }
}

// Cofactor expansion along the first row; the warp uses it both to refuse singular matrices and to
// divide the adjugate.
double det3(const double m[3][3]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Weight of a sample at distance t; zero from distance 2 on, so four taps per axis are enough.
// Halfway between two pixels the taps weigh -0.0625, 0.5625, 0.5625 and -0.0625, which sum to 1.
float cubic_weight(float t) {  // Catmull-Rom (a = -0.5)
  t = std::fabs(t);
  if (t < 1.0f) return (1.5f * t - 2.5f) * t * t + 1.0f;
  if (t < 2.0f) return ((-0.5f * t + 2.5f) * t - 4.0f) * t + 2.0f;
  return 0.0f;
}

}  // namespace

extern "C" {

// Takes a snapshot: a later nppSetStream does not alter a context already filled. When the device
// properties cannot be read, ctx is left untouched.
NppStatus nppGetStreamContext(NppStreamContext* ctx) {
  if (!ctx) return NPP_NULL_POINTER_ERROR;
  int device = 0;
  cudaGetDevice(&device);
  cudaDeviceProp prop;
  if (cudaGetDeviceProperties(&prop, device) != cudaSuccess) return NPP_ERROR;
  ctx->hStream = npp_stream.load();
  ctx->nCudaDeviceId = device;
  ctx->nMultiProcessorCount = prop.multiProcessorCount;
  ctx->nMaxThreadsPerMultiProcessor = prop.maxThreadsPerMultiProcessor;
  ctx->nMaxThreadsPerBlock = prop.maxThreadsPerBlock;
  ctx->nSharedMemPerBlock = prop.sharedMemPerBlock;
  ctx->nCudaDevAttrComputeCapabilityMajor = prop.major;
  ctx->nCudaDevAttrComputeCapabilityMinor = prop.minor;
  ctx->nStreamFlags = 0;
  ctx->nReserved0 = 0;
  return NPP_SUCCESS;
}

cudaStream_t nppGetStream(void) { return npp_stream.load(); }

NppStatus nppSetStream(cudaStream_t stream) {
  npp_stream = stream;
  return NPP_SUCCESS;
}

// Blurs in two passes, since the Gaussian is separable: rows into a float buffer, then columns
// into pDst. Arguments are checked before anything is handed to the stream. pSrc is the origin of
// the whole source image, with oSrcOffset locating the region in it, while pDst is already the
// first output pixel.
NppStatus nppiFilterGaussBorder_8u_C1R_Ctx(const Npp8u* pSrc, Npp32s nSrcStep, NppiSize oSrcSize,
                                           NppiPoint oSrcOffset, Npp8u* pDst, Npp32s nDstStep,
                                           NppiSize oSizeROI, NppiMaskSize eMaskSize, NppiBorderType eBorderType,
                                           NppStreamContext nppStreamCtx) {
  if (!pSrc || !pDst) return NPP_NULL_POINTER_ERROR;
  if (oSrcSize.width <= 0 || oSrcSize.height <= 0 || oSizeROI.width <= 0 || oSizeROI.height <= 0) {
    return NPP_SIZE_ERROR;
  }
  if (nSrcStep < oSrcSize.width || nDstStep < oSizeROI.width) return NPP_STEP_ERROR;
  int size = 0;
  float sigma = 0.0f;
  if (!gauss_mask(eMaskSize, size, sigma)) return NPP_MASK_SIZE_ERROR;
  // Both passes get their border by clamping coordinates, which is replication; other border types
  // are refused.
  if (eBorderType != NPP_BORDER_REPLICATE) return NPP_NOT_SUPPORTED_MODE_ERROR;
  if (!device_image(pSrc, nSrcStep, oSrcSize.width, oSrcSize.height) ||
      !device_image(pDst, nDstStep, oSizeROI.width, oSizeROI.height)) {
    return NPP_INVALID_DEVICE_POINTER_ERROR;
  }
  const int radius = size / 2;
  auto weights = gauss_weights(radius, sigma);
  // The closure holds copies of the sizes, steps and weights but only pointers to the pixels, so
  // both images must stay allocated until the stream has run it.
  return to_status(host_platform::run_on_stream(nppStreamCtx.hStream, [=] {
    const int W = oSrcSize.width, H = oSrcSize.height;
    // Source rows the vertical pass reads, each blurred horizontally once.
    const int row0 = clampi(oSrcOffset.y - radius, 0, H - 1);
    // Clamping both ends keeps at least one row even if the region lies wholly outside the image.
    // With radius 2, offset 0, a region 10 high and an image 100 high, the rows are 0 to 11, so 12
    // are blurred.
    const int row1 = clampi(oSrcOffset.y + oSizeROI.height - 1 + radius, 0, H - 1);
    const int rows = row1 - row0 + 1;
    const int out_w = oSizeROI.width;
    std::vector<float> horizontal(size_t(rows) * out_w);
    host_platform::parallel_for(size_t(rows), [&](size_t r) {
      const Npp8u* line = pSrc + size_t(row0 + int(r)) * nSrcStep;
      // The source row from radius left of the first output to radius right of the last,
      // edge pixels repeated.
      std::vector<float> padded(size_t(out_w) + 2 * radius);
      for (int i = 0; i < out_w + 2 * radius; ++i) {
        // Clamps to the whole image, not to the region, so real pixels beside the region
        // contribute to the blur. With offset 0 and radius 2 the first entries come from columns
        // 0, 0, 0, 1.
        padded[i] = float(line[clampi(oSrcOffset.x - radius + i, 0, W - 1)]);
      }
      const float* centre = padded.data() + radius;
      mirrored_taps(weights, centre, [&](int i) { return std::pair{centre - i, centre + i}; },
                    horizontal.data() + r * out_w, out_w);
    });
    // Reads rows that the first loop wrote, possibly on other workers, so that loop has to be
    // complete before this one starts.
    host_platform::parallel_for(size_t(oSizeROI.height), [&](size_t y) {
      const int cy = oSrcOffset.y + int(y);
      // Clamps in image coordinates first and then rebases to the buffer. Since row0 and row1 were
      // clamped in the same way from the outermost taps, the index stays within 0..rows-1.
      auto row = [&](int d) { return horizontal.data() + size_t(clampi(cy + d, 0, H - 1) - row0) * out_w; };
      std::vector<float> acc(out_w);
      mirrored_taps(weights, row(0), [&](int i) { return std::pair{row(-i), row(i)}; }, acc.data(), out_w);
      Npp8u* out = pDst + y * size_t(nDstStep);
      // The only rounding to 8 bits; the horizontal results stay in float so that the error is not
      // introduced twice.
      for (int x = 0; x < out_w; ++x) out[x] = saturate_u8(acc[x]);
    });
  }));
}

// The first source is the subtrahend: the result is pSrc2 - pSrc1, scaled by 2^-nScaleFactor and
// saturated to 0..255. Swapping the sources turns positive differences into zeros.
NppStatus nppiSub_8u_C1RSfs_Ctx(const Npp8u* pSrc1, int nSrc1Step, const Npp8u* pSrc2, int nSrc2Step,
                                Npp8u* pDst, int nDstStep, NppiSize oSizeROI, int nScaleFactor,
                                NppStreamContext nppStreamCtx) {
  if (!pSrc1 || !pSrc2 || !pDst) return NPP_NULL_POINTER_ERROR;
  if (oSizeROI.width <= 0 || oSizeROI.height <= 0) return NPP_SIZE_ERROR;
  if (nSrc1Step < oSizeROI.width || nSrc2Step < oSizeROI.width || nDstStep < oSizeROI.width) return NPP_STEP_ERROR;
  // Keeps the shift counts below within what a 64-bit value can take.
  if (nScaleFactor < -31 || nScaleFactor > 31) return NPP_BAD_ARGUMENT_ERROR;
  if (!device_image(pSrc1, nSrc1Step, oSizeROI.width, oSizeROI.height) ||
      !device_image(pSrc2, nSrc2Step, oSizeROI.width, oSizeROI.height) ||
      !device_image(pDst, nDstStep, oSizeROI.width, oSizeROI.height)) {
    return NPP_INVALID_DEVICE_POINTER_ERROR;
  }
  return to_status(host_platform::run_on_stream(nppStreamCtx.hStream, [=] {
    host_platform::parallel_for(size_t(oSizeROI.height), [&](size_t y) {
      const Npp8u* a = pSrc1 + y * size_t(nSrc1Step);
      const Npp8u* b = pSrc2 + y * size_t(nSrc2Step);
      Npp8u* d = pDst + y * size_t(nDstStep);
      for (int x = 0; x < oSizeROI.width; ++x) {
        // Held in 64 bits because a negative factor shifts left by up to 31: 255 << 31 does not
        // fit in 32 bits. Saturation follows after scaling.
        long long v = int(b[x]) - int(a[x]);
        if (v <= 0) {
          d[x] = 0;  // saturates at 0 whatever the scaling
          continue;
        }
        if (nScaleFactor > 0) {
          // Divide by 2^s, rounding to nearest with ties to even.
          const long long half = 1ll << (nScaleFactor - 1);
          long long q = v >> nScaleFactor;
          const long long rem = v & ((1ll << nScaleFactor) - 1);
          // With a factor of 1, a difference of 5 has quotient 2 and a remainder equal to half,
          // and stays at 2 as 2 is even; 7 has quotient 3 and the same tie, and goes up to 4.
          if (rem > half || (rem == half && (q & 1))) ++q;
          v = q;
        } else if (nScaleFactor < 0) {
          v <<= -nScaleFactor;
        }
        d[x] = static_cast<Npp8u>(v > 255 ? 255 : v);
      }
    });
  }));
}

// aCoeffs maps source to destination. The code inverts it and walks the destination, looking up a
// source position for each pixel, so an enlarging warp leaves no holes. Both image pointers are
// image origins, with the regions given in image coordinates.
NppStatus nppiWarpPerspective_8u_C1R_Ctx(const Npp8u* pSrc, NppiSize oSrcSize, int nSrcStep, NppiRect oSrcROI,
                                         Npp8u* pDst, int nDstStep, NppiRect oDstROI, const double aCoeffs[3][3],
                                         int eInterpolation, NppStreamContext nppStreamCtx) {
  if (!pSrc || !pDst || !aCoeffs) return NPP_NULL_POINTER_ERROR;
  if (oSrcSize.width <= 0 || oSrcSize.height <= 0) return NPP_SIZE_ERROR;
  if (nSrcStep < oSrcSize.width || nDstStep <= 0) return NPP_STEP_ERROR;
  if (eInterpolation != NPPI_INTER_NN && eInterpolation != NPPI_INTER_LINEAR && eInterpolation != NPPI_INTER_CUBIC) {
    return NPP_INTERPOLATION_ERROR;
  }
  // The source region is cut to the image; an empty remainder is an error.
  const int sx0 = std::max(oSrcROI.x, 0), sy0 = std::max(oSrcROI.y, 0);
  // Last column and row, inclusive. A region at x = -10 with width 50 on an image 100 wide is cut
  // to columns 0 to 39.
  const int sx1 = std::min(oSrcROI.x + oSrcROI.width, oSrcSize.width) - 1;
  const int sy1 = std::min(oSrcROI.y + oSrcROI.height, oSrcSize.height) - 1;
  // Unlike the source region, the destination region is not cut: a negative origin is an error.
  if (sx1 < sx0 || sy1 < sy0 || oDstROI.width <= 0 || oDstROI.height <= 0 || oDstROI.x < 0 || oDstROI.y < 0) {
    return NPP_WRONG_INTERSECTION_ROI_ERROR;
  }
  // Rows are addressed from the image origin, so the step must cover the columns left of the
  // region too: x = 10 and width 100 need at least 110.
  if (nDstStep < oDstROI.x + oDstROI.width) return NPP_STEP_ERROR;
  const double det = det3(aCoeffs);
  // The inverse divides by det, so a zero, tiny, infinite or NaN determinant has to stop here.
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return NPP_COEFFICIENT_ERROR;
  if (!device_image(pSrc, nSrcStep, oSrcSize.width, oSrcSize.height) ||
      !device_image(pDst, nDstStep, oDstROI.x + oDstROI.width, oDstROI.y + oDstROI.height)) {
    return NPP_INVALID_DEVICE_POINTER_ERROR;
  }
  const double(*m)[3] = aCoeffs;
  // Inverse by the adjugate: destination -> source.
  double inv[3][3] = {
      {(m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det,
       (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det},
      {(m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det,
       (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det},
      {(m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det,
       (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det}};
  struct Inverse {
    double v[3][3];
  } iv;
  // The closure captures this copy by value, so the caller's matrix is not read once the function
  // has returned.
  std::copy(&inv[0][0], &inv[0][0] + 9, &iv.v[0][0]);
  return to_status(host_platform::run_on_stream(nppStreamCtx.hStream, [=] {
    // Clamps to the cut source region, so interpolation taps beyond its edge repeat the edge pixel
    // and never pick up pixels outside the region.
    auto at = [&](int x, int y) { return float(pSrc[size_t(clampi(y, sy0, sy1)) * nSrcStep + clampi(x, sx0, sx1)]); };
    host_platform::parallel_for(size_t(oDstROI.height), [&](size_t row) {
      const double y = oDstROI.y + double(row);
      Npp8u* out = pDst + size_t(oDstROI.y + int(row)) * nDstStep;
      for (int col = 0; col < oDstROI.width; ++col) {
        const double x = oDstROI.x + double(col);
        const double w = iv.v[2][0] * x + iv.v[2][1] * y + iv.v[2][2];
        // The position would be at infinity; the destination pixel keeps its old value, as for
        // points outside the region.
        if (w == 0.0) continue;
        const double sx = (iv.v[0][0] * x + iv.v[0][1] * y + iv.v[0][2]) / w;
        const double sy = (iv.v[1][0] * x + iv.v[1][1] * y + iv.v[1][2]) / w;
        // Pixel centres are at integer coordinates; a point outside the region's pixels is
        // not sampled and its destination pixel stays as it was.
        if (!(sx >= sx0 - 0.5 && sx < sx1 + 0.5 && sy >= sy0 - 0.5 && sy < sy1 + 0.5)) continue;
        // From here sx and sy are finite and at most half a pixel beyond the region, so the
        // conversions to int are in range.
        float value;
        if (eInterpolation == NPPI_INTER_NN) {
          value = at(int(std::floor(sx + 0.5)), int(std::floor(sy + 0.5)));
        } else if (eInterpolation == NPPI_INTER_LINEAR) {
          // Floor, not truncation, because the position can be slightly negative: -0.3 gives x0 =
          // -1 and fx = 0.7, keeping the fraction within 0..1, and at() turns column -1 into the
          // region's edge.
          const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
          const float fx = float(sx - x0), fy = float(sy - y0);
          const float top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
          const float bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
          value = top * (1 - fy) + bottom * fy;
        } else {
          const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
          const float fx = float(sx - x0), fy = float(sy - y0);
          value = 0.0f;
          for (int j = -1; j <= 2; ++j) {
            float line = 0.0f;
            // Blends four pixels along each of four rows, then the four row results. At fx = 0
            // only tap i = 0 has weight, so whole positions reproduce the source pixel.
            for (int i = -1; i <= 2; ++i) line += cubic_weight(float(i) - fx) * at(x0 + i, y0 + j);
            value += cubic_weight(float(j) - fy) * line;
          }
        }
        // Cubic weights can be negative, so the value may overshoot 0..255 near sharp edges and
        // needs the saturation.
        out[oDstROI.x + col] = saturate_u8(value);
      }
    });
  }));
}

}  // extern "C"

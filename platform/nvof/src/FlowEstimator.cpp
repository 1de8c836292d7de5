#include "FlowEstimator.h"

#include <host_platform/WorkerPool.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace {

// A float image with dense rows.
struct Plane {
  int w = 0;
  int h = 0;
  std::vector<float> px;

  void resize(int width, int height) {
    w = width;
    h = height;
    px.resize(static_cast<std::size_t>(w) * h);
  }
  float* row(int y) { return px.data() + static_cast<std::size_t>(y) * w; }
  const float* row(int y) const { return px.data() + static_cast<std::size_t>(y) * w; }
};

// One pyramid level: both frames and the gradients of the input frame.
struct Level {
  Plane input;
  Plane reference;
  Plane spline;  // cubic B-spline coefficients of the reference, for sub-pixel sampling
  Plane gx;
  Plane gy;
};

// The patch grid of one level and its flow, in that level's pixels.
struct PatchGrid {
  int nx = 0;
  int ny = 0;
  int stride = 0;
  int patch = 0;
  std::vector<float> flow;   // x, y per patch
  std::vector<float> spare;  // same size, for filtering
  std::vector<unsigned char> valid;
};

// What a performance level spends.
struct Effort {
  int coarse_patch;       // patch side on the coarse levels (even, stride 4)
  int fine_patch;         // patch side on the finest level for even grids (odd grids use one less)
  int coarse_iterations;  // Lucas–Kanade iterations per patch on the coarse levels
  int fine_iterations;    // and on the finest level
  int search_radius;      // integer search around the prediction on the levels below the top
  bool cubic;             // cubic rather than bilinear sampling of the reference frame
  int sweeps;             // propagation sweeps per level at most
};

Effort effort_for(NV_OF_PERF_LEVEL level) {
  switch (level) {
    case NV_OF_PERF_LEVEL_SLOW:
      return {8, 16, 6, 12, 2, true, 6};
    case NV_OF_PERF_LEVEL_FAST:
      return {8, 8, 3, 4, 0, false, 2};
    default:
      return {8, 12, 4, 8, 1, true, 4};
  }
}

// The search covers at least this many full-resolution pixels in every direction.
constexpr int search_range = 40;
constexpr int coarse_stride = 4;
constexpr int max_levels = 4;
// Levels are added while the smaller side stays at least this long.
constexpr int min_level_side = 24;
// Pre-smoothing of the full-resolution frames: small, sharp particle images alias, and a little
// smoothing trades that against the noise it lets through.
constexpr float base_sigma = 0.65f;

template <typename Body>
void parallel_rows(int n, int rows_per_task, const Body& body) {
  const int tasks = (n + rows_per_task - 1) / rows_per_task;
  host_platform::parallel_for(static_cast<std::size_t>(tasks), [&](std::size_t t) {
    const int y0 = static_cast<int>(t) * rows_per_task;
    const int y1 = std::min(n, y0 + rows_per_task);
    for (int y = y0; y < y1; ++y) body(y);
  });
}

int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Row work of several independent jobs in one parallel pass, so the pyramid of both frames
// costs one barrier per step instead of one per image and operation.
struct RowJob {
  int rows;
  int rows_per_task;
  std::function<void(int)> row;
};

void run_rows(const std::vector<RowJob>& jobs) {
  std::vector<int> first_task;
  int tasks = 0;
  for (const RowJob& j : jobs) {
    first_task.push_back(tasks);
    tasks += (j.rows + j.rows_per_task - 1) / j.rows_per_task;
  }
  host_platform::parallel_for(static_cast<std::size_t>(tasks), [&](std::size_t t) {
    const int task = static_cast<int>(t);
    std::size_t j = jobs.size() - 1;
    while (first_task[j] > task) --j;
    const RowJob& job = jobs[j];
    const int y0 = (task - first_task[j]) * job.rows_per_task;
    const int y1 = std::min(job.rows, y0 + job.rows_per_task);
    for (int y = y0; y < y1; ++y) job.row(y);
  });
}

// Gaussian pre-smoothing of an 8-bit frame into a float plane (separable, replicated border):
// the horizontal pass into tmp, then the vertical pass into dst.
constexpr int smooth_radius = 2;

std::array<float, 2 * smooth_radius + 1> smoothing_kernel() {
  std::array<float, 2 * smooth_radius + 1> k{};
  float sum = 0.0f;
  for (int i = -smooth_radius; i <= smooth_radius; ++i)
    sum += k[i + smooth_radius] = std::exp(-0.5f * i * i / (base_sigma * base_sigma));
  for (float& v : k) v /= sum;
  return k;
}

void smooth_row_horizontal(const uint8_t* src, std::size_t pitch, Plane& tmp, int y) {
  static const auto k = smoothing_kernel();
  constexpr int r = smooth_radius;
  const int w = tmp.w;
  const uint8_t* s = src + static_cast<std::size_t>(y) * pitch;
  float* t = tmp.row(y);
  // The borders apart, so the interior loop has no branch and vectorises.
  auto border = [&](int x) {
    float acc = 0.0f;
    for (int i = 0; i <= 2 * r; ++i) acc += k[i] * s[clampi(x + i - r, 0, w - 1)];
    t[x] = acc;
  };
  const int inner_end = std::max(r, w - r);
  for (int x = 0; x < std::min(r, w); ++x) border(x);
  for (int x = r; x < inner_end; ++x) {
    float acc = 0.0f;
    for (int i = 0; i <= 2 * r; ++i) acc += k[i] * s[x + i - r];
    t[x] = acc;
  }
  for (int x = std::max(inner_end, std::min(r, w)); x < w; ++x) border(x);
}

void smooth_row_vertical(const Plane& tmp, Plane& dst, int y) {
  static const auto k = smoothing_kernel();
  constexpr int r = smooth_radius;
  const float* rows[2 * r + 1];
  for (int i = 0; i <= 2 * r; ++i) rows[i] = tmp.row(clampi(y + i - r, 0, tmp.h - 1));
  float* d = dst.row(y);
  for (int x = 0; x < dst.w; ++x) {
    float acc = 0.0f;
    for (int i = 0; i <= 2 * r; ++i) acc += k[i] * rows[i][x];
    d[x] = acc;
  }
}

// Row y of the half-size level: binomial 5-tap low pass, then every other sample; the
// vertical pass of the kept row goes through row y of tmp.
void downsample_row(const Plane& src, Plane& dst, Plane& tmp, int y) {
  static constexpr float k[5] = {1.0f / 16, 4.0f / 16, 6.0f / 16, 4.0f / 16, 1.0f / 16};
  const int w = src.w;
  const float* rows[5];
  for (int i = 0; i < 5; ++i) rows[i] = src.row(clampi(2 * y + i - 2, 0, src.h - 1));
  float* t = tmp.row(y);
  for (int x = 0; x < w; ++x)
    t[x] = k[0] * rows[0][x] + k[1] * rows[1][x] + k[2] * rows[2][x] + k[3] * rows[3][x] + k[4] * rows[4][x];
  float* d = dst.row(y);
  for (int x = 0; x < dst.w; ++x) {
    float acc = 0.0f;
    for (int i = 0; i < 5; ++i) acc += k[i] * t[clampi(2 * x + i - 2, 0, w - 1)];
    d[x] = acc;
  }
}

// Central differences (one-sided at the border).
void gradient_row(const Plane& src, Plane& gx, Plane& gy, int y) {
  const int w = src.w;
  const int h = src.h;
  const float* up = src.row(std::max(y - 1, 0));
  const float* mid = src.row(y);
  const float* down = src.row(std::min(y + 1, h - 1));
  const float sy = (y == 0 || y == h - 1) ? 1.0f : 0.5f;
  float* ox = gx.row(y);
  float* oy = gy.row(y);
  for (int x = 0; x < w; ++x) {
    const int xl = std::max(x - 1, 0);
    const int xr = std::min(x + 1, w - 1);
    ox[x] = (mid[xr] - mid[xl]) * ((xr - xl) == 2 ? 0.5f : 1.0f);
    oy[x] = (down[x] - up[x]) * sy;
  }
}

// Interpolation weights for a fractional offset f in [0, 1): four cubic B-spline taps at
// -1, 0, 1, 2 (applied to the spline coefficients of the image, this interpolates it), or two
// taps at 0, 1 (bilinear, on the image itself).
void bspline_weights(float f, float w[4]) {
  const float g = 1.0f - f;
  const float f2 = f * f;
  const float f3 = f2 * f;
  w[0] = g * g * g / 6.0f;
  w[1] = (4.0f - 6.0f * f2 + 3.0f * f3) / 6.0f;
  w[2] = (1.0f + 3.0f * f + 3.0f * f2 - 3.0f * f3) / 6.0f;
  w[3] = f3 / 6.0f;
}

// Cubic B-spline prefilter (causal and anti-causal recursion with the pole sqrt(3) - 2,
// mirrored ends) over n values at the given stride, in place.
constexpr float spline_pole = -0.26794919243f;

template <typename At>
void spline_filter_line(int n, const At& at) {
  if (n < 2) return;
  constexpr float z = spline_pole;
  for (int k = 0; k < n; ++k) at(k) *= 6.0f;  // (1 - z)(1 - 1/z)
  // The causal start sums the mirrored past until z^k is negligible.
  float sum = at(0), zn = z;
  for (int k = 1; k < std::min(n, 12); ++k) {
    sum += zn * at(k);
    zn *= z;
  }
  at(0) = sum;
  for (int k = 1; k < n; ++k) at(k) += z * at(k - 1);
  at(n - 1) = (z / (z * z - 1.0f)) * (z * at(n - 2) + at(n - 1));
  for (int k = n - 2; k >= 0; --k) at(k) = z * (at(k + 1) - at(k));
}

void spline_rows(const Plane& src, Plane& dst, int y) {
  const float* s = src.row(y);
  float* d = dst.row(y);
  std::copy(s, s + src.w, d);
  spline_filter_line(dst.w, [d](int k) -> float& { return d[k]; });
}

// The column pass over a band of columns at once, row by row, so the inner loops run along
// contiguous memory.
constexpr int spline_band = 64;

void spline_columns(Plane& p, int band) {
  constexpr float z = spline_pole;
  const int x0 = band * spline_band;
  const int x1 = std::min(p.w, x0 + spline_band);
  const int n = p.h;
  if (n < 2) return;
  for (int y = 0; y < n; ++y)
    for (int x = x0; x < x1; ++x) p.row(y)[x] *= 6.0f;
  float sum[spline_band];
  for (int x = x0; x < x1; ++x) sum[x - x0] = p.row(0)[x];
  float zn = z;
  for (int k = 1; k < std::min(n, 12); ++k) {
    const float* r = p.row(k);
    for (int x = x0; x < x1; ++x) sum[x - x0] += zn * r[x];
    zn *= z;
  }
  for (int x = x0; x < x1; ++x) p.row(0)[x] = sum[x - x0];
  for (int k = 1; k < n; ++k) {
    float* r = p.row(k);
    const float* q = p.row(k - 1);
    for (int x = x0; x < x1; ++x) r[x] += z * q[x];
  }
  {
    float* last = p.row(n - 1);
    const float* before = p.row(n - 2);
    for (int x = x0; x < x1; ++x) last[x] = (z / (z * z - 1.0f)) * (z * before[x] + last[x]);
  }
  for (int k = n - 2; k >= 0; --k) {
    float* r = p.row(k);
    const float* q = p.row(k + 1);
    for (int x = x0; x < x1; ++x) r[x] = z * (q[x] - r[x]);
  }
}

// Samples the P x P patch of `img` whose top-left sample sits at (x, y) (sub-pixel) into out,
// with Taps = 4 (cubic) or 2 (bilinear). Both passes use one set of weights for the whole
// patch, since the displacement is the same for all of its pixels.
template <int P, int Taps>
void sample_patch(const Plane& img, float x, float y, float* out) {
  constexpr int lead = Taps == 4 ? 1 : 0;
  constexpr int span = P + Taps - 1;
  const float fx_floor = std::floor(x);
  const float fy_floor = std::floor(y);
  const int ix = static_cast<int>(fx_floor) - lead;
  const int iy = static_cast<int>(fy_floor) - lead;
  float wx[4], wy[4];
  if constexpr (Taps == 4) {
    bspline_weights(x - fx_floor, wx);
    bspline_weights(y - fy_floor, wy);
  } else {
    wx[0] = 1.0f - (x - fx_floor);
    wx[1] = x - fx_floor;
    wy[0] = 1.0f - (y - fy_floor);
    wy[1] = y - fy_floor;
  }
  float tmp[span * P];
  if (ix >= 0 && iy >= 0 && ix + span <= img.w && iy + span <= img.h) {
    for (int r = 0; r < span; ++r) {
      const float* s = img.row(iy + r) + ix;
      float* t = tmp + r * P;
      for (int c = 0; c < P; ++c) {
        float acc = 0.0f;
        for (int k = 0; k < Taps; ++k) acc += wx[k] * s[c + k];
        t[c] = acc;
      }
    }
  } else {
    int xs[span];
    for (int j = 0; j < span; ++j) xs[j] = clampi(ix + j, 0, img.w - 1);
    for (int r = 0; r < span; ++r) {
      const float* s = img.row(clampi(iy + r, 0, img.h - 1));
      float* t = tmp + r * P;
      for (int c = 0; c < P; ++c) {
        float acc = 0.0f;
        for (int k = 0; k < Taps; ++k) acc += wx[k] * s[xs[c + k]];
        t[c] = acc;
      }
    }
  }
  for (int r = 0; r < P; ++r) {
    float* o = out + r * P;
    for (int c = 0; c < P; ++c) {
      float acc = 0.0f;
      for (int k = 0; k < Taps; ++k) acc += wy[k] * tmp[(r + k) * P + c];
      o[c] = acc;
    }
  }
}

// Zero-mean template of one P x P patch with its Gauss–Newton system.
template <int P>
struct Template {
  static constexpr int n = P * P;
  float t[n];  // template minus its mean
  float gx[n];
  float gy[n];
  float tt = 0.0f;                           // sum of squares of t
  float ixx = 0.0f, ixy = 0.0f, iyy = 0.0f;  // inverse Hessian
  bool textured = false;

  void build(const Level& level, int ox, int oy) {
    float sum = 0.0f, sgx = 0.0f, sgy = 0.0f;
    for (int r = 0; r < P; ++r) {
      const float* s = level.input.row(oy + r) + ox;
      const float* a = level.gx.row(oy + r) + ox;
      const float* b = level.gy.row(oy + r) + ox;
      for (int c = 0; c < P; ++c) {
        t[r * P + c] = s[c];
        gx[r * P + c] = a[c];
        gy[r * P + c] = b[c];
        sum += s[c];
        sgx += a[c];
        sgy += b[c];
      }
    }
    const float inv = 1.0f / static_cast<float>(n);
    const float mean = sum * inv, mgx = sgx * inv, mgy = sgy * inv;
    float hxx = 0.0f, hxy = 0.0f, hyy = 0.0f;
    tt = 0.0f;
    for (int i = 0; i < n; ++i) {
      t[i] -= mean;
      gx[i] -= mgx;
      gy[i] -= mgy;
      tt += t[i] * t[i];
      hxx += gx[i] * gx[i];
      hxy += gx[i] * gy[i];
      hyy += gy[i] * gy[i];
    }
    const float det = hxx * hyy - hxy * hxy;
    const float trace = hxx + hyy;
    // Both eigenvalues must carry texture; a line-like patch has one near zero.
    textured = trace > 1e-3f * static_cast<float>(n) && det > 1e-4f * trace * trace;
    if (textured) {
      ixx = hyy / det;
      ixy = -hxy / det;
      iyy = hxx / det;
    }
  }

  // Zero-mean sum of squared differences against a sampled patch.
  float zssd(const float* w) const {
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += w[i];
    const float mean = sum / static_cast<float>(n);
    float acc = 0.0f;
    for (int i = 0; i < n; ++i) {
      const float e = w[i] - mean - t[i];
      acc += e * e;
    }
    return acc;
  }
};

// Integer search for the best zero-mean SSD within +-radius of the rounded prediction.
template <int P>
void integer_search(const Level& level, const Template<P>& tpl, int ox, int oy, int radius, float& dx,
                    float& dy) {
  const int cx = static_cast<int>(std::lround(dx));
  const int cy = static_cast<int>(std::lround(dy));
  float best = 0.0f;
  int bx = cx, by = cy;
  bool first = true;
  // Only windows that lie inside the reference frame: replicated border pixels are no
  // evidence, and near the border they would often match better than the real content.
  const int u0 = std::max(cx - radius, -ox), u1 = std::min(cx + radius, level.reference.w - P - ox);
  const int v0 = std::max(cy - radius, -oy), v1 = std::min(cy + radius, level.reference.h - P - oy);
  if (u0 > u1 || v0 > v1) return;
  for (int v = v0; v <= v1; ++v) {
    for (int u = u0; u <= u1; ++u) {
      // The window lies inside, so the sums run straight over the reference rows:
      // sum (w - mean w - t)^2 = sum w^2 - (sum w)^2 / n - 2 sum w t + sum t^2, as sum t = 0.
      float sw = 0.0f, sww = 0.0f, swt = 0.0f;
      for (int r = 0; r < P; ++r) {
        const float* s = level.reference.row(oy + v + r) + ox + u;
        const float* t = tpl.t + r * P;
        for (int c = 0; c < P; ++c) {
          sw += s[c];
          sww += s[c] * s[c];
          swt += s[c] * t[c];
        }
      }
      const float cost = sww - sw * sw / static_cast<float>(P * P) - 2.0f * swt + tpl.tt;
      // Ties go to the candidate nearest the prediction, so flat regions keep it.
      const bool nearer = std::abs(u - cx) + std::abs(v - cy) < std::abs(bx - cx) + std::abs(by - cy);
      if (first || cost < best || (cost == best && nearer)) {
        best = cost;
        bx = u;
        by = v;
        first = false;
      }
    }
  }
  dx = static_cast<float>(bx);
  dy = static_cast<float>(by);
}

// One Gauss–Newton step for a patch whose match reaches over the border of the reference
// frame: the samples outside it stand for content that has left the frame, so they are left
// out of the means and of the system. False when too little of the patch remains.
template <int P>
bool masked_step(const Level& level, const Template<P>& tpl, float x0, float y0, const float* w, float& ux,
                 float& uy) {
  constexpr int n = P * P;
  bool in[n];
  int count = 0;
  float sw = 0.0f, st = 0.0f, sgx = 0.0f, sgy = 0.0f;
  const float xmax = static_cast<float>(level.reference.w - 1),
              ymax = static_cast<float>(level.reference.h - 1);
  for (int r = 0; r < P; ++r) {
    const float y = y0 + static_cast<float>(r);
    for (int c = 0; c < P; ++c) {
      const float x = x0 + static_cast<float>(c);
      const int i = r * P + c;
      in[i] = x >= 0.0f && y >= 0.0f && x <= xmax && y <= ymax;
      if (!in[i]) continue;
      ++count;
      sw += w[i];
      st += tpl.t[i];
      sgx += tpl.gx[i];
      sgy += tpl.gy[i];
    }
  }
  if (count < n / 2) return false;
  const float inv = 1.0f / static_cast<float>(count);
  const float mw = sw * inv, mt = st * inv, mgx = sgx * inv, mgy = sgy * inv;
  float hxx = 0.0f, hxy = 0.0f, hyy = 0.0f, bx = 0.0f, by = 0.0f;
  for (int i = 0; i < n; ++i) {
    if (!in[i]) continue;
    const float gx = tpl.gx[i] - mgx, gy = tpl.gy[i] - mgy;
    const float e = (w[i] - mw) - (tpl.t[i] - mt);
    hxx += gx * gx;
    hxy += gx * gy;
    hyy += gy * gy;
    bx += gx * e;
    by += gy * e;
  }
  const float det = hxx * hyy - hxy * hxy;
  if (!(det > 1e-4f * (hxx + hyy) * (hxx + hyy))) return false;
  ux = (hyy * bx - hxy * by) / det;
  uy = (hxx * by - hxy * bx) / det;
  return true;
}

// Inverse-compositional Lucas–Kanade for a translation; returns false when it diverges.
template <int P, int Taps>
bool refine(const Level& level, const Template<P>& tpl, int ox, int oy, int iterations, float& dx,
            float& dy) {
  if (!tpl.textured) return false;
  const float start_x = dx, start_y = dy;
  constexpr float limit = 0.5f * static_cast<float>(P);
  constexpr int n = P * P;
  float w[n];
  for (int it = 0; it < iterations; ++it) {
    const float x0 = static_cast<float>(ox) + dx, y0 = static_cast<float>(oy) + dy;
    sample_patch<P, Taps>(Taps == 4 ? level.spline : level.reference, x0, y0, w);
    float ux, uy;
    if (x0 >= 0.0f && y0 >= 0.0f && x0 + (P - 1) <= static_cast<float>(level.reference.w - 1) &&
        y0 + (P - 1) <= static_cast<float>(level.reference.h - 1)) {
      float sum = 0.0f;
      for (int i = 0; i < n; ++i) sum += w[i];
      const float mean = sum / static_cast<float>(n);
      float bx = 0.0f, by = 0.0f;
      for (int i = 0; i < n; ++i) {
        const float e = w[i] - mean - tpl.t[i];
        bx += tpl.gx[i] * e;
        by += tpl.gy[i] * e;
      }
      ux = tpl.ixx * bx + tpl.ixy * by;
      uy = tpl.ixy * bx + tpl.iyy * by;
    } else if (!masked_step(level, tpl, x0, y0, w, ux, uy)) {
      break;
    }
    dx -= ux;
    dy -= uy;
    if (std::abs(dx - start_x) > limit || std::abs(dy - start_y) > limit || !std::isfinite(dx) ||
        !std::isfinite(dy)) {
      dx = start_x;
      dy = start_y;
      return false;
    }
    if (ux * ux + uy * uy < 1e-4f) break;
  }
  return true;
}

// Median of at most 8 values (sorts them in place). Interior cells have all 8 neighbours:
// a branch-free sorting network (Batcher's odd-even merge, 19 compare-exchanges) then, since
// the data-dependent branches of a sort mispredict about every other time; insertion sort for
// the rest.
float median_of(float* v, int n) {
  if (n == 8) {
    constexpr int pairs[19][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3}, {4, 6},
                                  {5, 7}, {1, 2}, {5, 6}, {0, 4}, {1, 5}, {2, 6}, {3, 7},
                                  {2, 4}, {3, 5}, {1, 2}, {3, 4}, {5, 6}};
    for (const auto& p : pairs) {
      const float a = v[p[0]], b = v[p[1]];
      v[p[0]] = std::min(a, b);
      v[p[1]] = std::max(a, b);
    }
    return 0.5f * (v[3] + v[4]);
  }
  for (int i = 1; i < n; ++i) {
    const float x = v[i];
    int j = i - 1;
    for (; j >= 0 && v[j] > x; --j) v[j + 1] = v[j];
    v[j + 1] = x;
  }
  return n % 2 ? v[n / 2] : 0.5f * (v[n / 2 - 1] + v[n / 2]);
}

// Normalised median test over the 8 neighbours: vectors far from their neighbours' median,
// relative to the neighbours' own spread, and patches without texture take the median.
void replace_outliers(PatchGrid& g, float epsilon) {
  g.spare = g.flow;
  parallel_rows(g.ny, 4, [&](int y) {
    for (int x = 0; x < g.nx; ++x) {
      float nx[8], ny[8];
      int m = 0;
      for (int v = -1; v <= 1; ++v) {
        for (int u = -1; u <= 1; ++u) {
          if (!u && !v) continue;
          const int xx = x + u, yy = y + v;
          if (xx < 0 || yy < 0 || xx >= g.nx || yy >= g.ny) continue;
          const std::size_t j = static_cast<std::size_t>(yy) * g.nx + xx;
          if (!g.valid[j]) continue;
          nx[m] = g.spare[2 * j];
          ny[m] = g.spare[2 * j + 1];
          ++m;
        }
      }
      const std::size_t i = static_cast<std::size_t>(y) * g.nx + x;
      if (m < 3) continue;
      float sx[8], sy[8];
      std::copy(nx, nx + m, sx);
      std::copy(ny, ny + m, sy);
      const float mx = median_of(sx, m);
      const float my = median_of(sy, m);
      bool replace = !g.valid[i];
      if (!replace) {
        float res[8];
        for (int k = 0; k < m; ++k) res[k] = (nx[k] - mx) * (nx[k] - mx) + (ny[k] - my) * (ny[k] - my);
        const float spread = std::sqrt(median_of(res, m));
        const float ex = g.spare[2 * i] - mx, ey = g.spare[2 * i + 1] - my;
        const float limit = 2.0f * (spread + epsilon);
        replace = ex * ex + ey * ey > limit * limit;
      }
      if (replace) {
        g.flow[2 * i] = mx;
        g.flow[2 * i + 1] = my;
      }
    }
  });
}

// Binomial 3 x 3 smoothing of the finest field. Neighbouring patches overlap and see largely
// the same particles, yet their noise differs: averaging lowers the noise error without biasing
// fields that vary linearly over a few cells.
void smooth_field(PatchGrid& g) {
  g.spare = g.flow;
  parallel_rows(g.ny, 8, [&](int y) {
    for (int x = 0; x < g.nx; ++x) {
      float sx = 0.0f, sy = 0.0f;
      for (int v = -1; v <= 1; ++v) {
        const int yy = clampi(y + v, 0, g.ny - 1);
        for (int u = -1; u <= 1; ++u) {
          const int xx = clampi(x + u, 0, g.nx - 1);
          const float w = (u ? 1.0f : 2.0f) * (v ? 1.0f : 2.0f);
          const std::size_t j = (static_cast<std::size_t>(yy) * g.nx + xx) * 2;
          sx += w * g.spare[j];
          sy += w * g.spare[j + 1];
        }
      }
      const std::size_t i = (static_cast<std::size_t>(y) * g.nx + x) * 2;
      g.flow[i] = sx / 16.0f;
      g.flow[i + 1] = sy / 16.0f;
    }
  });
}

// One level's patch pass: predict from the level above, search, refine.
struct LevelTask {
  const Level& level;
  PatchGrid& grid;
  const PatchGrid* coarse;  // the level above, none at the top
  int iterations;
  int radius;  // integer search radius (around zero at the top, around the prediction below)
  int sweeps;  // propagation sweeps at most
};

// Bilinear prediction at (cx, cy) of this level from the level above's patch grid, doubled.
void predict(const PatchGrid& coarse, float cx, float cy, float& dx, float& dy) {
  const float s = static_cast<float>(coarse.stride);
  const float half = 0.5f * (s - 1.0f);
  const float fx = std::clamp((0.5f * cx - half) / s, 0.0f, static_cast<float>(coarse.nx - 1));
  const float fy = std::clamp((0.5f * cy - half) / s, 0.0f, static_cast<float>(coarse.ny - 1));
  const int x0 = std::min(static_cast<int>(fx), coarse.nx - 1);
  const int y0 = std::min(static_cast<int>(fy), coarse.ny - 1);
  const int x1 = std::min(x0 + 1, coarse.nx - 1);
  const int y1 = std::min(y0 + 1, coarse.ny - 1);
  const float ax = fx - static_cast<float>(x0);
  const float ay = fy - static_cast<float>(y0);
  const float* f = coarse.flow.data();
  auto at = [&](int xx, int yy, int c) { return f[(static_cast<std::size_t>(yy) * coarse.nx + xx) * 2 + c]; };
  auto mix = [&](int c) {
    return (1 - ay) * ((1 - ax) * at(x0, y0, c) + ax * at(x1, y0, c)) +
           ay * ((1 - ax) * at(x0, y1, c) + ax * at(x1, y1, c));
  };
  dx = 2.0f * mix(0);
  dy = 2.0f * mix(1);
}

// Where the patch of cell (x, y) lies: centred on the cell centre, kept inside the frame.
struct PatchPlace {
  float cx, cy;  // cell centre
  int ox, oy;    // top-left pixel of the patch
};

template <int P>
PatchPlace place(const PatchGrid& g, const Level& lv, int x, int y) {
  PatchPlace at;
  at.cx = static_cast<float>(x * g.stride) + 0.5f * static_cast<float>(g.stride - 1);
  at.cy = static_cast<float>(y * g.stride) + 0.5f * static_cast<float>(g.stride - 1);
  at.ox = clampi(static_cast<int>(std::lround(at.cx - 0.5f * (P - 1))), 0, lv.input.w - P);
  at.oy = clampi(static_cast<int>(std::lround(at.cy - 0.5f * (P - 1))), 0, lv.input.h - P);
  return at;
}

template <int P, int Taps>
void process_level(const LevelTask& task) {
  const Level& lv = task.level;
  PatchGrid& g = task.grid;
  parallel_rows(g.ny, 1, [&](int y) {
    Template<P> tpl;
    for (int x = 0; x < g.nx; ++x) {
      const PatchPlace at = place<P>(g, lv, x, y);
      const int ox = at.ox, oy = at.oy;
      float dx = 0.0f, dy = 0.0f;
      if (task.coarse) predict(*task.coarse, at.cx, at.cy, dx, dy);
      tpl.build(lv, ox, oy);
      if (task.radius > 0 && tpl.textured) integer_search(lv, tpl, ox, oy, task.radius, dx, dy);
      const bool ok = refine<P, Taps>(lv, tpl, ox, oy, task.iterations, dx, dy);
      const std::size_t i = static_cast<std::size_t>(y) * g.nx + x;
      g.flow[2 * i] = dx;
      g.flow[2 * i + 1] = dy;
      g.valid[i] = ok ? 1 : 0;
    }
  });
}

// Spreads good vectors into regions that the levels above got wrong (typically bands along
// the border, where a coarse patch's match lay outside the frame): each patch tries those of
// its 8 neighbours' vectors that differ from its own by more than half a pixel and keeps the
// best match, refined again. Jacobi sweeps, so the result does not depend on the order.
template <int P, int Taps>
void propagate(const LevelTask& task, int sweeps) {
  const Level& lv = task.level;
  PatchGrid& g = task.grid;
  for (int sweep = 0; sweep < sweeps; ++sweep) {
    g.spare = g.flow;
    std::vector<unsigned char> changed_rows(static_cast<std::size_t>(g.ny), 0);
    parallel_rows(g.ny, 1, [&](int y) {
      Template<P> tpl;
      float w[P * P];
      for (int x = 0; x < g.nx; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * g.nx + x;
        const float own_x = g.spare[2 * i], own_y = g.spare[2 * i + 1];
        float cand[8][2];
        int m = 0;
        for (int v = -1; v <= 1; ++v) {
          for (int u = -1; u <= 1; ++u) {
            const int xx = x + u, yy = y + v;
            if ((!u && !v) || xx < 0 || yy < 0 || xx >= g.nx || yy >= g.ny) continue;
            const std::size_t j = static_cast<std::size_t>(yy) * g.nx + xx;
            const float cx = g.spare[2 * j], cy = g.spare[2 * j + 1];
            if (std::abs(cx - own_x) + std::abs(cy - own_y) <= 0.5f) continue;
            cand[m][0] = cx;
            cand[m][1] = cy;
            ++m;
          }
        }
        if (m == 0) continue;
        const PatchPlace at = place<P>(g, lv, x, y);
        const int ox = at.ox, oy = at.oy;
        tpl.build(lv, ox, oy);
        if (!tpl.textured) continue;
        auto cost = [&](float dx, float dy) {
          sample_patch<P, Taps>(Taps == 4 ? lv.spline : lv.reference, static_cast<float>(ox) + dx,
                                static_cast<float>(oy) + dy, w);
          return tpl.zssd(w);
        };
        float best = cost(own_x, own_y);
        int pick = -1;
        for (int k = 0; k < m; ++k) {
          const float c = cost(cand[k][0], cand[k][1]);
          if (c < best) {
            best = c;
            pick = k;
          }
        }
        if (pick < 0) continue;
        float dx = cand[pick][0], dy = cand[pick][1];
        const bool ok = refine<P, Taps>(lv, tpl, ox, oy, task.iterations, dx, dy);
        g.flow[2 * i] = dx;
        g.flow[2 * i + 1] = dy;
        g.valid[i] = ok ? 1 : 0;
        changed_rows[static_cast<std::size_t>(y)] = 1;
      }
    });
    if (std::find(changed_rows.begin(), changed_rows.end(), 1) == changed_rows.end()) break;
  }
}

template <int P>
void process_level(const LevelTask& task, bool cubic) {
  if (cubic) {
    process_level<P, 4>(task);
    propagate<P, 4>(task, task.sweeps);
  } else {
    process_level<P, 2>(task);
    propagate<P, 2>(task, task.sweeps);
  }
}

void run_level(const LevelTask& task, bool cubic) {
  switch (task.grid.patch) {
    case 7:
      return process_level<7>(task, cubic);
    case 8:
      return process_level<8>(task, cubic);
    case 11:
      return process_level<11>(task, cubic);
    case 12:
      return process_level<12>(task, cubic);
    case 15:
      return process_level<15>(task, cubic);
    case 16:
      return process_level<16>(task, cubic);
    default:
      throw std::logic_error("no patch size " + std::to_string(task.grid.patch));
  }
}

}  // namespace

namespace nvof_host {

struct FlowEstimator::Workspace {
  std::vector<Level> levels;
  std::vector<PatchGrid> grids;
  Plane tmp[2];  // per frame: scratch of the pyramid passes
};

FlowEstimator::FlowEstimator(uint32_t width, uint32_t height, uint32_t grid, NV_OF_PERF_LEVEL level)
    : width_(width),
      height_(height),
      grid_(grid),
      grid_width_((width + grid - 1) / grid),
      grid_height_((height + grid - 1) / grid),
      level_(level),
      workspace_(std::make_unique<Workspace>()) {
  if (grid != 1 && grid != 2 && grid != 4) throw std::invalid_argument("output grid must be 1, 2 or 4");
  const Effort effort = effort_for(level_);
  const int fine_patch = grid == 1 ? effort.fine_patch - 1 : effort.fine_patch;
  if (static_cast<int>(std::min(width, height)) < fine_patch)
    throw std::invalid_argument("frame smaller than a patch");

  Workspace& ws = *workspace_;
  int levels = 1;
  while (levels < max_levels && (static_cast<int>(std::min(width, height)) >> levels) >= min_level_side)
    ++levels;
  ws.levels.resize(levels);
  ws.grids.resize(levels);
  int w = static_cast<int>(width), h = static_cast<int>(height);
  for (int l = 0; l < levels; ++l) {
    Level& lv = ws.levels[l];
    for (Plane* p : {&lv.input, &lv.reference, &lv.spline, &lv.gx, &lv.gy}) p->resize(w, h);
    PatchGrid& g = ws.grids[l];
    if (l == 0) {
      g.stride = static_cast<int>(grid);
      g.patch = fine_patch;
      g.nx = static_cast<int>(grid_width_);
      g.ny = static_cast<int>(grid_height_);
    } else {
      g.stride = coarse_stride;
      g.patch = effort.coarse_patch;
      g.nx = (w + coarse_stride - 1) / coarse_stride;
      g.ny = (h + coarse_stride - 1) / coarse_stride;
    }
    g.flow.assign(static_cast<std::size_t>(g.nx) * g.ny * 2, 0.0f);
    g.valid.assign(static_cast<std::size_t>(g.nx) * g.ny, 0);
    w = (w + 1) / 2;
    h = (h + 1) / 2;
  }
  for (Plane& t : ws.tmp) t.resize(static_cast<int>(width), static_cast<int>(height));
}

FlowEstimator::~FlowEstimator() = default;

int16_t FlowEstimator::to_fixed_point(double pixels) {
  if (std::isnan(pixels)) return 0;
  const double v = std::round(pixels * 32.0);
  return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
}

void FlowEstimator::estimate_pixels(const uint8_t* input, std::size_t input_pitch, const uint8_t* reference,
                                    std::size_t reference_pitch, std::vector<float>& flow) {
  std::lock_guard lock(mutex_);
  compute(input, input_pitch, reference, reference_pitch);
  flow.assign(workspace_->grids[0].flow.begin(), workspace_->grids[0].flow.end());
}

void FlowEstimator::compute(const uint8_t* input, std::size_t input_pitch, const uint8_t* reference,
                            std::size_t reference_pitch) {
  Workspace& ws = *workspace_;
  const Effort effort = effort_for(level_);
  const int levels = static_cast<int>(ws.levels.size());

  // The pyramid of both frames, with the input frame's gradients level by level.
  Level& base = ws.levels[0];
  run_rows(
      {{base.input.h, 16, [&](int y) { smooth_row_horizontal(input, input_pitch, ws.tmp[0], y); }},
       {base.input.h, 16, [&](int y) { smooth_row_horizontal(reference, reference_pitch, ws.tmp[1], y); }}});
  run_rows({{base.input.h, 16, [&](int y) { smooth_row_vertical(ws.tmp[0], base.input, y); }},
            {base.input.h, 16, [&](int y) { smooth_row_vertical(ws.tmp[1], base.reference, y); }}});
  for (int l = 0; l < levels; ++l) {
    Level& lv = ws.levels[l];
    std::vector<RowJob> jobs = {{lv.input.h, 16, [&](int y) { gradient_row(lv.input, lv.gx, lv.gy, y); }}};
    if (l + 1 < levels) {
      Level& next = ws.levels[l + 1];
      jobs.push_back({next.input.h, 8, [&](int y) { downsample_row(lv.input, next.input, ws.tmp[0], y); }});
      jobs.push_back(
          {next.input.h, 8, [&](int y) { downsample_row(lv.reference, next.reference, ws.tmp[1], y); }});
    }
    run_rows(jobs);
  }
  if (effort.cubic) {
    // Spline coefficients of every level's reference: rows, then bands of columns.
    std::vector<RowJob> jobs;
    for (Level& lv : ws.levels)
      jobs.push_back({lv.reference.h, 16, [&lv](int y) { spline_rows(lv.reference, lv.spline, y); }});
    run_rows(jobs);
    jobs.clear();
    for (Level& lv : ws.levels)
      jobs.push_back({(lv.spline.w + spline_band - 1) / spline_band, 1,
                      [&lv](int band) { spline_columns(lv.spline, band); }});
    run_rows(jobs);
  }

  const int top = levels - 1;
  const int top_radius = (search_range + (1 << top) - 1) >> top;
  for (int l = top; l >= 0; --l) {
    LevelTask task{ws.levels[l],
                   ws.grids[l],
                   l < top ? &ws.grids[l + 1] : nullptr,
                   l == 0 ? effort.fine_iterations : effort.coarse_iterations,
                   l == top ? top_radius : (l > 0 ? effort.search_radius : 0),
                   effort.sweeps};
    run_level(task, effort.cubic);
    replace_outliers(ws.grids[l], l == 0 ? 0.1f : 0.2f);
  }
  smooth_field(ws.grids[0]);
}

void FlowEstimator::estimate(const uint8_t* input, std::size_t input_pitch, const uint8_t* reference,
                             std::size_t reference_pitch, NV_OF_FLOW_VECTOR* output,
                             std::size_t output_pitch) {
  std::lock_guard lock(mutex_);
  compute(input, input_pitch, reference, reference_pitch);
  const std::vector<float>& flow = workspace_->grids[0].flow;
  parallel_rows(static_cast<int>(grid_height_), 16, [&](int y) {
    auto* row = reinterpret_cast<NV_OF_FLOW_VECTOR*>(reinterpret_cast<uint8_t*>(output) + y * output_pitch);
    for (uint32_t x = 0; x < grid_width_; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * grid_width_ + x) * 2;
      row[x].flowx = to_fixed_point(flow[i]);
      row[x].flowy = to_fixed_point(flow[i + 1]);
    }
  });
}

}  // namespace nvof_host

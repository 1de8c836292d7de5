#include "FlowEstimator.h"

#include <host_platform/WorkerPool.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace {

// A float image. Rows are padded by one cache line past a multiple of 16 floats: at widths of
// a power of two, rows at an exact multiple of 4 KiB would all fall into the same cache sets,
// and a patch reads a dozen rows of four planes at once.
struct Plane {
  int w = 0;
  int h = 0;
  std::size_t pitch = 0;  // floats from one row to the next
  std::vector<float> px;

  void resize(int width, int height) {
    w = width;
    h = height;
    pitch = (static_cast<std::size_t>(w) + 15) / 16 * 16 + 16;
    px.resize(pitch * h);
  }
  float* row(int y) { return px.data() + static_cast<std::size_t>(y) * pitch; }
  const float* row(int y) const { return px.data() + static_cast<std::size_t>(y) * pitch; }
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

// Workspace of one estimator.
struct Pyramid {
  std::vector<Level> levels;
  std::vector<PatchGrid> grids;
  Plane tmp[2];  // per frame: scratch of the pyramid passes
};

namespace generic {
#include "FlowPasses.inc"
}  // namespace generic

// The same passes for processors with AVX2 and FMA: wider vectors and fused multiply-adds
// take about a fifth off an estimate. Functions declared in between get the target; the
// library templates were declared before it and keep the baseline instruction set.
#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace avx2 {
#include "FlowPasses.inc"
}  // namespace avx2
#pragma GCC pop_options

}  // namespace

namespace nvof_host {

struct FlowEstimator::Workspace : Pyramid {};

FlowEstimator::FlowEstimator(uint32_t width, uint32_t height, uint32_t grid, NV_OF_PERF_LEVEL level)
    : width_(width),
      height_(height),
      grid_(grid),
      grid_width_((width + grid - 1) / grid),
      grid_height_((height + grid - 1) / grid),
      level_(level),
      isa_(supported(Isa::avx2) ? Isa::avx2 : Isa::generic),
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

bool FlowEstimator::supported(Isa isa) {
  if (isa == Isa::generic) return true;
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return avx2;
}

void FlowEstimator::use_isa(Isa isa) {
  if (!supported(isa)) throw std::invalid_argument("instruction set not supported by this processor");
  std::lock_guard lock(mutex_);
  isa_ = isa;
}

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
  // The chain waits for this field before anything else of the frame, and a GPU's accelerator
  // does not queue behind the kernels: the passes go ahead of them in the worker pool.
  const host_platform::UrgentWorkScope urgent;
  const Effort effort = effort_for(level_);
  if (isa_ == Isa::avx2)
    avx2::compute_field(*workspace_, effort, input, input_pitch, reference, reference_pitch);
  else
    generic::compute_field(*workspace_, effort, input, input_pitch, reference, reference_pitch);
}

void FlowEstimator::estimate(const uint8_t* input, std::size_t input_pitch, const uint8_t* reference,
                             std::size_t reference_pitch, NV_OF_FLOW_VECTOR* output,
                             std::size_t output_pitch) {
  std::lock_guard lock(mutex_);
  compute(input, input_pitch, reference, reference_pitch);
  const std::vector<float>& flow = workspace_->grids[0].flow;
  generic::parallel_rows(static_cast<int>(grid_height_), 16, [&](int y) {
    auto* row = reinterpret_cast<NV_OF_FLOW_VECTOR*>(reinterpret_cast<uint8_t*>(output) + y * output_pitch);
    for (uint32_t x = 0; x < grid_width_; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * grid_width_ + x) * 2;
      row[x].flowx = to_fixed_point(flow[i]);
      row[x].flowy = to_fixed_point(flow[i + 1]);
    }
  });
}

}  // namespace nvof_host

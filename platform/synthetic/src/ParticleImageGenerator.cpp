/*
 * Renders frame k of a particle image sequence from the seed, the flow and k, so frames can be
 * made in any order and repeat exactly. particles_in maps a region back to frame 0, reseeds each
 * cell it covers from that cell's own hash and carries the particles forward with the flow.
 * particles widens the image by a margin and sorts the result by id; render sums the light of the
 * visible particles in a float buffer, then adds background and noise and converts to 8 or 16
 * bits. No results are kept between calls.
 */
#include "synthetic/ParticleImageGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace synthetic {

namespace {

// Particles are seeded per square cell of the frame-0 coordinates, so any region of any frame
// can be populated without storing the whole (unbounded) particle field.
constexpr double cell_size = 16.0;
// Shifts a cell index from [-2^23, 2^23) to [0, 2^24), so that it fits a 24-bit field of
// particle_id; cell -1 becomes 8388607.
constexpr std::int64_t cell_offset = std::int64_t{1} << 23;

// The SplitMix64 step. It is one-to-one on 64-bit values, so different inputs give different
// outputs; unsigned arithmetic wraps by definition.
std::uint64_t mix(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// Mixing between the arguments makes their order count, so cells (1, 2) and (2, 1) are seeded
// differently.
std::uint64_t hash3(std::uint64_t a, std::uint64_t b, std::uint64_t c) { return mix(mix(mix(a) ^ b) ^ c); }

// Uniform in [0, 1) from the top 53 bits.
double unit(std::uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1.0p-53; }

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  // Hashes a running counter, so equal seeds replay the same draws in the same order.
  std::uint64_t next() { return mix(state_++); }
  double uniform() { return unit(next()); }

  // Poisson by inversion, in chunks so exp(-lambda) never underflows.
  unsigned poisson(double lambda) {
    unsigned n = 0;
    // A sum of independent Poisson counts is Poisson with the summed mean, so the chunks simply
    // add up: 64 is drawn as 30 + 30 + 4. A mean of zero returns 0 without using a draw.
    while (lambda > 0.0) {
      const double l = std::min(lambda, 30.0);
      lambda -= l;
      double p = std::exp(-l);
      double cdf = p;
      const double u = uniform();
      unsigned k = 0;
      // Rounding can leave cdf just below a u close to 1; the cap on k then ends the loop.
      while (u > cdf && k < 1000) {
        ++k;
        p *= l / k;
        cdf += p;
      }
      n += k;
    }
    return n;
  }

 private:
  std::uint64_t state_;
};

// Two independent standard normals from two hashed uniforms (Box–Muller).
void gaussian_pair(std::uint64_t key, double& first, double& second) {
  const std::uint64_t a = mix(key);
  const std::uint64_t b = mix(a ^ 0x5851f42d4c957f2dull);
  const double r = std::sqrt(-2.0 * std::log(1.0 - unit(a)));  // 1 - u lies in (0, 1]
  const double angle = 6.283185307179586 * unit(b);
  first = r * std::cos(angle);
  second = r * std::sin(angle);
}

// Packs i into bits 40 to 63, j into bits 16 to 39 and n into the low 16. Ids are unique, and sort
// by i, then j, then n, as long as both indices pass the range check in particles_in and n stays
// below 65536.
std::uint64_t particle_id(std::int64_t i, std::int64_t j, unsigned n) {
  return (static_cast<std::uint64_t>(i + cell_offset) << 40) |
         (static_cast<std::uint64_t>(j + cell_offset) << 16) | n;
}

}  // namespace

ParticleImageGenerator::ParticleImageGenerator(std::shared_ptr<const Flow> flow,
                                               ParticleParameters parameters, unsigned width, unsigned height)
    : flow_(std::move(flow)), parameters_(parameters), width_(width), height_(height) {
  if (!flow_) throw std::invalid_argument("particle images need a flow");
  if (width == 0 || height == 0) throw std::invalid_argument("image size must not be zero");
  if (parameters.bit_depth != 8 && parameters.bit_depth != 16)
    throw std::invalid_argument("bit depth must be 8 or 16");
  // The negated comparisons here and below also reject NaN, which would pass a plain "<= 0" test.
  if (!(parameters.diameter > 0.0)) throw std::invalid_argument("particle diameter must be positive");
  if (!(parameters.density >= 0.0)) throw std::invalid_argument("particle density must not be negative");
  if (!(parameters.noise >= 0.0)) throw std::invalid_argument("noise must not be negative");
  if (!(parameters.pair_loss >= 0.0 && parameters.pair_loss < 1.0))
    throw std::invalid_argument("pair loss must lie in [0, 1)");
}

// Appends to out the particles that lie within region at frame k, including those whose visible
// flag is false.
void ParticleImageGenerator::particles_in(std::uint64_t k, Box region, bool with_displacement,
                                          std::vector<Particle>& out) const {
  const double t = static_cast<double>(k);
  const Box source = flow_->preimage_bounds(region, t);
  const auto i0 = static_cast<std::int64_t>(std::floor(source.x0 / cell_size));
  const auto i1 = static_cast<std::int64_t>(std::floor(source.x1 / cell_size));
  const auto j0 = static_cast<std::int64_t>(std::floor(source.y0 / cell_size));
  const auto j1 = static_cast<std::int64_t>(std::floor(source.y1 / cell_size));
  // Keeps both indices within the fields of particle_id and limits the work to 1e8 cells. The
  // product is taken in double so that it cannot overflow an integer.
  if (i0 < -cell_offset || j0 < -cell_offset || i1 >= cell_offset || j1 >= cell_offset ||
      static_cast<double>(i1 - i0 + 1) * static_cast<double>(j1 - j0 + 1) > 1e8)
    throw std::invalid_argument("particle field of this frame is too large to seed");

  // Seeding density is raised so that, after the particles outside the light sheet are
  // dropped, each frame still shows `density` particles per pixel.
  const double visible_fraction = 1.0 - parameters_.pair_loss;
  // Mean count per cell: density 0.05 with pair loss 0.2 gives 0.05 / 0.8 * 256 = 16.
  const double lambda = parameters_.density / visible_fraction * cell_size * cell_size;
  for (std::int64_t i = i0; i <= i1; ++i) {
    for (std::int64_t j = j0; j <= j1; ++j) {
      Rng rng(hash3(parameters_.seed, static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(j)));
      const unsigned count = std::min(rng.poisson(lambda), 65535u);
      for (unsigned n = 0; n < count; ++n) {
        // Both draws come before the region test, so a skipped particle still uses up its numbers
        // and the later ones in the cell keep their positions in every frame. Braces fix the
        // order: x is drawn first.
        const Vec2 p0{(static_cast<double>(i) + rng.uniform()) * cell_size,
                      (static_cast<double>(j) + rng.uniform()) * cell_size};
        const Vec2 p = flow_->position_after(p0, t);
        // The source box and whole cells cover more than the region, so the surplus is dropped
        // here.
        if (p.x < region.x0 || p.x > region.x1 || p.y < region.y0 || p.y > region.y1) continue;
        Particle particle;
        particle.id = particle_id(i, j, n);
        particle.position = p;
        // Both positions are computed from p0, so the displacement leads exactly to where frame k
        // + 1 puts this particle.
        if (with_displacement) particle.displacement = flow_->position_after(p0, t + 1.0) - p;
        // Visibility is drawn anew from id and k, so a particle hidden in one frame may show in
        // the next.
        particle.visible = parameters_.pair_loss == 0.0 ||
                           unit(hash3(parameters_.seed ^ 0xa5a5a5a5ull, particle.id, k)) < visible_fraction;
        out.push_back(particle);
      }
    }
  }
}

std::vector<Particle> ParticleImageGenerator::particles(std::uint64_t k) const { return particles(k, true); }

std::vector<Particle> ParticleImageGenerator::particles(std::uint64_t k, bool with_displacement) const {
  // Must match reach in render, so that particles centred outside the image still light its border
  // pixels. At 1.25 diameters the profile has fallen to exp(-12.5), about 4e-6 of its peak.
  const double margin = 1.25 * parameters_.diameter + 1.0;
  std::vector<Particle> out;
  particles_in(k, {-0.5 - margin, -0.5 - margin, width_ - 0.5 + margin, height_ - 0.5 + margin},
               with_displacement, out);
  std::sort(out.begin(), out.end(), [](const Particle& a, const Particle& b) { return a.id < b.id; });
  return out;
}

// Writes height_ rows that start pitch_bytes apart; bytes between the end of a row and the next
// one are left untouched.
void ParticleImageGenerator::render(std::uint64_t k, void* dst, std::size_t pitch_bytes) const {
  const std::size_t w = width_;
  const std::size_t h = height_;
  if (pitch_bytes < w * bytes_per_pixel())
    throw std::invalid_argument("row pitch is smaller than a row of the image");

  std::vector<float> acc(w * h, 0.0f);
  const double sigma = parameters_.diameter / 4.0;  // exp(-8 r^2 / d^2) = exp(-r^2 / (2 sigma^2))
  const double inv = 1.0 / (sigma * std::sqrt(2.0));
  // The volume under a Gaussian spot with this peak. Multiplied by the fractions in px and py it
  // gives the mean intensity over a pixel: for diameter 4, sigma is 1 and a centred pixel gets
  // 6.283 * 0.383 * 0.383, about 0.92 of the peak.
  const double amplitude = parameters_.peak * 2.0 * 3.141592653589793 * sigma * sigma;
  const double reach = 1.25 * parameters_.diameter + 1.0;
  // Diameter 4 gives reach 6 and span 15, while at most 14 pixels are needed per axis.
  const int span = static_cast<int>(std::ceil(2.0 * reach)) + 3;  // floor(x - r) .. ceil(x + r)
  std::vector<double> px(span), py(span);

  for (const Particle& particle : particles(k, false)) {
    if (!particle.visible) continue;
    const Vec2 p = particle.position;
    const int x0 = std::max(0, static_cast<int>(std::floor(p.x - reach)));
    const int x1 = std::min(static_cast<int>(w) - 1, static_cast<int>(std::ceil(p.x + reach)));
    const int y0 = std::max(0, static_cast<int>(std::floor(p.y - reach)));
    const int y1 = std::min(static_cast<int>(h) - 1, static_cast<int>(std::ceil(p.y + reach)));
    if (x0 > x1 || y0 > y1) continue;
    // The profile integrated over each pixel is separable into two error-function differences.
    // Pixel x spans [x - 0.5, x + 0.5]: differences of the error function at the pixel edges.
    double lo = std::erf((x0 - 0.5 - p.x) * inv);
    for (int x = x0; x <= x1; ++x) {
      const double hi = std::erf((x + 0.5 - p.x) * inv);
      px[x - x0] = 0.5 * (hi - lo);
      // The right edge of one pixel is the left edge of the next, so each step needs only one new
      // erf.
      lo = hi;
    }
    lo = std::erf((y0 - 0.5 - p.y) * inv);
    for (int y = y0; y <= y1; ++y) {
      const double hi = std::erf((y + 0.5 - p.y) * inv);
      py[y - y0] = 0.5 * (hi - lo);
      lo = hi;
    }
    for (int y = y0; y <= y1; ++y) {
      float* row = acc.data() + static_cast<std::size_t>(y) * w;
      const double ay = amplitude * py[y - y0];
      for (int x = x0; x <= x1; ++x) row[x] += static_cast<float>(ay * px[x - x0]);
    }
  }

  const double full = parameters_.bit_depth == 16 ? 65535.0 : 255.0;
  // The key depends on seed and k, so noise changes from frame to frame but repeats when a frame
  // is rendered again.
  const std::uint64_t noise_key = hash3(parameters_.seed, 0x6e6f697365ull, k);
  for (std::size_t y = 0; y < h; ++y) {
    auto* row = static_cast<std::uint8_t*>(dst) + y * pitch_bytes;
    double pair[2] = {0.0, 0.0};
    for (std::size_t x = 0; x < w; ++x) {
      double v = parameters_.background + acc[y * w + x];
      if (parameters_.noise > 0.0) {
        // One Box–Muller pair per two pixels of a row.
        if (x % 2 == 0) gaussian_pair(noise_key ^ (y * w + x) * 0x100000001b3ull, pair[0], pair[1]);
        v += parameters_.noise * pair[x % 2];
      }
      // Clamping before the cast keeps the value in range for the integer type: at 8 bits, 1.2
      // gives 306 and is stored as 255.
      const double q = std::clamp(std::nearbyint(v * full), 0.0, full);
      if (parameters_.bit_depth == 16) {
        const auto s = static_cast<std::uint16_t>(q);
        // Copies bytes in the machine's own order, because dst and the pitch need not be aligned
        // for 16-bit access.
        std::memcpy(row + 2 * x, &s, 2);
      } else {
        row[x] = static_cast<std::uint8_t>(q);
      }
    }
  }
}

std::vector<std::uint8_t> ParticleImageGenerator::render(std::uint64_t k) const {
  const std::size_t pitch = static_cast<std::size_t>(width_) * bytes_per_pixel();
  std::vector<std::uint8_t> out(pitch * height_);
  render(k, out.data(), pitch);
  return out;
}

}  // namespace synthetic

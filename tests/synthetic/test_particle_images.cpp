// Particle images: determinism, exact particle motion, the look the parameters ask for.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "synthetic/LambOseenVortex.h"
#include "synthetic/LinearShear.h"
#include "synthetic/ParticleImageGenerator.h"
#include "synthetic/SolidBodyRotation.h"
#include "synthetic/UniformShift.h"

namespace {

using namespace synthetic;

// Each call builds a new generator, so two make() calls compare independent objects. The default
// shift has fractional parts on both axes, so particles don't move by whole pixels.
ParticleImageGenerator make(ParticleParameters p = {}, unsigned w = 160, unsigned h = 120,
                            std::shared_ptr<const Flow> flow = std::make_shared<UniformShift>(Vec2{3.5,
                                                                                                   -2.25})) {
  return ParticleImageGenerator(std::move(flow), p, w, h);
}

TEST(ParticleImages, SameParametersSameBitsInAnyOrder) {
  const auto gen = make();
  const auto late = gen.render(5);
  const auto early = gen.render(0);
  // A second generator renders frame 0 first, while gen rendered it after frame 5; equal bytes
  // mean that neither the instance nor the call order affects the image.
  EXPECT_EQ(make().render(0), early);
  EXPECT_EQ(gen.render(5), late);
  EXPECT_NE(early, late);
  ParticleParameters other;
  other.seed = 2;
  EXPECT_NE(make(other).render(0), early);
}

TEST(ParticleImages, RowsGoAtThePitchAndPaddingIsUntouched) {
  for (unsigned depth : {8u, 16u}) {
    ParticleParameters p;
    p.bit_depth = depth;
    const auto gen = make(p, 37, 23);
    const auto dense = gen.render(2);
    // The pitch is 13 bytes longer than a row: 37 and 50 bytes at 8 bits, 74 and 87 at 16 bits.
    // The odd 87 also makes every second 16-bit row start at an odd offset.
    const std::size_t row = 37 * gen.bytes_per_pixel(), pitch = row + 13;
    std::vector<uint8_t> padded(pitch * 23, 0xab);
    gen.render(2, padded.data(), pitch);
    for (unsigned y = 0; y < 23; ++y) {
      EXPECT_EQ(0, std::memcmp(padded.data() + y * pitch, dense.data() + y * row, row)) << "row " << y;
      // 0xab was put in every byte before rendering, so any other value here means that render
      // wrote past the end of a row.
      for (std::size_t b = row; b < pitch; ++b) ASSERT_EQ(padded[y * pitch + b], 0xab);
    }
    // A pitch one byte shorter than a row would make rows overlap, so it must be refused.
    EXPECT_THROW(gen.render(0, padded.data(), row - 1), std::invalid_argument);
  }
}

struct MotionCase {
  const char* name;
  std::shared_ptr<const Flow> flow;
};

class ParticleMotion : public ::testing::TestWithParam<MotionCase> {};

// A particle's position in frame k + 1 is its frame-k position plus its displacement, and
// that displacement is the flow's exact displacement at its frame-k position.
TEST_P(ParticleMotion, IsExactFromFrameToFrame) {
  const auto gen = make({}, 200, 160, GetParam().flow);
  for (uint64_t k : {0u, 3u}) {
    std::map<uint64_t, Particle> next;
    // Ids identify a particle across frames, so frame k + 1 is indexed by id to find each partner.
    for (const Particle& p : gen.particles(k + 1)) next[p.id] = p;
    std::size_t matched = 0;
    for (const Particle& p : gen.particles(k)) {
      const Vec2 d = GetParam().flow->displacement(p.position);
      EXPECT_NEAR(p.displacement.x, d.x, 1e-9);
      EXPECT_NEAR(p.displacement.y, d.y, 1e-9);
      const auto it = next.find(p.id);
      // Particles may have no partner in the next frame; these are skipped, and the count after
      // the loop keeps the test from passing on few or no matches.
      if (it == next.end()) continue;
      ++matched;
      EXPECT_NEAR(it->second.position.x, p.position.x + p.displacement.x, 1e-9);
      EXPECT_NEAR(it->second.position.y, p.position.y + p.displacement.y, 1e-9);
    }
    EXPECT_GT(matched, 1000u);
  }
}

// The rotation and the vortex are centred at (100, 80), in the middle of the 200 x 160 image. The
// lambda turns each case's name into the test suffix, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Flows, ParticleMotion,
    ::testing::Values(MotionCase{"uniform", std::make_shared<UniformShift>(Vec2{7.25, -3.5})},
                      MotionCase{"rotation", std::make_shared<SolidBodyRotation>(Vec2{100, 80}, 0.03)},
                      MotionCase{"vortex", std::make_shared<LambOseenVortex>(Vec2{100, 80}, 30.0, 6.0)},
                      MotionCase{"shear", std::make_shared<LinearShear>(0.04, 80.0)}),
    [](const auto& info) { return std::string(info.param.name); });

// Each particle image is centred on the particle's position: the intensity centroid of an
// isolated particle lies within a few hundredths of a pixel of it.
TEST(ParticleImages, IsolatedParticlesSitWhereThePositionsSay) {
  ParticleParameters p;
  // 0.002 over 400 x 300 pixels is about 240 particles: sparse enough for many to be isolated, yet
  // well above the 50 required at the end. Background and noise are zero because a constant offset
  // would pull the centroid towards the window's middle.
  p.density = 0.002;
  p.background = 0.0;
  p.noise = 0.0;
  p.diameter = 3.0;
  p.bit_depth = 16;
  const unsigned w = 400, h = 300;
  const auto gen = make(p, w, h);
  const auto img = gen.render(1);
  const auto particles = gen.particles(1);
  auto at = [&](int x, int y) {
    uint16_t v;
    // The image is a byte vector, so a 16-bit pixel is copied out rather than read through a cast
    // pointer. Pixel (3, 1) starts at byte 2 * (400 + 3) = 806.
    std::memcpy(&v, img.data() + 2 * (static_cast<std::size_t>(y) * w + x), 2);
    return static_cast<double>(v);
  };
  int checked = 0;
  for (const Particle& a : particles) {
    // The margin keeps the 9 x 9 window inside the image: a centre rounds to 8 at the least, so
    // the window starts at 4 or later.
    if (a.position.x < 8 || a.position.y < 8 || a.position.x > w - 9 || a.position.y > h - 9) continue;
    bool alone = true;
    // A window corner is at most about 6.4 pixels from the particle, rounding included, so a
    // neighbour 10 or more away stays at least 3.6 pixels from any summed pixel.
    for (const Particle& b : particles)
      if (b.id != a.id && (b.position - a.position).norm() < 10) alone = false;
    if (!alone) continue;
    double sum = 0, sx = 0, sy = 0;
    const int cx = static_cast<int>(std::lround(a.position.x)),
              cy = static_cast<int>(std::lround(a.position.y));
    for (int y = cy - 4; y <= cy + 4; ++y)
      for (int x = cx - 4; x <= cx + 4; ++x) {
        sum += at(x, y);
        sx += x * at(x, y);
        sy += y * at(x, y);
      }
    // An empty window must stop the test here, since the centroids divide by sum.
    ASSERT_GT(sum, 0);
    EXPECT_NEAR(sx / sum, a.position.x, 0.03);
    EXPECT_NEAR(sy / sum, a.position.y, 0.03);
    ++checked;
  }
  EXPECT_GT(checked, 50);
}

TEST(ParticleImages, DensityIsParticlesPerPixel) {
  ParticleParameters p;
  p.density = 0.05;
  const unsigned w = 512, h = 512;
  const auto gen = make(p, w, h);
  std::size_t inside = 0;
  // Pixel centres are at integers, so the image spans -0.5 to 511.5 on each axis, exactly 512 x
  // 512 unit pixels. At 0.05 that is about 13107 particles, with a tolerance of about 655.
  for (const Particle& q : gen.particles(4))
    if (q.visible && q.position.x >= -0.5 && q.position.y >= -0.5 && q.position.x < w - 0.5 &&
        q.position.y < h - 0.5)
      ++inside;
  EXPECT_NEAR(static_cast<double>(inside) / (w * h), 0.05, 0.0025);
}

// A lost pair is a particle of one frame missing in the next; the density seen stays as set.
TEST(ParticleImages, PairLossDropsThatShareOfPartnersAndKeepsTheDensity) {
  ParticleParameters p;
  p.pair_loss = 0.3;
  const unsigned w = 400, h = 400;
  const auto gen = make(p, w, h);
  std::map<uint64_t, bool> next;
  for (const Particle& q : gen.particles(2)) next[q.id] = q.visible;
  std::size_t visible = 0, lost = 0;
  for (const Particle& q : gen.particles(1)) {
    // The default flow moves particles by at most 3.5 pixels per axis, so one that starts 10
    // pixels inside can't leave the image and be mistaken for a lost pair.
    if (!q.visible || q.position.x < 10 || q.position.y < 10 || q.position.x > w - 10 ||
        q.position.y > h - 10)
      continue;
    ++visible;
    const auto it = next.find(q.id);
    // A partner counts as lost whether its id is absent from the next frame or listed there as not
    // visible.
    if (it == next.end() || !it->second) ++lost;
  }
  EXPECT_NEAR(static_cast<double>(lost) / visible, 0.3, 0.03);
  // The area is the image less the 10-pixel margin on each side, 380 x 380 pixels. The test sets
  // no density, so 0.05 is the default's expected value.
  EXPECT_NEAR(static_cast<double>(visible) / ((w - 20.0) * (h - 20.0)), 0.05, 0.003);
}

TEST(ParticleImages, BackgroundAndNoiseInFullScaleUnits) {
  ParticleParameters p;
  p.density = 0.0;
  p.background = 0.5;
  p.noise = 0.02;
  const auto img = make(p, 200, 200).render(0);
  double sum = 0, sq = 0;
  for (uint8_t v : img) {
    sum += v;
    sq += static_cast<double>(v) * v;
  }
  const double mean = sum / img.size(), sd = std::sqrt(sq / img.size() - mean * mean);
  // Without particles only background and noise remain: 0.5 * 255 = 127.5 for the mean and 0.02 *
  // 255 = 5.1 for the deviation.
  EXPECT_NEAR(mean, 127.5, 0.5);
  EXPECT_NEAR(sd, 0.02 * 255, 0.3);
}

TEST(ParticleImages, SixteenBitUsesTheFullRange) {
  ParticleParameters p;
  p.noise = 0.0;
  const auto img8 = make(p).render(0);
  p.bit_depth = 16;
  const auto img16 = make(p).render(0);
  ASSERT_EQ(img16.size(), 2 * img8.size());
  uint16_t peak = 0;
  for (std::size_t i = 0; i < img8.size(); ++i) {
    uint16_t v;
    std::memcpy(&v, img16.data() + 2 * i, 2);
    peak = std::max(peak, v);
    // 65535 / 255 = 257 brings a 16-bit value to the 8-bit scale. Rounding to 8 bits can differ by
    // 0.5 and rounding to 16 bits by about 0.002, hence 0.51.
    ASSERT_NEAR(v / 257.0, img8[i], 0.51) << i;
  }
  EXPECT_GT(peak, 255 * 100);
}

struct BadParameters {
  const char* name;
  ParticleParameters p;
  unsigned w, h;
};

class RefusedParameters : public ::testing::TestWithParam<BadParameters> {};

TEST_P(RefusedParameters, Throw) {
  EXPECT_THROW(make(GetParam().p, GetParam().w, GetParam().h), std::invalid_argument);
}

// Changes one field of otherwise default parameters, so a refusal can be put down to that field.
// Lambdas passed here must capture nothing to convert to the function pointer.
ParticleParameters with(void (*change)(ParticleParameters&)) {
  ParticleParameters p;
  change(p);
  return p;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedParameters,
    ::testing::Values(
        BadParameters{"zero_width", {}, 0, 10}, BadParameters{"zero_height", {}, 10, 0},
        BadParameters{"depth_12", with([](ParticleParameters& p) { p.bit_depth = 12; }), 10, 10},
        BadParameters{"diameter_0", with([](ParticleParameters& p) { p.diameter = 0; }), 10, 10},
        BadParameters{"density_negative", with([](ParticleParameters& p) { p.density = -1; }), 10, 10},
        BadParameters{"noise_negative", with([](ParticleParameters& p) { p.noise = -0.1; }), 10, 10},
        BadParameters{"loss_1", with([](ParticleParameters& p) { p.pair_loss = 1.0; }), 10, 10}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

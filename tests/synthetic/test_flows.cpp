// Analytic flows: exact paths, consistent displacements, the defining quantities.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "synthetic/LambOseenVortex.h"
#include "synthetic/LinearShear.h"
#include "synthetic/SolidBodyRotation.h"
#include "synthetic/UniformShift.h"

namespace {

using namespace synthetic;

// Holds a factory instead of a finished flow, so each test builds its own instance; name becomes
// part of the test's name.
struct FlowCase {
  const char* name;
  std::function<std::shared_ptr<Flow>()> make;
};

class EveryFlow : public ::testing::TestWithParam<FlowCase> {};

// Includes negative and fractional coordinates, so the flows are not tried only at whole positions
// inside an image.
const Vec2 probes[] = {{0, 0}, {100, 37.5}, {-20, 300}, {511.25, 511.75}, {700, -3}};

// Paths compose: k frames then one more is k + 1 frames; going back undoes going forward.
TEST_P(EveryFlow, PathsComposeAndReverse) {
  const auto flow = GetParam().make();
  for (const Vec2 p : probes) {
    const Vec2 a = flow->position_after(flow->position_after(p, 3.0), 1.0);
    const Vec2 b = flow->position_after(p, 4.0);
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    const Vec2 back = flow->position_after(flow->position_after(p, 2.5), -2.5);
    EXPECT_NEAR(back.x, p.x, 1e-9);
    EXPECT_NEAR(back.y, p.y, 1e-9);
    const Vec2 d = flow->displacement(p);
    const Vec2 q = flow->position_after(p, 1.0);
    // Allows only a few units in the last place, so displacement has to agree with position_after
    // almost to the bit.
    EXPECT_DOUBLE_EQ(d.x, q.x - p.x);
    EXPECT_DOUBLE_EQ(d.y, q.y - p.y);
  }
}

// Over a short time the path follows the velocity.
TEST_P(EveryFlow, VelocityIsTheTangentOfThePath) {
  const auto flow = GetParam().make();
  const double h = 1e-5;
  for (const Vec2 p : probes) {
    const Vec2 d = flow->displacement(p, h);
    const Vec2 v = flow->velocity(p);
    // The tolerance grows with speed, as the error of a finite step does: a speed of 8 allows
    // 9e-4. The added 1 keeps it above zero where the flow is at rest.
    EXPECT_NEAR(d.x / h, v.x, 1e-4 * (1 + v.norm()));
    EXPECT_NEAR(d.y / h, v.y, 1e-4 * (1 + v.norm()));
  }
}

// Whatever ends up in a box after t frames started inside the flow's preimage bounds.
TEST_P(EveryFlow, PreimageBoundsHoldEveryOrigin) {
  const auto flow = GetParam().make();
  const Box box{10, 20, 300, 200};
  for (double t : {1.0, 7.0, 40.0}) {
    const Box pre = flow->preimage_bounds(box, t);
    for (double y = box.y0; y <= box.y1; y += 9.5) {
      for (double x = box.x0; x <= box.x1; x += 9.5) {
        // Follows each sampled end point back by t. The uniform flow at t = 40 leads from (x, y)
        // to (x - 140, y + 90), which the bounds must contain up to rounding.
        const Vec2 origin = flow->position_after({x, y}, -t);
        EXPECT_GE(origin.x, pre.x0 - 1e-6);
        EXPECT_LE(origin.x, pre.x1 + 1e-6);
        EXPECT_GE(origin.y, pre.y0 - 1e-6);
        EXPECT_LE(origin.y, pre.y1 + 1e-6);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Flows, EveryFlow,
    ::testing::Values(FlowCase{"uniform",
                               [] {
                                 return std::make_shared<UniformShift>(Vec2{3.5, -2.25});
                               }},
                      FlowCase{"rotation",
                               [] {
                                 return std::make_shared<SolidBodyRotation>(Vec2{256, 200}, 0.02);
                               }},
                      FlowCase{"vortex",
                               [] {
                                 return std::make_shared<LambOseenVortex>(Vec2{256, 256}, 64.0, 8.0);
                               }},
                      FlowCase{"shear", [] { return std::make_shared<LinearShear>(0.015, 128.0); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UniformShift, MovesEveryPointAlike) {
  UniformShift flow({3.5, -2.25});
  for (const Vec2 p : probes) EXPECT_EQ(flow.displacement(p), (Vec2{3.5, -2.25}));
  EXPECT_EQ(flow.name(), "uniform");
}

// The start lies 50 to the right of the centre, so a turn of 0.1 leads to about (149.75, 104.99).
TEST(SolidBodyRotation, KeepsRadiusAndTurnsFromXTowardsY) {
  SolidBodyRotation flow({100, 100}, 0.1);
  const Vec2 q = flow.position_after({150, 100}, 1.0);
  EXPECT_NEAR(std::hypot(q.x - 100, q.y - 100), 50.0, 1e-9);
  EXPECT_NEAR(std::atan2(q.y - 100, q.x - 100), 0.1, 1e-12);
  EXPECT_GT(q.y, 100.0);  // y points down: clockwise on screen
}

TEST(LambOseenVortex, PeaksAtTheGivenSpeedAndRadius) {
  LambOseenVortex flow({0, 0}, 50.0, 8.0);
  const double r_peak = LambOseenVortex::peak_radius_ratio * 50.0;
  EXPECT_NEAR(flow.velocity({r_peak, 0}).norm(), 8.0, 1e-6);
  // Samples radii on both sides of r_peak, so the given speed is shown to be a maximum and not
  // just a value the profile passes through.
  for (double r : {0.5 * r_peak, 0.9 * r_peak, 1.1 * r_peak, 2.0 * r_peak})
    EXPECT_LT(flow.velocity({0, r}).norm(), 8.0);
  // Solid-body core, potential vortex far out.
  EXPECT_NEAR(flow.angular_speed(0.0), flow.angular_speed(1e-3), 1e-6);
  // Far from the core the speed falls as 1 / r, so speed times radius must agree at 2000 and 4000.
  EXPECT_NEAR(flow.velocity({2000, 0}).norm() * 2000, flow.velocity({4000, 0}).norm() * 4000, 1e-3);
  // Paths keep their radius even for large steps.
  const Vec2 q = flow.position_after({30, 40}, 25.0);
  // The start (30, 40) lies at radius 50, and 25 frames in one step must not let it spiral in or
  // out.
  EXPECT_NEAR(q.norm(), 50.0, 1e-9);
}

// Displacement along x is the rate times the distance from the axis: 0.02 * (150 - 100) = 1 below
// it, -1 at y = 50, and 0 on the axis itself.
TEST(LinearShear, MovesRowsByTheirDistanceFromTheAxis) {
  LinearShear flow(0.02, 100.0);
  EXPECT_EQ(flow.displacement({5, 100}), (Vec2{0, 0}));
  EXPECT_EQ(flow.displacement({5, 150}), (Vec2{1.0, 0}));
  EXPECT_EQ(flow.displacement({5, 50}), (Vec2{-1.0, 0}));
}

}  // namespace

#pragma once

#include <cmath>

namespace synthetic {

// A point or a displacement in image coordinates: x to the right, y downwards, in pixels.
// The centre of pixel (i, j) is at (i, j); pixel (i, j) covers [i - 0.5, i + 0.5] x [j - 0.5, j + 0.5].
struct Vec2 {
  double x = 0.0;
  double y = 0.0;

  friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend Vec2 operator*(double s, Vec2 a) { return {s * a.x, s * a.y}; }
  friend bool operator==(Vec2 a, Vec2 b) = default;
  double norm() const { return std::hypot(x, y); }
};

// Axis-aligned box [x0, x1] x [y0, y1].
struct Box {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
};

}  // namespace synthetic

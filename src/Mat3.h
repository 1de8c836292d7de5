#pragma once

#include <array>

// 2-D homogeneous transforms for the display: the image quad's place in the framebuffer,
// aspect fit, zoom and pan, and conversions between normalised device coordinates (NDC, y
// up), normalised image coordinates (uv, origin top left, v down) and pixels.

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
};

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Nine floats, column-major: row r, column c is m[3 * c + r]. Sent to OpenGL untransposed.
struct Mat3 {
    std::array<float, 9> m{};

    float& at(int row, int column) { return m[3 * column + row]; }
    float at(int row, int column) const { return m[3 * column + row]; }
    const float* data() const { return m.data(); }
};

Mat3 identity();
// a x b: b applies first.
Mat3 multiply(const Mat3& a, const Mat3& b);
Vec3 multiply(const Mat3& a, const Vec3& v);
// (x, y, 1) through a, divided by the third component.
Vec2 apply(const Mat3& a, const Vec2& p);
Mat3 translate(float tx, float ty);
Mat3 scale(float s);
Mat3 scale(float sx, float sy);
Mat3 scale_translate(float tx, float ty, float sx, float sy);
// uv of a rectangle to uv of the whole area.
Mat3 rectangle(const Vec2& position, const Vec2& size, const Vec2& total);
Mat3 uv_to_ndc();
Mat3 ndc_to_uv();
Mat3 aspect_fit(float view_width, float view_height, float image_width, float image_height);
// Throws std::runtime_error "Matrix is singular and cannot be inverted." for a determinant of 0.
Mat3 inverse(const Mat3& a);
float determinant(const Mat3& a);

inline Mat3 operator*(const Mat3& a, const Mat3& b) { return multiply(a, b); }

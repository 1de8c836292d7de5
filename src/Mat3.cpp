/*
 * Builds, combines and inverts 3 x 3 homogeneous matrices as pure functions with no shared state.
 * Entries are given row by row to from_rows and read through at(), so the column-major storage
 * stays out of the arithmetic. The scale, translate, rectangle and uv/NDC builders all end in
 * scale_translate, while inverse works through determinant and cofactor.
 */
#include "Mat3.h"

#include <stdexcept>

namespace {

Mat3 from_rows(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
    Mat3 r;
    r.at(0, 0) = a, r.at(0, 1) = b, r.at(0, 2) = c;
    r.at(1, 0) = d, r.at(1, 1) = e, r.at(1, 2) = f;
    r.at(2, 0) = g, r.at(2, 1) = h, r.at(2, 2) = i;
    return r;
}

// The 2 x 2 minor of a without the given row and column, signed as a cofactor.
float cofactor(const Mat3& a, int row, int column) {
    // The two indices left after dropping one, in ascending order: dropping 1 leaves 0 and 2.
    const int r0 = row == 0 ? 1 : 0, r1 = row == 2 ? 1 : 2;
    const int c0 = column == 0 ? 1 : 0, c1 = column == 2 ? 1 : 2;
    const float minor = a.at(r0, c0) * a.at(r1, c1) - a.at(r0, c1) * a.at(r1, c0);
    return (row + column) % 2 == 0 ? minor : -minor;
}

}  // namespace

Mat3 identity() {
    return scale(1.0f);
}

Mat3 multiply(const Mat3& a, const Mat3& b) {
    Mat3 r;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k) sum += a.at(row, k) * b.at(k, column);
            r.at(row, column) = sum;
        }
    return r;
}

Vec3 multiply(const Mat3& a, const Vec3& v) {
    return {a.at(0, 0) * v.x + a.at(0, 1) * v.y + a.at(0, 2) * v.z,
            a.at(1, 0) * v.x + a.at(1, 1) * v.y + a.at(1, 2) * v.z,
            a.at(2, 0) * v.x + a.at(2, 1) * v.y + a.at(2, 2) * v.z};
}

// A matrix from scale_translate has the bottom row 0, 0, 1, so q.z is 1 and the division changes
// nothing.
Vec2 apply(const Mat3& a, const Vec2& p) {
    const Vec3 q = multiply(a, Vec3{p.x, p.y, 1.0f});
    return {q.x / q.z, q.y / q.z};
}

Mat3 translate(float tx, float ty) {
    return scale_translate(tx, ty, 1.0f, 1.0f);
}

Mat3 scale(float s) {
    return scale(s, s);
}

Mat3 scale(float sx, float sy) {
    return scale_translate(0.0f, 0.0f, sx, sy);
}

Mat3 scale_translate(float tx, float ty, float sx, float sy) {
    return from_rows(sx, 0.0f, tx, 0.0f, sy, ty, 0.0f, 0.0f, 1.0f);
}

Mat3 rectangle(const Vec2& position, const Vec2& size, const Vec2& total) {
    // Position (100, 50) and size (200, 100) in a total of (400, 200) give scale 0.5 and offset
    // 0.25 on both axes, so uv (1, 1) lands at (0.75, 0.75).
    return scale_translate(position.x / total.x, position.y / total.y, size.x / total.x, size.y / total.y);
}

Mat3 uv_to_ndc() {
    // The negative y scale turns v down into y up: uv (0, 0) goes to (-1, 1) and uv (1, 1) to (1,
    // -1). ndc_to_uv is the exact inverse.
    return scale_translate(-1.0f, 1.0f, 2.0f, -2.0f);
}

Mat3 ndc_to_uv() {
    return scale_translate(0.5f, 0.5f, 0.5f, -0.5f);
}

// Maps view to image coordinates about the centre, so the factor is at least 1 and sits on the
// axis with spare room. A 1600 x 800 view of an 800 x 800 image gets x factor 2: the image edge at
// 1 is reached at view x 0.5.
Mat3 aspect_fit(float view_width, float view_height, float image_width, float image_height) {
    Mat3 r = identity();
    const float view_aspect = view_width / view_height;
    const float image_aspect = image_width / image_height;
    if (view_aspect > image_aspect)
        r.at(0, 0) = view_aspect / image_aspect;
    else
        r.at(1, 1) = image_aspect / view_aspect;
    return r;
}

// Expands along row 0. For a scale_translate matrix this comes to sx * sy, so a zero scale on
// either axis makes inverse throw.
float determinant(const Mat3& a) {
    return a.at(0, 0) * cofactor(a, 0, 0) + a.at(0, 1) * cofactor(a, 0, 1) + a.at(0, 2) * cofactor(a, 0, 2);
}

Mat3 inverse(const Mat3& a) {
    const float det = determinant(a);
    if (det == 0.0f) throw std::runtime_error("Matrix is singular and cannot be inverted.");
    const float reciprocal = 1.0f / det;
    Mat3 r;
    // The adjugate is the transposed cofactor matrix.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) r.at(row, column) = cofactor(a, column, row) * reciprocal;
    return r;
}

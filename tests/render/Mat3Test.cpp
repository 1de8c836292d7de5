// The view matrices: layout, the coordinate conversions and the compositions the display uses.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "Mat3.h"

namespace {

// Checks the nine stored elements one by one against an absolute tolerance. The index in a failure
// message counts down the columns, so elements 6 and 7 are the translation.
void expect_near(const Mat3& actual, const Mat3& expected, float tolerance, const std::string& what) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << what << " element " << i;
}

TEST(Mat3, ElementsAreColumnMajor) {
    const Mat3 t = translate(3.0f, -4.0f);
    EXPECT_EQ(t.m[6], 3.0f);
    EXPECT_EQ(t.m[7], -4.0f);
    // at takes row, then column: row 0 of column 2 is stored at m[2 * 3 + 0] = m[6].
    EXPECT_EQ(t.at(0, 2), 3.0f);
    // The translation comes first in the argument list and the scale second, so (1, 2) ends up in
    // m[6] and m[7], and (5, 6) on the diagonal.
    const Mat3 s = scale_translate(1.0f, 2.0f, 5.0f, 6.0f);
    EXPECT_EQ(s.m, (std::array<float, 9>{5, 0, 0, 0, 6, 0, 1, 2, 1}));
    // uv_to_ndc's columns (2, 0, 0), (0, -2, 0), (-1, 1, 1); ndc_to_uv's (0.5, 0, 0), (0, -0.5, 0), (0.5, 0.5, 1).
    EXPECT_EQ(uv_to_ndc().m, (std::array<float, 9>{2, 0, 0, 0, -2, 0, -1, 1, 1}));
    EXPECT_EQ(ndc_to_uv().m, (std::array<float, 9>{0.5f, 0, 0, 0, -0.5f, 0, 0.5f, 0.5f, 1}));
}

TEST(Mat3, ProductAppliesTheRightFactorFirst) {
    const Vec2 p{1.0f, 2.0f};
    // scale after translate: (1 + 10, 2 + 20) * 2
    const Vec2 q = apply(scale(2.0f) * translate(10.0f, 20.0f), p);
    // The opposite order would scale first and give (2 + 10, 4 + 20) = (12, 24), so a swapped
    // product cannot pass.
    EXPECT_FLOAT_EQ(q.x, 22.0f);
    EXPECT_FLOAT_EQ(q.y, 44.0f);
    const Vec3 v = multiply(scale(2.0f, 3.0f), Vec3{1.0f, 1.0f, 1.0f});
    EXPECT_EQ(v.x, 2.0f);
    EXPECT_EQ(v.y, 3.0f);
    EXPECT_EQ(v.z, 1.0f);
    // apply divides by the third component.
    Mat3 projective = identity();
    // (4, 6, 1) becomes (4, 6, 2), and the division by 2 gives (2, 3).
    projective.at(2, 2) = 2.0f;
    const Vec2 halved = apply(projective, {4.0f, 6.0f});
    EXPECT_EQ(halved.x, 2.0f);
    EXPECT_EQ(halved.y, 3.0f);
}

struct PointCase {
    const char* name;
    Mat3 matrix;
    Vec2 in, out;
};

TEST(Mat3, PointsMapAsTheCoordinateSpacesSay) {
    // The rectangle at (100, 50), 200 x 100 in a 400 x 200 framebuffer, spans 100/400 = 0.25 to
    // 300/400 = 0.75 across and 0.25 to 0.75 down. In the window transform NDC (-1, 1) goes to UV
    // (0, 0), then (0.25, 0.25), then 2 * 0.25 - 1 = -0.5 and 1 - 2 * 0.25 = 0.5.
    const PointCase cases[] = {
        {"uv_to_ndc top left", uv_to_ndc(), {0, 0}, {-1, 1}},
        {"uv_to_ndc bottom right", uv_to_ndc(), {1, 1}, {1, -1}},
        {"ndc_to_uv bottom right", ndc_to_uv(), {1, -1}, {1, 1}},
        {"ndc_to_uv centre", ndc_to_uv(), {0, 0}, {0.5f, 0.5f}},
        {"rectangle corner", rectangle({100, 50}, {200, 100}, {400, 200}), {0, 0}, {0.25f, 0.25f}},
        {"rectangle far corner", rectangle({100, 50}, {200, 100}, {400, 200}), {1, 1}, {0.75f, 0.75f}},
        // The quad onto the rectangle: its top-left corner lands on the rectangle's.
        {"window transform", uv_to_ndc() * rectangle({100, 50}, {200, 100}, {400, 200}) * ndc_to_uv(), {-1, 1},
         {-0.5f, 0.5f}},
        {"ndc_to_pixel", scale(640, 480) * ndc_to_uv(), {1, -1}, {640, 480}},
    };
    for (const auto& c : cases) {
        const Vec2 q = apply(c.matrix, c.in);
        EXPECT_NEAR(q.x, c.out.x, 1e-6f) << c.name;
        EXPECT_NEAR(q.y, c.out.y, 1e-6f) << c.name;
    }
}

TEST(Mat3, AspectFitStretchesTheLongerSideOfTheView) {
    struct Case {
        float vw, vh, iw, ih, sx, sy;
    };
    // One axis keeps scale 1 and the other gets the larger aspect ratio over the smaller. In the
    // last case the view's aspect is 300/220 = 1.364 and the image's is 2, so sy = 1.467: the view
    // is that many times as high as the 150 pixels the fitted image takes.
    const Case cases[] = {
        {800, 400, 1000, 1000, 2, 1},
        {400, 800, 1000, 1000, 1, 2},
        {500, 500, 1000, 1000, 1, 1},
        {1920, 1080, 1920, 1080, 1, 1},
        {300, 220, 200, 100, 1, 2.0f / (300.0f / 220.0f)},
    };
    for (const auto& c : cases) {
        const Mat3 fit = aspect_fit(c.vw, c.vh, c.iw, c.ih);
        expect_near(fit, scale(c.sx, c.sy), 1e-6f, std::to_string(c.vw) + "x" + std::to_string(c.vh));
    }
}

TEST(Mat3, InverseUndoesAndRefusesSingularMatrices) {
    const Mat3 matrices[] = {
        translate(-0.3f, 0.7f) * scale(1.0f / 2.5f) * aspect_fit(800, 450, 1000, 1000),
        uv_to_ndc() * rectangle({13, 27}, {640, 360}, {1920, 1080}) * ndc_to_uv(),
        scale(1920, 1080) * ndc_to_uv(),
    };
    for (const Mat3& m : matrices) {
        expect_near(inverse(m) * m, identity(), 1e-5f, "inverse(M) x M");
        // This order needs the looser tolerance: the pixel matrix has entries of 960, where
        // neighbouring floats are about 6e-5 apart, and they must cancel to 0 here.
        expect_near(m * inverse(m), identity(), 1e-4f, "M x inverse(M)");
        EXPECT_NE(determinant(m), 0.0f);
    }
    // A translation leaves the determinant alone, so only 2 * 3 counts.
    EXPECT_FLOAT_EQ(determinant(scale(2.0f, 3.0f) * translate(5, 5)), 6.0f);
    Mat3 rows_equal = identity();
    rows_equal.at(1, 0) = 1.0f, rows_equal.at(1, 1) = 0.0f;  // row 1 equals row 0
    for (const Mat3& singular : {scale(0.0f), scale(1.0f, 0.0f), rows_equal}) {
        // Exact comparison works because these matrices hold only zeros and ones, whose products
        // do not round.
        EXPECT_EQ(determinant(singular), 0.0f);
        try {
            inverse(singular);
            // ADD_FAILURE records the failure without leaving the test, so the remaining matrices
            // are still tried.
            ADD_FAILURE() << "inverse of a singular matrix returned";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Matrix is singular and cannot be inverted.");
        }
    }
}

}  // namespace

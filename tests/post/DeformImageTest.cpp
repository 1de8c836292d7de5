#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>
#include <algorithm>

#include "PostTestSupport.h"
#include "cuda_proc/DeformImage.h"
#include "cuda_proc/ShakeTheWindow.h"
#include "synthetic/ParticleImageGenerator.h"
#include "synthetic/UniformShift.h"

using namespace post_test;

namespace {

// A smooth pattern of Gaussian blobs, so bilinear sampling is close to the true image.
double pattern(double x, double y) {
    double v = 20.0;
    for (int k = 0; k < 12; ++k) {
        const double cx = 7.0 + 11.3 * k - 53.0 * std::floor(k / 5.0);
        const double cy = 6.0 + 9.7 * (k % 5);
        v += 80.0 * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2.0 * 3.0 * 3.0));
    }
    return std::min(v, 255.0);
}

Image render(uint32_t w, uint32_t h, double shift_x, double shift_y) {
    Image image(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) image.at(x, y) = static_cast<uint8_t>(std::lround(pattern(x - shift_x, y - shift_y)));
    return image;
}

Image random_image(uint32_t w, uint32_t h, unsigned seed) {
    std::mt19937 rng(seed);
    Image image(w, h);
    for (auto& v : image.values) v = static_cast<uint8_t>(rng() & 0xff);
    return image;
}

// A pair of frames: previous holds `before`, the frame `after` and the field.
struct Pair {
    std::shared_ptr<OpticalFlowImage> previous = make_frame();
    std::shared_ptr<OpticalFlowImage> frame = make_frame();

    Pair(const Image& before, const Image& after, const Field& field) {
        previous->processed_image = upload(before);
        frame->processed_image = upload(after);
        frame->raw_image = upload(after);
        frame->filtered_vecs = upload(field);
    }
};

}  // namespace

TEST(DeformImage, ZeroFieldGivesTheInput) {
    const Image before = random_image(37, 29, 1);
    const Image after = random_image(37, 29, 2);
    Pair pair(before, after, Field(10, 8, Vec{0.0f, 0.0f}));
    DeformImage step;
    EXPECT_EQ(step.process(pair.previous, pair.frame), 80u);
    ASSERT_TRUE(pair.frame->deformed_previous && pair.frame->deformed_current);
    EXPECT_EQ(download_image(pair.frame->deformed_previous).values, before.values);
    EXPECT_EQ(download_image(pair.frame->deformed_current).values, after.values);
}

// The current image is the previous one moved by d; each is moved half way, so both show the
// previous image moved by d / 2.
TEST(DeformImage, KnownShiftIsHalvedFromBothSides) {
    struct Case {
        double dx, dy;
        int pair_tolerance;    // grey levels between the two deformed images
        int middle_tolerance;  // grey levels from the image moved by d / 2
    };
    // Whole-pixel halves are exact; sub-pixel ones carry the bilinear sampling error.
    for (const Case c : {Case{4.0, -2.0, 0, 0}, Case{1.4, 0.6, 2, 4}, Case{-2.6, 3.2, 2, 4}}) {
        SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
        const uint32_t w = 64, h = 48;
        const Image before = render(w, h, 0.0, 0.0);
        const Image after = render(w, h, c.dx, c.dy);
        Pair pair(before, after, Field(16, 12, Vec{float(c.dx), float(c.dy)}));
        DeformImage step;
        step.process(pair.previous, pair.frame);
        const Image deformed_previous = download_image(pair.frame->deformed_previous);
        const Image deformed_current = download_image(pair.frame->deformed_current);
        const Image middle = render(w, h, c.dx / 2, c.dy / 2);
        ASSERT_EQ(deformed_previous.width, w);
        ASSERT_EQ(deformed_current.height, h);
        int worst_pair = 0;
        int worst_middle = 0;
        for (uint32_t y = 4; y < h - 4; ++y) {
            for (uint32_t x = 4; x < w - 4; ++x) {
                worst_pair = std::max(worst_pair, std::abs(deformed_previous.at(x, y) - deformed_current.at(x, y)));
                worst_middle = std::max(worst_middle, std::abs(deformed_previous.at(x, y) - middle.at(x, y)));
            }
        }
        EXPECT_LE(worst_pair, c.pair_tolerance);
        EXPECT_LE(worst_middle, c.middle_tolerance);
        // Undeformed, the pair differs a lot: the test measures something.
        int raw_difference = 0;
        for (size_t i = 0; i < before.values.size(); ++i)
            raw_difference = std::max(raw_difference, std::abs(before.values[i] - after.values[i]));
        EXPECT_GT(raw_difference, 20);
    }
}

// Particle images of 2.5 px move by the fraction of a pixel asked for, within a few thousandths
// (linear interpolation lags by up to a fifth): each deformed image of a pair 0.3 or 0.6 px
// apart matches the sequence's own frame half way between them, as the window correlation
// measures.
TEST(DeformImage, SubPixelDeformationOfParticleImagesIsAccurate) {
    auto frame_of = [](double shift, uint64_t k) {
        synthetic::ParticleImageGenerator generator(std::make_shared<synthetic::UniformShift>(synthetic::Vec2{shift, -shift}),
                                                    synthetic::ParticleParameters{}, 192, 192);
        Image image(192, 192);
        image.values = generator.render(k);
        return upload(image);
    };
    ShakeTheWindow correlation(std::make_shared<ShakeTheWindowSettings>());
    auto mean_shift = [&](const std::shared_ptr<CudaImageOwned>& a, const std::shared_ptr<CudaImageOwned>& b) {
        const auto zero_image = upload(Field(48, 48, Vec{0.0f, 0.0f}));
        const CudaImageRef zero(*zero_image);
        const Field out = download_field(correlation.run_window(32, 4, CudaImageRef(*a), CudaImageRef(*b), zero));
        Vec mean{0.0f, 0.0f};
        int n = 0;
        for (uint32_t j = 1; j + 1 < out.height; ++j) {
            for (uint32_t i = 1; i + 1 < out.width; ++i, ++n) {
                mean[0] += out.at(i, j)[0];
                mean[1] += out.at(i, j)[1];
            }
        }
        return Vec{mean[0] / n, mean[1] / n};
    };
    for (double shift : {0.3, 0.6, 1.7}) {
        SCOPED_TRACE(shift);
        const auto before = frame_of(shift, 0);
        const auto after = frame_of(shift, 1);
        const auto middle = frame_of(shift / 2, 1);
        const auto field_image = upload(Field(48, 48, Vec{float(shift), float(-shift)}));
        const CudaImageRef field(*field_image);
        DeformImage step;
        const auto deformed_previous = step.deform(CudaImageRef(*before), field, -0.5f, 4);
        const auto deformed_current = step.deform(CudaImageRef(*after), field, 0.5f, 4);
        for (const Vec& residual : {mean_shift(deformed_previous, middle), mean_shift(middle, deformed_current)}) {
            EXPECT_NEAR(residual[0], 0.0, 0.008);
            EXPECT_NEAR(residual[1], 0.0, 0.008);
        }
        // The measurement sees the undeformed half shift.
        EXPECT_NEAR(mean_shift(before, middle)[0], shift / 2, 0.01);
    }
}

// 1000 pixels over 333 vectors: the spacing is the rounded ratio 3, not 2 or 4.
TEST(DeformImage, GridSpacingIsTheRoundedWidthRatio) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> displacement(-3.0f, 3.0f);
    const Field field = make_field(333, 2, [&](uint32_t, uint32_t) { return Vec{displacement(rng), displacement(rng)}; });
    const Image image = random_image(1000, 6, 3);
    Pair pair(image, image, field);
    DeformImage step;
    step.process(pair.previous, pair.frame);
    const Image by_process = download_image(pair.frame->deformed_current);
    auto with_spacing = [&](uint32_t s) {
        return download_image(step.deform(CudaImageRef(*pair.frame->processed_image), CudaImageRef(*pair.frame->filtered_vecs), 0.5f, s));
    };
    EXPECT_EQ(by_process.values, with_spacing(3).values);
    EXPECT_NE(by_process.values, with_spacing(2).values);
    EXPECT_NE(by_process.values, with_spacing(4).values);
}

TEST(DeformImage, OutputHasTheImageFormat) {
    const Image image = random_image(45, 21, 4);
    Pair pair(image, image, Field(12, 6, Vec{0.5f, 0.5f}));
    DeformImage step;
    step.process(pair.previous, pair.frame);
    for (const auto& out : {pair.frame->deformed_previous, pair.frame->deformed_current}) {
        EXPECT_EQ(out->format.width, 45u);
        EXPECT_EQ(out->format.height, 21u);
        EXPECT_EQ(out->format.pixel_format, PixelFormat::U8);
    }
}

// Missing predictor vectors: where neighbours are valid they stand in, and where the whole
// field is missing the image is not moved; the images are always finite.
TEST(DeformImage, MissingVectorsTakeTheirNeighboursOrNoDisplacement) {
    const uint32_t w = 64, h = 48;
    const Image before = render(w, h, 0.0, 0.0);
    const Image after = render(w, h, 2.0, -1.0);
    Field holes(16, 12, Vec{2.0f, -1.0f});
    for (auto [x, y] : {std::pair{3u, 3u}, {4u, 3u}, {3u, 4u}, {4u, 4u}, {0u, 0u}, {15u, 11u}, {9u, 6u}}) holes.at(x, y) = {NAN, NAN};
    Pair with_holes(before, after, holes);
    Pair complete(before, after, Field(16, 12, Vec{2.0f, -1.0f}));
    DeformImage step;
    step.process(with_holes.previous, with_holes.frame);
    step.process(complete.previous, complete.frame);
    EXPECT_EQ(download_image(with_holes.frame->deformed_previous).values, download_image(complete.frame->deformed_previous).values);
    EXPECT_EQ(download_image(with_holes.frame->deformed_current).values, download_image(complete.frame->deformed_current).values);

    Pair all_missing(before, after, Field(16, 12, Vec{NAN, NAN}));
    step.process(all_missing.previous, all_missing.frame);
    EXPECT_EQ(download_image(all_missing.frame->deformed_previous).values, before.values);
    EXPECT_EQ(download_image(all_missing.frame->deformed_current).values, after.values);
}

// The displacement between grid points: a coarse field with isolated holes deforms the image as
// the pixel-spacing field of its bilinear blend does (vectors at cell centres, the valid
// neighbours' weights renormalised), up to the half-float rounding of the dense vectors.
TEST(DeformImage, FieldIsBlendedBilinearlyBetweenCellCentres) {
    const uint32_t w = 70, h = 52;
    const Image image = render(w, h, 0.0, 0.0);
    DeformImage step;
    for (uint32_t s : {2u, 3u, 4u}) {
        SCOPED_TRACE(s);
        const uint32_t fw = (w + s - 1) / s, fh = (h + s - 1) / s;
        Field coarse = make_field(fw, fh, [&](uint32_t x, uint32_t y) {
            return Vec{to_half(2.5f * std::sin(0.9f * x + 0.4f * y)), to_half(-1.5f + 0.2f * x - 0.15f * y)};
        });
        for (auto [x, y] : {std::pair{2u, 2u}, {5u, 7u}, {0u, 0u}, {fw - 1, 3u}, {8u, fh - 1}}) coarse.at(x, y) = {NAN, NAN};
        const Field dense = make_field(w, h, [&](uint32_t px, uint32_t py) {
            const double half_cell = 0.5 * (s - 1.0);
            const double gx = std::clamp((px - half_cell) / s, 0.0, fw - 1.0);
            const double gy = std::clamp((py - half_cell) / s, 0.0, fh - 1.0);
            const uint32_t x0 = static_cast<uint32_t>(gx), y0 = static_cast<uint32_t>(gy);
            const double fx = gx - x0, fy = gy - y0;
            double sum_w = 0.0, sum_x = 0.0, sum_y = 0.0;
            for (auto [x, y, wgt] : {std::tuple{x0, y0, (1 - fx) * (1 - fy)}, {x0 + 1, y0, fx * (1 - fy)},
                                     {x0, y0 + 1, (1 - fx) * fy}, {x0 + 1, y0 + 1, fx * fy}}) {
                if (wgt <= 0.0 || x >= fw || y >= fh || is_nan(coarse.at(x, y))) continue;
                sum_w += wgt;
                sum_x += wgt * coarse.at(x, y)[0];
                sum_y += wgt * coarse.at(x, y)[1];
            }
            // On a missing vector's own position (s = 3 has pixels there): its valid ring, by
            // inverse squared distance.
            const bool none_near = sum_w == 0.0;
            for (int y = int(y0) - 1; none_near && y <= int(y0) + 2; ++y)
                for (int x = int(x0) - 1; x <= int(x0) + 2; ++x) {
                    if (x < 0 || y < 0 || x >= int(fw) || y >= int(fh) || is_nan(coarse.at(x, y))) continue;
                    const double wgt = 1.0 / ((x - gx) * (x - gx) + (y - gy) * (y - gy) + 0.25);
                    sum_w += wgt;
                    sum_x += wgt * coarse.at(x, y)[0];
                    sum_y += wgt * coarse.at(x, y)[1];
                }
            return Vec{static_cast<float>(sum_x / sum_w), static_cast<float>(sum_y / sum_w)};
        });
        const auto coarse_vectors = upload(coarse);
        const auto dense_vectors = upload(dense);
        const auto source = upload(image);
        const Image from_coarse = download_image(step.deform(CudaImageRef(*source), CudaImageRef(*coarse_vectors), 0.5f, s));
        const Image from_dense = download_image(step.deform(CudaImageRef(*source), CudaImageRef(*dense_vectors), 0.5f, 1));
        int worst = 0;
        size_t moved = 0;
        for (size_t i = 0; i < image.values.size(); ++i) {
            worst = std::max(worst, std::abs(from_coarse.values[i] - from_dense.values[i]));
            moved += from_coarse.values[i] != image.values[i];
        }
        EXPECT_LE(worst, 1);
        EXPECT_GT(moved, image.values.size() / 4);
    }
}

TEST(DeformImage, DoesNothingWithoutItsInputs) {
    const Image image = random_image(32, 16, 5);
    DeformImage step;
    {
        Pair pair(image, image, Field(8, 4));
        EXPECT_EQ(step.process(nullptr, pair.frame), 0u);
        EXPECT_FALSE(pair.frame->deformed_current);
    }
    {
        Pair pair(image, image, Field(8, 4));
        pair.frame->filtered_vecs.reset();
        EXPECT_EQ(step.process(pair.previous, pair.frame), 0u);
        EXPECT_FALSE(pair.frame->deformed_previous);
    }
    {
        // A pair across a change of image size has nothing to compare.
        Pair pair(random_image(40, 16, 6), image, Field(8, 4));
        EXPECT_EQ(step.process(pair.previous, pair.frame), 0u);
        EXPECT_FALSE(pair.frame->deformed_previous);
    }
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

#include "PostTestSupport.h"
#include "cuda_proc/ShakeTheWindow.h"
#include "synthetic/ParticleImageGenerator.h"
#include "synthetic/UniformShift.h"

using namespace post_test;

namespace {

// Frames k and k + 1 of a particle sequence moved by (dx, dy) per frame.
std::pair<Image, Image> particle_pair(uint32_t w, uint32_t h, double dx, double dy, uint64_t seed = 3) {
    synthetic::ParticleParameters parameters;
    parameters.seed = seed;
    synthetic::ParticleImageGenerator generator(std::make_shared<synthetic::UniformShift>(synthetic::Vec2{dx, dy}), parameters, w, h);
    Image first(w, h);
    Image second(w, h);
    first.values = generator.render(0);
    second.values = generator.render(1);
    return {first, second};
}

struct Windows {
    std::shared_ptr<ShakeTheWindowSettings> settings = std::make_shared<ShakeTheWindowSettings>();
    ShakeTheWindow step{settings};

    // The frame as deformation leaves it: both deformed images and the predictor.
    std::shared_ptr<OpticalFlowImage> frame(const Image& previous, const Image& current, const Field& predictor) {
        auto f = make_frame();
        f->deformed_previous = upload(previous);
        f->deformed_current = upload(current);
        f->filtered_vecs = upload(predictor);
        return f;
    }

    Field run(int32_t index, const Image& previous, const Image& current, const Field& predictor) {
        settings->window_index = index;
        auto f = frame(previous, current, predictor);
        step.process(nullptr, f);
        return f->processed_vecs ? download_field(f->processed_vecs) : Field();
    }
};

constexpr int32_t all_windows[] = {0, 1, 2, 3, 4};

// The bilinear value of a field with vectors `spacing` pixels apart at pixel (px, py), the
// field clamped at its edges.
Vec interpolate(const Field& field, float spacing, float px, float py) {
    const float gx = std::clamp((px - 0.5f * (spacing - 1)) / spacing, 0.0f, float(field.width - 1));
    const float gy = std::clamp((py - 0.5f * (spacing - 1)) / spacing, 0.0f, float(field.height - 1));
    const uint32_t x0 = uint32_t(gx), y0 = uint32_t(gy);
    const uint32_t x1 = std::min(x0 + 1, field.width - 1), y1 = std::min(y0 + 1, field.height - 1);
    const float fx = gx - x0, fy = gy - y0;
    Vec r{};
    for (int c = 0; c < 2; ++c) {
        r[c] = (1 - fy) * ((1 - fx) * field.at(x0, y0)[c] + fx * field.at(x1, y0)[c]) +
               fy * ((1 - fx) * field.at(x0, y1)[c] + fx * field.at(x1, y1)[c]);
    }
    return r;
}

// The residual of every window computed directly from the definition, in double: the
// zero-mean correlation C(k) = sum (a(p - k) - mean a)(b(p) - mean b) + (a(p) - mean a)(b(p + k)
// - mean b) over the window's pixels in the image (pairs with a sample beyond the image left
// out), the climb from shift 0 over 3 x 3 stencils (four rounds at most, centres within +-2,
// the centre winning ties) and the Gaussian or parabolic fit through the peak on each axis.
// `clear` is false for a window where float sums could tip a decision: a near tie in the
// climb, a peak or a neighbour near zero, or a nearly flat profile.
struct DirectWindows {
    Field residual;
    Grid<uint8_t> clear;
};

DirectWindows correlate_directly(const Image& a, const Image& b, uint32_t size) {
    const int window = int(size);
    const int step = window / 2;
    const int w = int(a.width);
    const int h = int(a.height);
    const auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h; };
    DirectWindows out{Field(a.width / step, a.height / step), Grid<uint8_t>(a.width / step, a.height / step, 1)};
    for (uint32_t j = 0; j < out.residual.height; ++j) {
        for (uint32_t i = 0; i < out.residual.width; ++i) {
            const int x0 = int(i) * step + step / 2 - window / 2;
            const int y0 = int(j) * step + step / 2 - window / 2;
            double sum_a = 0.0, sum_b = 0.0;
            int n = 0;
            for (int y = y0; y < y0 + window; ++y) {
                for (int x = x0; x < x0 + window; ++x) {
                    if (!inside(x, y)) continue;
                    sum_a += a.at(x, y);
                    sum_b += b.at(x, y);
                    ++n;
                }
            }
            const double mean_a = sum_a / n;
            const double mean_b = sum_b / n;
            double plane[7][7];
            bool evaluated[7][7] = {};
            const auto evaluate = [&](int kx, int ky) {
                if (evaluated[ky + 3][kx + 3]) return;
                double c = 0.0;
                for (int y = y0; y < y0 + window; ++y) {
                    for (int x = x0; x < x0 + window; ++x) {
                        if (!inside(x, y)) continue;
                        if (inside(x - kx, y - ky)) c += (a.at(x - kx, y - ky) - mean_a) * (b.at(x, y) - mean_b);
                        if (inside(x + kx, y + ky)) c += (a.at(x, y) - mean_a) * (b.at(x + kx, y + ky) - mean_b);
                    }
                }
                plane[ky + 3][kx + 3] = c;
                evaluated[ky + 3][kx + 3] = true;
            };
            double scale = 0.0;  // the largest magnitude met, for the margins
            bool clear = true;
            const auto near = [&](double u, double v) { return std::abs(u - v) < 1e-4 * scale; };
            const auto stencil_peak = [&](int cx, int cy, int& px, int& py) {
                px = cx;
                py = cy;
                double best = plane[cy + 3][cx + 3];
                for (int sy = -1; sy <= 1; ++sy) {
                    for (int sx = -1; sx <= 1; ++sx) {
                        if (!evaluated[cy + sy + 3][cx + sx + 3] || (sx == 0 && sy == 0)) continue;
                        const double c = plane[cy + sy + 3][cx + sx + 3];
                        scale = std::max({scale, std::abs(c), std::abs(best)});
                        if (near(c, best)) clear = false;
                        if (c > best) {
                            best = c;
                            px = cx + sx;
                            py = cy + sy;
                        }
                    }
                }
                return best;
            };
            int cx = 0, cy = 0;
            for (int round = 0; round < 4; ++round) {
                for (int k = 0; k < 9; ++k) evaluate(cx + k % 3 - 1, cy + k / 3 - 1);
                int px, py;
                stencil_peak(cx, cy, px, py);
                const int nx = std::clamp(px, -2, 2);
                const int ny = std::clamp(py, -2, 2);
                if (nx == cx && ny == cy) break;
                cx = nx;
                cy = ny;
            }
            int px, py;
            const double peak = stencil_peak(cx, cy, px, py);
            if (near(peak, 0.0)) clear = false;
            const auto offset = [&](int dx, int dy) {
                const int lx = px - dx, ly = py - dy, rx = px + dx, ry = py + dy;
                if (std::max({std::abs(lx), std::abs(ly), std::abs(rx), std::abs(ry)}) > 3) return 0.0;
                if (!evaluated[ly + 3][lx + 3] || !evaluated[ry + 3][rx + 3]) return 0.0;
                double l = plane[ly + 3][lx + 3], c = peak, r = plane[ry + 3][rx + 3];
                if (near(l, 0.0) || near(r, 0.0)) clear = false;
                if (l > 0.0 && r > 0.0) {
                    l = std::log(l);
                    c = std::log(c);
                    r = std::log(r);
                    if (std::abs(2 * l - 4 * c + 2 * r) < 1e-2) clear = false;
                } else if (std::abs(2 * l - 4 * c + 2 * r) < 1e-2 * scale) {
                    clear = false;
                }
                const double denominator = 2 * l - 4 * c + 2 * r;
                return denominator < 0.0 ? std::clamp((l - r) / denominator, -0.5, 0.5) : 0.0;
            };
            if (peak > 0.0) out.residual.at(i, j) = Vec{float(px + offset(1, 0)), float(py + offset(0, 1))};
            out.clear.at(i, j) = clear;
        }
    }
    return out;
}

}  // namespace

TEST(ShakeTheWindow, IdenticalImagesGiveBackThePredictor) {
    const auto [image, unused] = particle_pair(128, 96, 0.0, 0.0);
    const Field uniform(32, 24, Vec{1.25f, -0.75f});
    const Field linear = make_field(32, 24, [](uint32_t x, uint32_t y) { return Vec{to_half(0.05f * x - 0.4f), to_half(0.5f - 0.03f * y)}; });
    for (int32_t index : all_windows) {
        SCOPED_TRACE(ShakeTheWindow::window_size_of(index));
        Windows windows;
        for (const Vec& v : windows.run(index, image, image, uniform).values) {
            EXPECT_FLOAT_EQ(v[0], 1.25f);
            EXPECT_FLOAT_EQ(v[1], -0.75f);
        }
        const float step = ShakeTheWindow::window_size_of(index) / 2.0f;
        const Field out = windows.run(index, image, image, linear);
        for (uint32_t j = 0; j < out.height; ++j) {
            for (uint32_t i = 0; i < out.width; ++i) {
                const Vec expected = interpolate(linear, 4.0f, i * step + (step - 1) / 2, j * step + (step - 1) / 2);
                EXPECT_NEAR(out.at(i, j)[0], expected[0], 2e-3) << i << "," << j;
                EXPECT_NEAR(out.at(i, j)[1], expected[1], 2e-3) << i << "," << j;
            }
        }
    }
}

// (0.3, -0.6) is found from the first stencil and one step; (1.7, -2.2) needs the search to
// climb twice, through the rounds that follow the first. Without a predictor a 16 px window
// loses a seventh of its particles at that shift, which biases it towards zero.
TEST(ShakeTheWindow, RecoversAShiftWithAZeroPredictor) {
    struct Case {
        double dx, dy;
        double tolerance, tolerance_16px;
    };
    for (const auto [dx, dy, tolerance, tolerance_16px] : {Case{0.3, -0.6, 0.1, 0.1}, Case{1.7, -2.2, 0.1, 0.2}}) {
        const auto [first, second] = particle_pair(128, 96, dx, dy);
        for (int32_t index : all_windows) {
            const uint32_t size = ShakeTheWindow::window_size_of(index);
            SCOPED_TRACE(testing::Message() << size << " px, " << dx << ", " << dy);
            Windows windows;
            const Field out = windows.run(index, first, second, Field(32, 24, Vec{0.0f, 0.0f}));
            const uint32_t step = size / 2;
            double worst = 0.0;
            for (uint32_t j = 0; j < out.height; ++j) {
                for (uint32_t i = 0; i < out.width; ++i) {
                    // Windows wholly inside the image.
                    const int x0 = int(i * step + step / 2) - int(size / 2);
                    const int y0 = int(j * step + step / 2) - int(size / 2);
                    if (x0 < 0 || y0 < 0 || x0 + size > 128 || y0 + size > 96) continue;
                    worst = std::max({worst, std::abs(out.at(i, j)[0] - dx), std::abs(out.at(i, j)[1] - dy)});
                }
            }
            EXPECT_LT(worst, size == 16 ? tolerance_16px : tolerance);
        }
    }
}

// The residual adds to the predictor: a predictor of (2, 1) on images 0.3, -0.6 apart gives
// (2.3, 0.4).
TEST(ShakeTheWindow, AddsTheResidualToThePredictor) {
    const auto [first, second] = particle_pair(128, 96, 0.3, -0.6);
    Windows windows;
    const Field out = windows.run(2, first, second, Field(32, 24, Vec{2.0f, 1.0f}));
    const Vec centre = out.at(out.width / 2, out.height / 2);
    EXPECT_NEAR(centre[0], 2.3, 0.1);
    EXPECT_NEAR(centre[1], 0.4, 0.1);
}

TEST(ShakeTheWindow, OutputGridDropsPartialSteps) {
    struct Case {
        uint32_t image_w, image_h;
        int32_t index;
        uint32_t out_w, out_h;
    };
    const Case cases[] = {
        {1280, 1024, 2, 80, 64}, {1280, 1024, 3, 53, 42}, {200, 150, 0, 25, 18}, {200, 150, 1, 16, 12},
        {200, 150, 2, 12, 9},    {200, 150, 3, 8, 6},     {200, 150, 4, 6, 4},   {101, 77, 4, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image_w << "x" << c.image_h << " window " << ShakeTheWindow::window_size_of(c.index));
        Windows windows;
        const Field out = windows.run(c.index, Image(c.image_w, c.image_h, 50), Image(c.image_w, c.image_h, 50), Field(c.image_w / 4, c.image_h / 4, Vec{0.5f, 0.25f}));
        EXPECT_EQ(out.width, c.out_w);
        EXPECT_EQ(out.height, c.out_h);
        for (const Vec& v : out.values) EXPECT_FALSE(is_nan(v));
    }
}

// Image sizes that are no multiple of the step: the last windows reach past the image and
// still give finite vectors near the shift.
TEST(ShakeTheWindow, SizesNotDivisibleByTheStepStayInBounds) {
    const auto [first, second] = particle_pair(101, 77, 0.3, -0.6);
    for (int32_t index : all_windows) {
        SCOPED_TRACE(ShakeTheWindow::window_size_of(index));
        Windows windows;
        const Field out = windows.run(index, first, second, Field(26, 20, Vec{0.0f, 0.0f}));
        ASSERT_GT(out.values.size(), 0u);
        for (const Vec& v : out.values) {
            EXPECT_NEAR(v[0], 0.3, 0.6);
            EXPECT_NEAR(v[1], -0.6, 0.6);
        }
    }
}

TEST(ShakeTheWindow, WindowSizesOutsideTheTableAreRefused) {
    Windows windows;
    const Image image(64, 64, 10);
    for (int32_t index : {-1, 5, 100}) {
        windows.settings->window_index = index;
        auto f = windows.frame(image, image, Field(16, 16));
        try {
            windows.step.process(nullptr, f);
            ADD_FAILURE() << "index " << index << " accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "window_size not implemented: 0");
        }
        EXPECT_FALSE(f->processed_vecs);
    }
    const auto view_image = upload(image);
    const CudaImageRef view(*view_image);
    const auto predictor_image = upload(Field(16, 16));
    const CudaImageRef predictor(*predictor_image);
    EXPECT_THROW(
        {
            try {
                windows.step.run_window(20, 4, view, view, predictor);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "window_size not implemented: 20");
                throw;
            }
        },
        std::runtime_error);
}

// An image smaller than one step holds no window: no launch, no field.
TEST(ShakeTheWindow, ImageSmallerThanAStepGivesNoField) {
    Windows windows;
    windows.settings->window_index = 4;  // 64 px windows, 32 px steps
    auto f = windows.frame(Image(31, 100, 10), Image(31, 100, 10), Field(8, 25));
    EXPECT_EQ(windows.step.process(nullptr, f), 0u);
    EXPECT_FALSE(f->processed_vecs);
    windows.settings->window_index = 0;
    auto g = windows.frame(Image(7, 7, 10), Image(7, 7, 10), Field(2, 2));
    EXPECT_EQ(windows.step.process(nullptr, g), 0u);
    EXPECT_FALSE(g->processed_vecs);
}

TEST(ShakeTheWindow, DoesNothingWithoutDeformedImages) {
    Windows windows;
    auto f = windows.frame(Image(64, 64, 1), Image(64, 64, 1), Field(16, 16));
    f->deformed_current.reset();
    EXPECT_EQ(windows.step.process(nullptr, f), 0u);
    EXPECT_FALSE(f->processed_vecs);
}

// Missing predictor vectors: neighbours stand in where there are valid ones, zero where there
// are none; the output is never NaN.
TEST(ShakeTheWindow, MissingPredictorsGiveFiniteVectors) {
    const auto [first, second] = particle_pair(128, 96, 0.3, -0.6);
    Field holes(32, 24, Vec{0.0f, 0.0f});
    for (uint32_t y = 8; y < 10; ++y)
        for (uint32_t x = 10; x < 12; ++x) holes.at(x, y) = {NAN, NAN};
    Windows windows;
    const Field complete = windows.run(2, first, second, Field(32, 24, Vec{0.0f, 0.0f}));
    const Field with_holes = windows.run(2, first, second, holes);
    ASSERT_EQ(with_holes.values.size(), complete.values.size());
    for (size_t i = 0; i < complete.values.size(); ++i) {
        EXPECT_FLOAT_EQ(with_holes.values[i][0], complete.values[i][0]);
        EXPECT_FLOAT_EQ(with_holes.values[i][1], complete.values[i][1]);
    }
    for (const Vec& v : windows.run(2, first, second, Field(32, 24, Vec{NAN, NAN})).values) {
        EXPECT_NEAR(v[0], 0.3, 0.1);
        EXPECT_NEAR(v[1], -0.6, 0.1);
    }
}

// The predictor spacing is the rounded ratio of image width to predictor width.
TEST(ShakeTheWindow, PredictorSpacingFollowsTheWidthRatio) {
    const auto [image, unused] = particle_pair(128, 96, 0.0, 0.0);
    const Field linear = make_field(32, 24, [](uint32_t x, uint32_t) { return Vec{to_half(0.1f * x), 0.0f}; });
    Windows windows;
    const Field by_process = windows.run(2, image, image, linear);
    const auto view_image = upload(image);
    const CudaImageRef view(*view_image);
    const auto predictor_image = upload(linear);
    const CudaImageRef predictor(*predictor_image);
    EXPECT_EQ(download_field(windows.step.run_window(32, 4, view, view, predictor)).values, by_process.values);
    EXPECT_NE(download_field(windows.step.run_window(32, 2, view, view, predictor)).values, by_process.values);
}

// Against the definition computed directly: particle images whose climb ends at the edge of the
// search range, noise, related and unrelated, whose correlation climbs every way or runs out of
// rounds, and flat images without any positive correlation; every size of window, with
// windows across the image's edges.
TEST(ShakeTheWindow, MatchesTheDefinitionComputedDirectly) {
    std::mt19937 random(11);
    const auto noise = [&](uint32_t w, uint32_t h) {
        Image image(w, h);
        for (uint8_t& v : image.values) v = uint8_t(random() % 256);
        return image;
    };
    std::vector<std::pair<Image, Image>> pairs;
    pairs.push_back(particle_pair(101, 77, 2.6, -2.7));
    pairs.push_back(particle_pair(128, 96, -1.4, 0.8, 5));
    const Image first = noise(120, 88);
    Image moved = noise(120, 88);
    for (uint32_t y = 0; y < moved.height; ++y)
        for (uint32_t x = 0; x < moved.width; ++x)
            if (x >= 2 && y + 1 < moved.height) moved.at(x, y) = uint8_t((3 * first.at(x - 2, y + 1) + moved.at(x, y)) / 4);
    pairs.emplace_back(first, moved);
    pairs.emplace_back(noise(120, 88), noise(120, 88));
    pairs.emplace_back(Image(72, 56, 200), Image(72, 56, 90));
    for (size_t p = 0; p < pairs.size(); ++p) {
        const auto& [previous, current] = pairs[p];
        for (int32_t index : all_windows) {
            const uint32_t size = ShakeTheWindow::window_size_of(index);
            SCOPED_TRACE(testing::Message() << "pair " << p << ", " << size << " px");
            Windows windows;
            const Field out = windows.run(index, previous, current, Field(previous.width / 4, previous.height / 4, Vec{0.0f, 0.0f}));
            const DirectWindows expected = correlate_directly(previous, current, size);
            ASSERT_EQ(out.width, expected.residual.width);
            ASSERT_EQ(out.height, expected.residual.height);
            size_t compared = 0;
            for (uint32_t j = 0; j < out.height; ++j) {
                for (uint32_t i = 0; i < out.width; ++i) {
                    if (!expected.clear.at(i, j)) continue;
                    ++compared;
                    EXPECT_NEAR(out.at(i, j)[0], expected.residual.at(i, j)[0], 2e-3) << i << "," << j;
                    EXPECT_NEAR(out.at(i, j)[1], expected.residual.at(i, j)[1], 2e-3) << i << "," << j;
                }
            }
            EXPECT_GE(compared, out.values.size() * 9 / 10);
        }
    }
}

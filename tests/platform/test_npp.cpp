// NPP on the host platform: Gaussian blur, saturated subtraction and perspective warp
// against hand-computed references.

#include <cuda_runtime.h>
#include <gtest/gtest.h>
#include <npp.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "DeviceBuffer.h"
#include "TestContext.h"
#include "host_platform/Control.h"

namespace {

using Image = std::vector<Npp8u>;

// Checks NPP's Gaussian border blur, scaled subtraction and perspective warp on 8-bit
// single-channel images against values worked out in the tests. The fixture holds the NPP stream
// context; a typical test uploads an image through DeviceBuffer, runs one NPP call on the
// context's stream and compares the downloaded pixels. Images are stored row by row without
// padding, so a row's byte step equals its width and pixel (x, y) sits at y * w + x.
class Npp : public ::testing::Test {
protected:
    void SetUp() override {
        make_test_context_current();
        // The stream is replaced after this call because the call fills the whole context, hStream
        // included.
        ASSERT_EQ(nppGetStreamContext(&ctx), NPP_SUCCESS);
        ctx.hStream = cudaStreamPerThread;
    }
    // Deferred execution is a process-wide switch, so it is reset here, where a test that returned
    // early from a failed ASSERT still passes.
    void TearDown() override { host_platform::set_deferred_execution(false); }

    // Blurs the whole image with offset (0, 0). The status is checked with EXPECT because ASSERT
    // needs a function returning void, and the stream is synchronised before the result is read
    // back.
    Image blur(const Image& in, int w, int h, NppiMaskSize mask) {
        DeviceBuffer<Npp8u> src(in), dst(in.size());
        EXPECT_EQ(nppiFilterGaussBorder_8u_C1R_Ctx(src.get(), w, {w, h}, {0, 0}, dst.get(), w, {w, h}, mask,
                                                   NPP_BORDER_REPLICATE, ctx),
                  NPP_SUCCESS);
        cudaStreamSynchronize(ctx.hStream);
        return dst.download();
    }

    // Tests may point hStream at another stream: gtest builds a new fixture for each test, so the
    // change does not carry over.
    NppStreamContext ctx{};
};

const NppiMaskSize kMasks[] = {NPP_MASK_SIZE_3_X_3,   NPP_MASK_SIZE_5_X_5,   NPP_MASK_SIZE_7_X_7,
                               NPP_MASK_SIZE_9_X_9,   NPP_MASK_SIZE_11_X_11, NPP_MASK_SIZE_13_X_13,
                               NPP_MASK_SIZE_15_X_15};

TEST_F(Npp, UniformImageStaysUniformAndItsHighPassIsZero) {
    const int w = 40, h = 30;
    for (NppiMaskSize mask : kMasks) {
        for (Npp8u value : {Npp8u(0), Npp8u(1), Npp8u(77), Npp8u(255)}) {
            const Image in(size_t(w) * h, value);
            const Image out = blur(in, w, h, mask);
            ASSERT_EQ(out, in) << "mask " << mask << " value " << int(value);
            DeviceBuffer<Npp8u> blurred(out), original(in);
            // Computes original minus blurred in place. Negative differences would saturate to 0
            // and go unseen, so the equality check above has to come first.
            ASSERT_EQ(nppiSub_8u_C1RSfs_Ctx(blurred.get(), w, original.get(), w, blurred.get(), w, {w, h}, 0, ctx),
                      NPP_SUCCESS);
            EXPECT_EQ(blurred.download(), Image(in.size(), 0));
        }
    }
}

// A vertical line is constant along y, so the output row is 255 times the 1-D mask:
// a normalised sampled Gaussian of the documented sigma and the mask's radius.
TEST_F(Npp, LineResponseIsTheSampledGaussianOfTheMask) {
    // Sigma follows 0.4 + 0.6 * radius in each row: radius 4 gives 2.8 and radius 7 gives 4.6.
    const struct {
        NppiMaskSize mask;
        int radius;
        double sigma;
    } masks[] = {{NPP_MASK_SIZE_3_X_3, 1, 1.0}, {NPP_MASK_SIZE_5_X_5, 2, 1.6}, {NPP_MASK_SIZE_9_X_9, 4, 2.8},
                 {NPP_MASK_SIZE_13_X_13, 6, 4.0}, {NPP_MASK_SIZE_15_X_15, 7, 4.6}};
    // The line has 20 columns on either side, more than the largest radius of 7, so replicated
    // columns cannot touch the response. The image may be lower than the mask because replicated
    // rows equal the real ones.
    const int w = 41, h = 9, cx = 20;
    Image in(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y) in[size_t(y) * w + cx] = 255;
    for (const auto& m : masks) {
        double sum = 0.0;
        // Sum of the unnormalised weights. For radius 1 and sigma 1 it is 1 + 2 * 0.6065 = 2.213,
        // so the line becomes about 115.2 with 69.9 beside it.
        for (int i = -m.radius; i <= m.radius; ++i) sum += std::exp(-i * i / (2 * m.sigma * m.sigma));
        const Image out = blur(in, w, h, m.mask);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int d = x - cx;
                const double expected =
                    std::abs(d) <= m.radius ? 255.0 * std::exp(-d * d / (2 * m.sigma * m.sigma)) / sum : 0.0;
                // Rounding to a whole pixel value costs up to 0.5; the rest absorbs floating-point
                // error.
                ASSERT_NEAR(out[size_t(y) * w + x], expected, 0.5 + 1e-3) << "radius " << m.radius << " x " << x;
            }
        }
        // The outermost weight is far from rounding to zero: at radius 7 the expected value is
        // about 7.7. Together with the next check this pins the exact width of the mask.
        EXPECT_GT(out[cx + m.radius], 0) << "the mask reaches radius " << m.radius;
        EXPECT_EQ(out[cx + m.radius + 1], 0) << "and no further";
    }
}

// Mirrored pixels see complementary shares of the bright side, so they add up to 200. With the 3x3
// mask the pair at the edge is about 54.8 and 145.2, stored as 55 and 145. Each may round by 0.5,
// hence the tolerance of 1.
TEST_F(Npp, BlurOfAStepIsSymmetricAboutTheEdge) {
    const int w = 64, h = 12, edge = 32;
    Image in(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) in[size_t(y) * w + x] = x < edge ? 0 : 200;
    for (NppiMaskSize mask : kMasks) {
        const Image out = blur(in, w, h, mask);
        for (int y = 0; y < h; ++y) {
            const Npp8u* row = out.data() + size_t(y) * w;
            // Ten offsets go past the largest radius of 7, so the flat parts on both sides are
            // compared too.
            for (int d = 0; d < 10; ++d) {
                ASSERT_NEAR(row[edge - 1 - d] + row[edge + d], 200, 1) << "mask " << mask << " offset " << d;
                ASSERT_LE(row[edge - 1 - d], row[edge + d]);
            }
            // Replicated borders keep the flat regions exact.
            EXPECT_EQ(row[0], 0);
            EXPECT_EQ(row[w - 1], 200);
        }
    }
}

TEST_F(Npp, BlurReadsTheSourceAtItsOffsetAndReplicatesTheImageBorder) {
    // A 6x6 image, ROI 3x3 at (3, 3): the bottom-right corner sees replicated edge pixels.
    const int w = 6, h = 6;
    Image in(size_t(w) * h);
    // The largest value is 35 * 7 = 245, so no pixel wraps and all 36 differ, which makes a wrong
    // offset visible.
    for (int i = 0; i < w * h; ++i) in[i] = Npp8u(i * 7);
    DeviceBuffer<Npp8u> src(in), dst(9);
    // The source pointer is the start of the image and the offset selects the region. Output (0,
    // 0) must use source columns and rows 2 to 4: neighbours outside the region but inside the
    // image are read, not replicated.
    ASSERT_EQ(nppiFilterGaussBorder_8u_C1R_Ctx(src.get(), w, {w, h}, {3, 3}, dst.get(), 3, {3, 3},
                                               NPP_MASK_SIZE_3_X_3, NPP_BORDER_REPLICATE, ctx),
              NPP_SUCCESS);
    const Image out = dst.download();
    // With sigma 1 a neighbour at distance 1 weighs exp(-1/2). The 2-D weight is the product of
    // the x and y weights, so the nine of them sum to norm squared.
    const double g1 = std::exp(-0.5), norm = 1 + 2 * g1;
    // Clamping the coordinates replicates the border: a read at (6, 6) returns pixel (5, 5), which
    // is 245.
    auto at = [&](int x, int y) { return double(in[size_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)]); };
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            double acc = 0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    acc += at(3 + x + i, 3 + y + j) * (i ? g1 : 1.0) * (j ? g1 : 1.0) / (norm * norm);
            EXPECT_NEAR(out[size_t(y) * 3 + x], acc, 0.5 + 1e-3) << x << "," << y;
        }
    }
}

// The result is (src2 - src1) / 2^scale, rounded and then clamped to 0..255. Note the operand
// order: the first source is the one subtracted.
TEST_F(Npp, SubtractionSaturatesAndScales) {
    struct Case {
        Npp8u src1, src2;
        int scale;
        Npp8u expected;
    };
    // A negative scale multiplies: 1 at scale -3 gives 8, and 255 at scale -1 gives 510, clamped
    // to 255. Among the halves, 1.5 goes up to 2 and 126.5 goes down to 126.
    const Case cases[] = {
        {10, 200, 0, 190}, {200, 10, 0, 0},   {0, 255, 0, 255},  {0, 255, 1, 128},  // 127.5: ties to even
        {0, 253, 1, 126},                                                         // 126.5: ties to even
        {0, 3, 1, 2},      {0, 5, 2, 1},      {0, 255, -1, 255}, {100, 101, -3, 8},
    };
    const int n = int(std::size(cases));
    Image a(n), b(n);
    for (int i = 0; i < n; ++i) {
        a[i] = cases[i].src1;
        b[i] = cases[i].src2;
    }
    DeviceBuffer<Npp8u> d_a(a), d_b(b), d_out(1);
    for (int i = 0; i < n; ++i) {
        // The scale applies to a whole call, so each case is its own 1x1 image, reached by moving
        // the pointers by i.
        ASSERT_EQ(nppiSub_8u_C1RSfs_Ctx(d_a.get() + i, 1, d_b.get() + i, 1, d_out.get(), 1, {1, 1}, cases[i].scale,
                                        ctx),
                  NPP_SUCCESS);
        EXPECT_EQ(d_out.download()[0], cases[i].expected) << int(cases[i].src2) << " - " << int(cases[i].src1)
                                                          << " scale " << cases[i].scale;
    }
}

class Warp : public Npp {
protected:
    // Warps the full source onto the full destination and waits for the stream, so the caller can
    // download at once. The matrix maps source to destination coordinates. The status is returned
    // for the caller to assert.
    NppStatus warp(const DeviceBuffer<Npp8u>& src, int w, int h, DeviceBuffer<Npp8u>& dst, int dw, int dh,
                   const double m[3][3], int interpolation) {
        NppStatus s = nppiWarpPerspective_8u_C1R_Ctx(src.get(), {w, h}, w, {0, 0, w, h}, dst.get(), dw,
                                                    {0, 0, dw, dh}, m, interpolation, ctx);
        cudaStreamSynchronize(ctx.hStream);
        return s;
    }
    // The fixed seed gives the same pixels on every run; the cast keeps the low byte of each
    // 32-bit draw.
    static Image random_image(int w, int h) {
        std::mt19937 rng(9);
        Image img(size_t(w) * h);
        for (auto& p : img) p = Npp8u(rng());
        return img;
    }
};

// Every destination pixel lands exactly on a source pixel, where all three interpolations must
// reduce to that pixel, so the comparison is exact.
TEST_F(Warp, IdentityReturnsTheInputForEveryInterpolation) {
    const int w = 37, h = 23;
    const Image in = random_image(w, h);
    const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int mode : {NPPI_INTER_NN, NPPI_INTER_LINEAR, NPPI_INTER_CUBIC}) {
        DeviceBuffer<Npp8u> src(in), dst(in.size());
        ASSERT_EQ(warp(src, w, h, dst, w, h, identity, mode), NPP_SUCCESS);
        EXPECT_EQ(dst.download(), in) << "mode " << mode;
    }
}

TEST_F(Warp, PixelsMappingOutsideTheSourceAreLeftUntouched) {
    const int w = 20, h = 10;
    const Image in = random_image(w, h);
    // Destination x reads source x - 1000, outside the 20 columns for the whole image, so the fill
    // value 42 must survive.
    const double far_away[3][3] = {{1, 0, 1000}, {0, 1, 0}, {0, 0, 1}};
    DeviceBuffer<Npp8u> src(in), dst(Image(in.size(), 42));
    ASSERT_EQ(warp(src, w, h, dst, w, h, far_away, NPPI_INTER_LINEAR), NPP_SUCCESS);
    EXPECT_EQ(dst.download(), Image(in.size(), 42));
}

TEST_F(Warp, IntegerShiftMovesPixelsAndKeepsTheUncoveredOnes) {
    const int w = 16, h = 12;
    const Image in = random_image(w, h);
    const double shift[3][3] = {{1, 0, 3}, {0, 1, 2}, {0, 0, 1}};  // source (x, y) lands at (x + 3, y + 2)
    for (int mode : {NPPI_INTER_NN, NPPI_INTER_LINEAR, NPPI_INTER_CUBIC}) {
        DeviceBuffer<Npp8u> src(in), dst(Image(in.size(), 7));
        ASSERT_EQ(warp(src, w, h, dst, w, h, shift, mode), NPP_SUCCESS);
        const Image out = dst.download();
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Destination (3, 2) takes source (0, 0), while (2, 2) would need column -1 and
                // keeps the fill value 7.
                const Npp8u expected = (x >= 3 && y >= 2) ? in[size_t(y - 2) * w + (x - 3)] : 7;
                ASSERT_EQ(out[size_t(y) * w + x], expected) << "mode " << mode << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(Warp, HalfPixelShiftInterpolatesLinearly) {
    const int w = 8, h = 1;
    Image in(w);
    for (int x = 0; x < w; ++x) in[x] = Npp8u(x * 20);
    const double shift[3][3] = {{1, 0, 0.5}, {0, 1, 0}, {0, 0, 1}};
    DeviceBuffer<Npp8u> src(in), dst(Image(w, 0));
    ASSERT_EQ(warp(src, w, h, dst, w, h, shift, NPPI_INTER_LINEAR), NPP_SUCCESS);
    const Image out = dst.download();
    // Pixel 0 maps to source -0.5, left of the first sample, so the loop starts at 1, where the
    // result is halfway between 0 and 20.
    for (int x = 1; x < w; ++x) EXPECT_EQ(out[x], (x - 1) * 20 + 10) << x;  // midway between x - 1 and x
}

// Each call below has one bad argument and is otherwise valid, so the status can be traced to that
// argument.
TEST_F(Npp, ErrorsAreNegativeStatusCodes) {
    DeviceBuffer<Npp8u> img(Image(64, 1));
    Image host(64, 1);
    const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The second row is twice the first, so the determinant is 1 * 4 - 2 * 2 = 0 and the matrix
    // has no inverse.
    const double singular[3][3] = {{1, 2, 0}, {2, 4, 0}, {0, 0, 1}};
    EXPECT_EQ(nppiFilterGaussBorder_8u_C1R_Ctx(img.get(), 8, {8, 8}, {0, 0}, img.get(), 8, {8, 8},
                                               NPP_MASK_SIZE_1_X_3, NPP_BORDER_REPLICATE, ctx),
              NPP_MASK_SIZE_ERROR);
    EXPECT_EQ(nppiFilterGaussBorder_8u_C1R_Ctx(nullptr, 8, {8, 8}, {0, 0}, img.get(), 8, {8, 8},
                                               NPP_MASK_SIZE_3_X_3, NPP_BORDER_REPLICATE, ctx),
              NPP_NULL_POINTER_ERROR);
    EXPECT_EQ(nppiFilterGaussBorder_8u_C1R_Ctx(host.data(), 8, {8, 8}, {0, 0}, img.get(), 8, {8, 8},
                                               NPP_MASK_SIZE_3_X_3, NPP_BORDER_REPLICATE, ctx),
              NPP_INVALID_DEVICE_POINTER_ERROR);
    EXPECT_EQ(nppiSub_8u_C1RSfs_Ctx(img.get(), 8, img.get(), 8, img.get(), 8, {8, 9}, 0, ctx),
              NPP_INVALID_DEVICE_POINTER_ERROR)
        << "nine rows of eight overrun the 64-byte image";
    // The value 3 is none of the NN, LINEAR and CUBIC constants.
    EXPECT_EQ(nppiWarpPerspective_8u_C1R_Ctx(img.get(), {8, 8}, 8, {0, 0, 8, 8}, img.get(), 8, {0, 0, 8, 8},
                                             identity, 3, ctx),
              NPP_INTERPOLATION_ERROR);
    EXPECT_EQ(nppiWarpPerspective_8u_C1R_Ctx(img.get(), {8, 8}, 8, {0, 0, 8, 8}, img.get(), 8, {0, 0, 8, 8},
                                             singular, NPPI_INTER_NN, ctx),
              NPP_COEFFICIENT_ERROR);
    EXPECT_LT(NPP_MASK_SIZE_ERROR, 0);
}

TEST_F(Npp, WorkRunsInStreamOrder) {
    // With work held back until a synchronisation, the result depends on the queue order and not
    // on how quickly each call happens to run.
    host_platform::set_deferred_execution(true);
    cudaStream_t stream;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    ctx.hStream = stream;
    const int w = 16, h = 4;
    DeviceBuffer<Npp8u> a(Image(size_t(w) * h, 0)), out(Image(size_t(w) * h, 0));
    // Both images start at 0 and a constant image blurs to itself, so 90 in the result needs the
    // memset first; a blur that ran earlier would leave 0.
    ASSERT_EQ(cudaMemsetAsync(a.get(), 90, a.bytes(), stream), cudaSuccess);
    ASSERT_EQ(nppiFilterGaussBorder_8u_C1R_Ctx(a.get(), w, {w, h}, {0, 0}, out.get(), w, {w, h},
                                               NPP_MASK_SIZE_5_X_5, NPP_BORDER_REPLICATE, ctx),
              NPP_SUCCESS);
    // Pinned memory lets the download stay queued behind the blur, so host may be read only after
    // the synchronisation below.
    PinnedBuffer<Npp8u> host(size_t(w) * h);
    ASSERT_EQ(cudaMemcpyAsync(host.get(), out.get(), out.bytes(), cudaMemcpyDeviceToHost, stream), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    EXPECT_EQ(host[w * h - 1], 90) << "the blur ran after the memset and before the download";
    cudaStreamDestroy(stream);
}

}  // namespace

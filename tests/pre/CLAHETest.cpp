/*
 * Compares the CUDA CLAHE step with a plain CPU version of the algorithm and checks the rules
 * behind its result. Most tests go through run, which puts pixels in a device frame, processes it
 * and downloads the image the step left there. The step keeps its per-tile tables in histogram,
 * which exists only after a first frame, so tables may be called only after run. Other tests cover
 * the clip count, reuse of that buffer between frames, grids too fine for the image and refused
 * formats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <cuda_runtime.h>

#include "PreTestImages.h"
#include "StreamsTest.h"
#include "../core/CaptureLog.h"
#include "cuda_proc/CLAHE.h"

using namespace pretest;

namespace {

// Textbook CLAHE: tiles of ceil size, samples past the image edge mirrored without repeating
// the edge, clipped histograms with the excess spread evenly (the remainder one count each
// to evenly spaced bins), cumulative tables scaled by (bins - 1) / tile area, and bilinear
// interpolation between the tables of the tiles whose centres surround a pixel.
template <typename T>
std::vector<T> reference_clahe(const std::vector<T>& in, int width, int height, int grid_x,
                               int grid_y, double clip_limit) {
    const int bins = sizeof(T) == 1 ? 256 : 65536;
    // Rounding up makes the tiles cover the whole image, and the last ones may overhang it: 97
    // pixels in 8 tiles gives 13 each, 104 in all, so 7 columns are mirrored.
    const int tile_w = (width + grid_x - 1) / grid_x;
    const int tile_h = (height + grid_y - 1) / grid_y;
    const long area = static_cast<long>(tile_w) * tile_h;
    auto mirror = [](int v, int n) {
        // With one pixel the period would be 0 and the modulo below would divide by zero.
        if (n == 1) {
            return 0;
        }
        const int period = 2 * (n - 1);
        v %= period;
        // For n = 97 the period is 192, so 97 maps to 95 and the edge pixel 96 is not repeated.
        return v < n ? v : period - v;
    };
    // 0 means no clipping. Otherwise the count is at least 1: a tile of 104 pixels with limit 2
    // and 256 bins gives 0.8, which truncates to 0 and is raised to 1.
    long clip = 0;
    if (clip_limit > 0) {
        clip = std::max(1L, static_cast<long>(area * clip_limit / bins));
    }
    std::vector<std::vector<double>> tables(grid_x * grid_y, std::vector<double>(bins));
    for (int ty = 0; ty < grid_y; ++ty) {
        for (int tx = 0; tx < grid_x; ++tx) {
            std::vector<long> hist(bins, 0);
            for (int y = 0; y < tile_h; ++y) {
                for (int x = 0; x < tile_w; ++x) {
                    const int sx = mirror(tx * tile_w + x, width);
                    const int sy = mirror(ty * tile_h + y, height);
                    ++hist[in[static_cast<size_t>(sy) * width + sx]];
                }
            }
            if (clip > 0) {
                long excess = 0;
                for (long& h : hist) {
                    if (h > clip) {
                        excess += h - clip;
                        h = clip;
                    }
                }
                // An excess of 15503 over 256 bins gives each bin 60 and leaves 143. The counts
                // are not clipped again afterwards, so a bin may end above the clip.
                const long batch = excess / bins;
                long residual = excess - batch * bins;
                for (long& h : hist) {
                    h += batch;
                }
                // The test for 0 avoids a division by zero. As step * residual is at most bins,
                // the loop hands out the whole remainder before it runs out of bins, and the
                // histogram still sums to the tile area.
                const long step = residual > 0 ? std::max(1L, bins / residual) : 1;
                for (long b = 0; b < bins && residual > 0; b += step, --residual) {
                    ++hist[b];
                }
            }
            long cdf = 0;
            auto& table = tables[ty * grid_x + tx];
            for (int b = 0; b < bins; ++b) {
                cdf += hist[b];
                // Kept as an unrounded double, so rounding happens once, after interpolation. The
                // last entry is exactly bins - 1.
                table[b] = cdf * static_cast<double>(bins - 1) / area;
            }
        }
    }
    std::vector<T> out(in.size());
    for (int y = 0; y < height; ++y) {
        // Measured in tiles from the centre of the first one: with 8-pixel tiles, y = 4 gives 0
        // and y = 12 gives 1.
        const double fy = static_cast<double>(y) / tile_h - 0.5;
        // floor, not a cast, because fy is negative above the first centre: y = 2 with 8-pixel
        // tiles gives -0.25, so y1 = -1 and wy = 0.75. A cast would give 0 and a negative weight.
        const int y1 = static_cast<int>(std::floor(fy));
        const double wy = fy - y1;
        // Beyond the outermost centres both indices clamp to the same tile. The two weights sum to
        // 1, so that tile's table applies unchanged.
        const int ty1 = std::max(y1, 0), ty2 = std::min(y1 + 1, grid_y - 1);
        for (int x = 0; x < width; ++x) {
            const double fx = static_cast<double>(x) / tile_w - 0.5;
            const int x1 = static_cast<int>(std::floor(fx));
            const double wx = fx - x1;
            const int tx1 = std::max(x1, 0), tx2 = std::min(x1 + 1, grid_x - 1);
            const T v = in[static_cast<size_t>(y) * width + x];
            const double value =
                (tables[ty1 * grid_x + tx1][v] * (1 - wx) + tables[ty1 * grid_x + tx2][v] * wx) * (1 - wy) +
                (tables[ty2 * grid_x + tx1][v] * (1 - wx) + tables[ty2 * grid_x + tx2][v] * wx) * wy;
            out[static_cast<size_t>(y) * width + x] =
                static_cast<T>(std::clamp(std::round(value), 0.0, static_cast<double>(bins - 1)));
        }
    }
    return out;
}

// Largest absolute difference between two images. The loop runs over a, so b must hold at least as
// many values.
template <typename T>
int worst_difference(const std::vector<T>& a, const std::vector<T>& b) {
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        worst = std::max(worst, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
    }
    return worst;
}

struct Size {
    uint32_t width, height;
};
struct Grid {
    uint32_t x, y;
};

// Fixture for the device tests. Its helpers build the settings, run one frame and read the tables
// back; the CLAHE instance is passed in, so a test can send several frames through the same one.
class CLAHETest : public StreamsTest {
protected:

    // Returned as a shared pointer so that a test can keep it and change the grid or the clip
    // between frames.
    static std::shared_ptr<CLAHESettings> make_settings(uint32_t gx, uint32_t gy, double clip) {
        auto settings = std::make_shared<CLAHESettings>();
        settings->tile_grid = {gx, gy};
        settings->clip_limit = clip;
        return settings;
    }

    template <typename T>
    std::vector<T> run(CLAHE& clahe, const std::vector<T>& pixels, uint32_t width, uint32_t height) {
        auto frame = device_frame(pixels, width, height, input);
        // From here on this local hides the fixture's input used in the line above. Holding the
        // old image also keeps its address from being reused, so the inequality below really means
        // a new image.
        auto input = frame->processed_image;
        // The reported amount counts pixels, not bytes, so it is the same for 8 and 16 bit.
        EXPECT_EQ(clahe.process(nullptr, frame), uint64_t{width} * height);
        EXPECT_NE(frame->processed_image, input);
        EXPECT_EQ(frame->processed_image->format, ImageFormat(width, height, pixel_format_of<T>()));
        return download<T>(CudaImageRef(*frame->processed_image));
    }

    // Runs each size with three grids and three clip limits, using a new step each time. top is
    // the largest pixel value, so top + 1 is the number of bins. Sizes must leave tiles of at
    // least 4 pixels for 16 x 12; otherwise the step reduces the grid and the histogram's format
    // no longer matches.
    template <typename T>
    void expect_reference(std::initializer_list<Size> sizes, uint32_t top) {
        for (Size size : sizes) {
            const auto pixels = textured<T>(size.width, size.height, size.width, top);
            for (Grid grid : {Grid{1, 1}, Grid{8, 8}, Grid{16, 12}}) {
                for (double clip : {0.0, 2.0, 40.0}) {
                    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " grid " << grid.x
                                                    << "x" << grid.y << " clip " << clip);
                    CLAHE clahe(make_settings(grid.x, grid.y, clip));
                    const auto out = run(clahe, pixels, size.width, size.height);
                    EXPECT_EQ(clahe.histogram->format, ImageFormat(top + 1, grid.x * grid.y, PixelFormat::U32));
                    const auto expected = reference_clahe(pixels, size.width, size.height, grid.x, grid.y, clip);
                    // One level of difference is allowed, because a value close to a half can
                    // round either way when the arithmetic differs slightly.
                    EXPECT_LE(worst_difference(out, expected), 1);
                }
            }
        }
    }

    // The histogram buffer's rows: the cumulative table of each tile.
    std::vector<uint32_t> tables(const CLAHE& clahe) { return download<uint32_t>(CudaImageRef(*clahe.histogram)); }

};

TEST_F(CLAHETest, EightBitMatchesReferenceOverSizesGridsAndClipLimits) {
    expect_reference<uint8_t>({Size{64, 64}, Size{1000, 1000}, Size{97, 61}}, 255);
}

TEST_F(CLAHETest, SixteenBitMatchesReference) {
    expect_reference<uint16_t>({Size{64, 64}, Size{97, 61}}, 65535);
}

// Each tile's table is cumulative: it never falls, ends at the tile's area (clipping moves
// counts, it does not lose them), and no bin holds more than the clip plus its share of the
// spread excess.
TEST_F(CLAHETest, TablesKeepCountsAndRespectTheClip) {
    const uint32_t width = 97, height = 61;
    // Tile size rounded up as in the reference: 13 x 8 = 104 pixels.
    const uint32_t area = ((width + 7) / 8) * ((height + 7) / 8);
    for (int bits : {8, 16}) {
        for (double clip_limit : {0.0, 2.0, 40.0}) {
            SCOPED_TRACE(testing::Message() << bits << " bit, clip " << clip_limit);
            CLAHE clahe(make_settings(8, 8, clip_limit));
            const uint32_t bins = bits == 8 ? 256 : 65536;
            if (bits == 8) {
                run(clahe, textured<uint8_t>(width, height, 3, 255), width, height);
            } else {
                run(clahe, textured<uint16_t>(width, height, 3, 65535), width, height);
            }
            const uint32_t clip = CLAHE::clip_count(clip_limit, area, bins);
            const auto all = tables(clahe);
            // Checked before indexing: 64 rows of bins entries, packed without padding, which the
            // pointer arithmetic below relies on.
            ASSERT_EQ(all.size(), size_t{bins} * 64);
            uint32_t largest_bin = 0;
            for (uint32_t t = 0; t < 64; ++t) {
                const uint32_t* table = all.data() + size_t{t} * bins;
                ASSERT_EQ(table[bins - 1], area) << "tile " << t;
                uint32_t before = 0;
                for (uint32_t b = 0; b < bins; ++b) {
                    // Must come before the subtraction, which would wrap around in unsigned
                    // arithmetic if the table fell.
                    ASSERT_GE(table[b], before) << "tile " << t << " bin " << b;
                    largest_bin = std::max(largest_bin, table[b] - before);
                    before = table[b];
                }
            }
            if (clip > 0) {
                // The spread adds at most area / bins to a bin, plus one count of the remainder.
                // With 104 pixels and a clip of 1 no bin may exceed 2.
                EXPECT_LE(largest_bin, clip + area / bins + 1);
            } else {
                EXPECT_GT(largest_bin, 0u);
            }
        }
    }
}

// With a single tile the mapping is one table for every pixel, so it is monotone.
TEST_F(CLAHETest, SingleTileMappingIsMonotone) {
    const uint32_t width = 80, height = 50;
    for (double clip : {0.0, 2.0}) {
        CLAHE clahe(make_settings(1, 1, clip));
        const auto pixels = textured<uint8_t>(width, height, 11, 255);
        const auto out = run(clahe, pixels, width, height);
        // The start values lie outside the output range, so highest stays -1 for input values that
        // do not occur.
        std::vector<int> lowest(256, 256), highest(256, -1);
        for (size_t i = 0; i < pixels.size(); ++i) {
            lowest[pixels[i]] = std::min<int>(lowest[pixels[i]], out[i]);
            highest[pixels[i]] = std::max<int>(highest[pixels[i]], out[i]);
        }
        int previous = -1;
        for (int v = 0; v < 256; ++v) {
            // Absent values are skipped; their start values 256 and -1 would fail the equality
            // below.
            if (highest[v] < 0) {
                continue;
            }
            EXPECT_EQ(lowest[v], highest[v]) << "one output per input value, value " << v;
            EXPECT_GE(lowest[v], previous) << "value " << v;
            previous = highest[v];
        }
    }
}

// A constant 1000 x 1000 image with the defaults: tiles of 125 x 125, clip 122, so each
// tile's only bin keeps 122 counts plus its share of the 15503 spread ones.
TEST_F(CLAHETest, DefaultClipOnOneMegapixelIs122) {
    EXPECT_EQ(CLAHE::clip_count(2.0, 125 * 125, 256), 122u);
    // Relies on the default settings being an 8 x 8 grid with clip limit 2; other defaults would
    // change the numbers below.
    CLAHE clahe(std::make_shared<CLAHESettings>());
    const uint8_t value = 100;
    run(clahe, std::vector<uint8_t>(1000 * 1000, value), 1000, 1000);
    const uint32_t excess = 125 * 125 - 122;
    const uint32_t batch = excess / 256, residual = excess % 256;
    const uint32_t step = 256 / residual;
    // Here batch is 60, residual 143 and step 1, so bins 0 to 142 get one more count. Value 100 is
    // among them: 122 + 60 + 1 = 183.
    const uint32_t expected = 122 + batch + (value % step == 0 && value / step < residual ? 1 : 0);
    const auto all = tables(clahe);
    for (uint32_t t = 0; t < 64; ++t) {
        // Neighbouring entries of the cumulative table differ by the bin's own count. This needs
        // value to be at least 1, or the second index would leave the tile's row.
        EXPECT_EQ(all[t * 256 + value] - all[t * 256 + value - 1], expected) << "tile " << t;
    }
}

TEST_F(CLAHETest, ClipCountRules) {
    EXPECT_EQ(CLAHE::clip_count(0.0, 15625, 256), 0u);
    EXPECT_EQ(CLAHE::clip_count(-1.0, 15625, 256), 0u);
    EXPECT_EQ(CLAHE::clip_count(2.0, 16, 256), 1u) << "a clip that truncates to 0 becomes 1";
    EXPECT_EQ(CLAHE::clip_count(40.0, 64, 65536), 1u);
    // Limits whose count does not fit 32 bits clip nothing; not a number clips nothing.
    const uint32_t most = std::numeric_limits<uint32_t>::max();
    // 1e12 * 15625 / 256 is about 6.1e13, far above 4294967295. Converting such a double straight
    // to uint32_t would be undefined behaviour.
    EXPECT_EQ(CLAHE::clip_count(std::numeric_limits<double>::infinity(), 15625, 256), most);
    EXPECT_EQ(CLAHE::clip_count(1e12, 15625, 256), most);
    EXPECT_EQ(CLAHE::clip_count(std::numeric_limits<double>::quiet_NaN(), 15625, 256), 0u);
}

// The histogram buffer is kept between frames, so counts left over from the first would show up in
// the second frame's tables and output.
TEST_F(CLAHETest, SecondFrameThroughSameInstanceEqualsFreshInstance) {
    const uint32_t width = 97, height = 61;
    auto settings = make_settings(8, 8, 2.0);
    CLAHE reused(settings);
    run(reused, textured<uint8_t>(width, height, 1, 255), width, height);
    const auto second = textured<uint8_t>(width, height, 2, 255);
    const auto out_reused = run(reused, second, width, height);
    CLAHE fresh(settings);
    EXPECT_EQ(out_reused, run(fresh, second, width, height));
}

TEST_F(CLAHETest, HistogramBufferFollowsGridAndFormatButNotClip) {
    auto settings = make_settings(8, 8, 2.0);
    CLAHE clahe(settings);
    EXPECT_FALSE(clahe.histogram);
    const auto pixels = textured<uint8_t>(64, 48, 4, 255);
    run(clahe, pixels, 64, 48);
    ASSERT_TRUE(clahe.histogram);
    EXPECT_EQ(clahe.histogram->format, ImageFormat(256, 64, PixelFormat::U32));
    // Used only to tell buffers apart; it must not be dereferenced once the step has replaced the
    // buffer.
    const CudaImageOwned* first = clahe.histogram.get();

    settings->clip_limit = 5.0;
    run(clahe, pixels, 64, 48);
    EXPECT_EQ(clahe.histogram.get(), first) << "a clip change keeps the buffer";

    settings->tile_grid = {4, 2};
    run(clahe, pixels, 64, 48);
    EXPECT_NE(clahe.histogram.get(), first) << "a grid change reallocates";
    EXPECT_EQ(clahe.histogram->format, ImageFormat(256, 8, PixelFormat::U32));
    const CudaImageOwned* second = clahe.histogram.get();

    // Grid and pixel type stay the same here, so only the image size can cause the new buffer.
    run(clahe, textured<uint8_t>(32, 48, 4, 255), 32, 48);
    EXPECT_NE(clahe.histogram.get(), second) << "a size change reallocates";
}

// The grid can change while frames run (the window writes it), so a grid the image cannot take
// is limited to one it can, with one log line per change, and the result is CLAHE on that grid.
TEST_F(CLAHETest, GridTheImageCannotTakeIsLimited) {
    struct Case {
        Grid asked;
        Size image;
        Grid used;
    };
    // The most tiles on a side is its pixels / 4: 48 / 4 = 12, and 97 x 61 allows 24 x 15. A side
    // of 0 becomes 1.
    for (const Case& c : {Case{{0, 8}, {64, 48}, {1, 8}}, Case{{1, 65536}, {64, 48}, {1, 12}},
                          Case{{100, 100}, {32, 40}, {8, 10}}, Case{{65536, 65536}, {97, 61}, {24, 15}}}) {
        SCOPED_TRACE(testing::Message() << "grid " << c.asked.x << "x" << c.asked.y);
        auto settings = make_settings(c.asked.x, c.asked.y, 2.0);
        CLAHE clahe(settings);
        const auto pixels = textured<uint8_t>(c.image.width, c.image.height, 5, 255);
        CaptureLog log;
        const auto out = run(clahe, pixels, c.image.width, c.image.height);
        // The second frame asks for the same grid, so it must not log again.
        run(clahe, pixels, c.image.width, c.image.height);
        const std::string logged = log.text();
        // The newline fixes the end of the number; without it "1 x 1" would also match "1 x 12".
        const std::string line = "using " + std::to_string(c.used.x) + " x " + std::to_string(c.used.y) + "\n";
        // Must stop the test here: for a missing line find and rfind both return npos, and the
        // next check would pass.
        ASSERT_NE(logged.find(line), std::string::npos) << logged;
        EXPECT_EQ(logged.find(line), logged.rfind(line)) << "one line, not one per frame: " << logged;
        EXPECT_EQ(clahe.histogram->format, ImageFormat(256, c.used.x * c.used.y, PixelFormat::U32));
        const auto expected =
            reference_clahe(pixels, c.image.width, c.image.height, c.used.x, c.used.y, 2.0);
        EXPECT_LE(worst_difference(out, expected), 1);
    }
}

TEST_F(CLAHETest, OtherPixelFormatsAreRefused) {
    CLAHE clahe(std::make_shared<CLAHESettings>());
    auto frame = device_frame(std::vector<uint8_t>(16 * 16, 9), 16, 16, input);
    // Replaces the 8-bit image the helper made. Its pixels are never filled, as the step has to
    // refuse it by format alone.
    frame->processed_image = std::make_shared<CudaImageOwned>(ImageFormat(16, 16, PixelFormat::F32), input);
    try {
        clahe.process(nullptr, frame);
        ADD_FAILURE() << "F32 accepted";
    } catch (const std::invalid_argument& e) {
        // The 4 in the message is the numeric value of PixelFormat::F32, so renumbering that enum
        // changes this text.
        EXPECT_STREQ(e.what(), "cannot CLAHE pixel format 4");
    }
}

} // namespace

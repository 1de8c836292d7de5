/*
 * Checks the host-side rules that decide which CLAHE tile grids and clip limits are usable. Two
 * table-driven suites expect either an empty string or a reason containing a given text; the third
 * expects a grid already reduced to what the image and the bin count allow. Each table row runs as
 * a test of its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "cuda_proc/CLAHELimits.h"

namespace {

// `part` empty: the values are usable; else the reason holds `part`.
void expect_problem(const std::string& problem, const std::string& part) {
    // The empty case needs its own branch: find("") succeeds in any string, so an unexpected
    // reason would otherwise pass.
    if (part.empty())
        EXPECT_EQ(problem, "");
    else
        EXPECT_NE(problem.find(part), std::string::npos) << problem;
}

struct SettingsCase {
    uint32_t across, down;
    double clip;
    // Must not be null, because it is converted to std::string when passed to expect_problem.
    const char* problem;  // part of the reason; empty when usable
};

class CLAHESettingsLimits : public testing::TestWithParam<SettingsCase> {};

TEST_P(CLAHESettingsLimits, RefusesWhatTheStepCannotTake) {
    const SettingsCase& c = GetParam();
    expect_problem(clahe_settings_problem(c.across, c.down, c.clip), c.problem);
}

// The rows sit on both sides of each limit: 4096 x 16 is exactly 65536 tiles and passes, 257 x 256
// is 65792 and fails. The product of two sides of 4294967295 wraps to 1 in 32 bits, so a 32-bit
// product alone would let that grid through. NaN compares false with everything, so a plain "less
// than 0" would miss it.
INSTANTIATE_TEST_SUITE_P(
    Table, CLAHESettingsLimits,
    testing::Values(SettingsCase{8, 8, 2.0, ""}, SettingsCase{1, 1, 0.0, ""}, SettingsCase{256, 256, 40.0, ""},
                    SettingsCase{4096, 16, 2.0, ""}, SettingsCase{0, 8, 2.0, "at least 1 tile a side, got 0 x 8"},
                    SettingsCase{8, 0, 2.0, "got 8 x 0"},
                    SettingsCase{1, 65536, 2.0, "grid 1 x 65536 has too many tiles; at most 4096 a side"},
                    SettingsCase{4097, 1, 2.0, "too many tiles"}, SettingsCase{257, 256, 2.0, "65536 in all"},
                    SettingsCase{4294967295u, 4294967295u, 2.0, "too many tiles"},
                    SettingsCase{8, 8, -0.5, "clip limit cannot be negative, got -0.5"},
                    SettingsCase{8, 8, std::numeric_limits<double>::quiet_NaN(), "cannot be negative"}));

struct ImageCase {
    uint32_t across, down, width, height;
    const char* problem;
};

class CLAHEGridOnImage : public testing::TestWithParam<ImageCase> {};

TEST_P(CLAHEGridOnImage, KeepsTilesOfAFewPixels) {
    const ImageCase& c = GetParam();
    expect_problem(clahe_grid_problem(c.across, c.down, c.width, c.height), c.problem);
}

// The most tiles on a side is its pixels / 4, rounded down: 70 / 4 gives 17, so 17 passes and 18
// does not. A single tile is accepted even on a 3 x 3 image, where the division gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, CLAHEGridOnImage,
    testing::Values(ImageCase{8, 8, 1000, 1000, ""}, ImageCase{250, 250, 1000, 1000, ""},
                    ImageCase{251, 8, 1000, 1000, "grid 251 x 8 leaves tiles under 4 pixels a side on the 1000 x "
                                                  "1000 pixel image; at most 250 x 250 tiles"},
                    ImageCase{8, 18, 640, 70, "at most 160 x 17"}, ImageCase{8, 17, 640, 70, ""}, ImageCase{1, 1, 3, 3, ""},
                    ImageCase{2, 1, 7, 7, "at most 1 x 1"}));

struct UsableCase {
    uint32_t across, down, width, height, bins;
    CLAHEGrid expected;
};

class CLAHEUsableGrid : public testing::TestWithParam<UsableCase> {};

TEST_P(CLAHEUsableGrid, LimitsTheGridToTheImage) {
    const UsableCase& c = GetParam();
    const CLAHEGrid grid = clahe_usable_grid(c.across, c.down, c.width, c.height, c.bins);
    EXPECT_EQ(grid.across, c.expected.across);
    EXPECT_EQ(grid.down, c.expected.down);
}

// Zero sides are raised to 1. The total is bounded too: 256 x 256 tiles of 256 bins and 16 x 16
// tiles of 65536 bins both come to 16777216 table entries.
INSTANTIATE_TEST_SUITE_P(Table, CLAHEUsableGrid,
                         testing::Values(UsableCase{8, 8, 1000, 1000, 256, {8, 8}},
                                         UsableCase{1, 65536, 1000, 1000, 256, {1, 250}},
                                         UsableCase{0, 0, 64, 64, 256, {1, 1}},
                                         UsableCase{4000, 4000, 8192, 8192, 256, {256, 256}},
                                         UsableCase{64, 64, 1024, 1024, 65536, {16, 16}},
                                         UsableCase{9, 9, 2, 2, 256, {1, 1}}));

}  // namespace

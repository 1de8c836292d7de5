/*
 * Checks that a cropped image is a view into its parent: bounds are enforced with exact messages,
 * pixels are shared, and the parent lives as long as the crop. A table drives the bounds cases
 * against one 640 x 480 image. Two further tests cover ownership and a crop taken from another
 * crop.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "CPUImageOwned.h"

namespace {

struct CropRow {
    const char* what;
    uint32_t x, y, width, height;
    const char* error;  // nullptr: the crop succeeds
};

// A crop may end exactly on the edge: 10 + 630 = 640 passes, 10 + 631 = 641 does not. For x = 641
// with width 0 the bounds message is expected, so the bounds test must come before the test for
// zero width.
const CropRow crops[] = {
    {"right edge exactly", 10, 0, 630, 480, nullptr},
    {"one past the right edge", 10, 0, 631, 480, "crop out of bounds, x + new_width > old_width"},
    {"bottom edge exactly", 0, 80, 640, 400, nullptr},
    {"one past the bottom edge", 0, 81, 640, 400, "crop out of bounds, y + new_height > old_height"},
    {"whole image", 0, 0, 640, 480, nullptr},
    {"single pixel at the corner", 639, 479, 1, 1, nullptr},
    {"zero width", 5, 5, 0, 10, "crop width is 0"},
    {"zero height", 5, 5, 10, 0, "crop height is 0"},
    {"zero width beyond the edge", 641, 0, 0, 10, "crop out of bounds, x + new_width > old_width"},
    // x + width wraps to 9 in 32 bits; the 64-bit sum is caught.
    {"x wrapping past the check", 0xFFFFFFF0u, 0, 25, 10, "crop out of bounds, x + new_width > old_width"},
    {"y wrapping past the check", 0, 0xFFFFFFFFu, 10, 2, "crop out of bounds, y + new_height > old_height"},
    {"width wrapping past the check", 1, 0, 0xFFFFFFFFu, 10, "crop out of bounds, x + new_width > old_width"},
};

}  // namespace

TEST(CPUImageCropped, BoundsTable) {
    auto parent = std::make_shared<MallocImageOwned>(ImageFormat(640, 480, PixelFormat::U8));
    for (const CropRow& row : crops) {
        SCOPED_TRACE(row.what);
        std::optional<std::string> error;
        try {
            CPUImageCropped crop(parent, row.x, row.y, row.width, row.height);
            // The crop keeps the parent's pitch of 640 whatever its own width, because its rows
            // still lie that far apart in the parent.
            EXPECT_EQ(crop.format, ImageFormat(row.width, row.height, PixelFormat::U8, 640, 255));
            // The row offset is computed in 64 bits. For the corner pixel it is 479 * 640 + 639 =
            // 307199, the parent's last byte.
            EXPECT_EQ(crop.data, parent->data + uint64_t{row.y} * 640 + row.x);
        } catch (const std::invalid_argument& e) {
            error = e.what();
        }
        if (row.error == nullptr) {
            EXPECT_FALSE(error.has_value()) << *error;
        } else {
            EXPECT_EQ(error.value_or("<no error>"), row.error);
        }
    }
}

TEST(CPUImageCropped, ViewsTheParentsPixelsAndKeepsItAlive) {
    auto parent = std::make_shared<MallocImageOwned>(ImageFormat(8, 4, PixelFormat::U16, 0, 4095));
    // The image has 4 rows of 16 bytes, 64 in all, so each byte can hold its own offset without
    // wrapping.
    for (uint32_t i = 0; i < parent->format.total_size(); ++i) {
        parent->data[i] = static_cast<uint8_t>(i);
    }
    std::weak_ptr<CPUImageOwned> watch = parent;
    auto crop = std::make_shared<CPUImageCropped>(parent, 3, 2, 4, 2);
    // Drops the test's own reference; from here on the crop alone keeps the pixels alive.
    parent.reset();
    ASSERT_FALSE(watch.expired());
    // Pixel (0, 0) of the crop is pixel (3, 2) of the parent: byte 2 * 16 + 3 * 2.
    EXPECT_EQ(crop->data[0], 38);
    // One pitch further is the next row of the crop: 38 + 16 = 54.
    EXPECT_EQ(crop->data[crop->format.pitch], 54);
    EXPECT_EQ(crop->format.pitch, 16u);
    EXPECT_EQ(crop->format.max_value, 4095u);
    EXPECT_EQ(crop->format.pixel_format, PixelFormat::U16);
    crop.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(CPUImageCropped, CropOfACropAddsTheOffsets) {
    auto parent = std::make_shared<MallocImageOwned>(ImageFormat(100, 100, PixelFormat::F32));
    auto first = std::make_shared<CPUImageCropped>(parent, 10, 20, 50, 50);
    CPUImageCropped second(first, 5, 5, 45, 45);
    // The origins add up to (15, 25). With 4 bytes per pixel and 400 per row that is byte 25 * 400
    // + 15 * 4 = 10060.
    EXPECT_EQ(second.data, parent->data + 25 * 400 + 15 * 4);
    // 5 + 46 = 51 exceeds the first crop's width of 50. The root image would have room for it, so
    // the limit must come from the direct parent.
    EXPECT_THROW(CPUImageCropped(first, 5, 5, 46, 45), std::invalid_argument);
}

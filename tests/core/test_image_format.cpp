/*
 * Checks the arithmetic and error texts of ImageFormat against literal values. One table drives
 * the listed pixel kinds through pixel size, packed pitch, channel count, NumPy type and default
 * range. The later tests cover explicit pitches, equality, a kind number the lookups do not know,
 * and sizes past 32 bits. Refusals go through a helper that turns the exception into a string, so
 * a wrong or absent message appears as an ordinary comparison failure.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ImageFormat.h"

namespace {

struct KindRow {
    PixelFormat kind;
    // Size of the whole pixel across its channels: F32x3 has 3 channels of 4 bytes, so 12.
    uint32_t bytes;
    uint32_t channels;  // 0: the kind has no channel count
    // Describes one channel, not the pixel: F16x3 is "=f2" and the 3 stands in channels.
    const char* typestr;  // nullptr: no NumPy type
    uint32_t max_value;
};

const KindRow kinds[] = {
    {PixelFormat::U8, 1, 1, "|u1", 255},     {PixelFormat::U16, 2, 1, "=u2", 65535},
    {PixelFormat::U32, 4, 1, "=u4", 0},      {PixelFormat::S16x2, 4, 2, "=i2", 0},
    {PixelFormat::F32, 4, 1, "=f4", 0},      {PixelFormat::F32x2, 8, 2, "=f4", 0},
    {PixelFormat::F32x3, 12, 3, "=f4", 0},   {PixelFormat::F16, 2, 1, "=f2", 0},
    {PixelFormat::F16x2, 4, 2, "=f2", 0},    {PixelFormat::F16x3, 6, 3, "=f2", 0},
    {PixelFormat::S16, 2, 0, nullptr, 0},
};

// Catches std::invalid_argument only; another exception type leaves the helper and fails the
// calling test.
template <typename F>
std::string invalid_argument_text(F&& f) {
    try {
        f();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    // f() came back normally. This text equals none of the expected messages, so the comparison
    // fails and prints it.
    return "<no invalid_argument>";
}

}  // namespace

TEST(ImageFormat, EveryKindHasItsSizeChannelsTypeAndDefaultRange) {
    for (const KindRow& row : kinds) {
        SCOPED_TRACE(static_cast<int>(row.kind));
        // Width and height differ so that a swap would show: F32x3 expects a pitch of 7 * 12 = 84
        // and a total of 84 * 3 = 252.
        ImageFormat format(7, 3, row.kind);
        EXPECT_EQ(format.bytes_per_pixel(), row.bytes);
        EXPECT_EQ(format.pitch, 7 * row.bytes);
        EXPECT_EQ(format.width_bytes(), 7u * row.bytes);
        EXPECT_EQ(format.total_size(), 21u * row.bytes);
        EXPECT_EQ(format.pixel_count(), 21u);
        EXPECT_EQ(format.max_value, row.max_value);
        std::string number = std::to_string(static_cast<int>(row.kind));
        if (row.channels != 0) {
            EXPECT_EQ(format.channel_count(), row.channels);
            EXPECT_EQ(format.numpy_typestr(), row.typestr);
        } else {
            EXPECT_EQ(invalid_argument_text([&] { format.channel_count(); }),
                      "unknown number of channels for format " + number);
            EXPECT_EQ(invalid_argument_text([&] { format.numpy_typestr(); }),
                      "unknown numpy typestr for format " + number);
        }
    }
}

TEST(ImageFormat, ExamplesOfTheDefaults) {
    ImageFormat grey(640, 480, PixelFormat::U8);
    EXPECT_EQ(grey.pitch, 640u);
    EXPECT_EQ(grey.max_value, 255u);
    EXPECT_EQ(grey.total_size(), 307200u);
    ImageFormat vectors(640, 480, PixelFormat::F16x2);
    EXPECT_EQ(vectors.pitch, 2560u);
    EXPECT_EQ(vectors.max_value, 0u);
}

TEST(ImageFormat, ExplicitPitchAndRangeAreKeptAndPackedRecomputesThePitch) {
    // The pitch exceeds the packed 100 * 2 = 200 bytes, so total_size() has to count the padding:
    // 256 * 10 = 2560, not 2000.
    ImageFormat format(100, 10, PixelFormat::U16, 256, 4095);
    EXPECT_EQ(format.pitch, 256u);
    EXPECT_EQ(format.max_value, 4095u);
    EXPECT_EQ(format.total_size(), 2560u);
    ImageFormat packed = format.packed();
    EXPECT_EQ(packed.pitch, 200u);
    EXPECT_EQ(packed.max_value, 4095u);
    EXPECT_EQ(packed.width, 100u);
    EXPECT_EQ(packed.height, 10u);
    EXPECT_EQ(packed.pixel_format, PixelFormat::U16);
}

TEST(ImageFormat, EqualityComparesAllFiveFields) {
    const ImageFormat base(10, 20, PixelFormat::U8);
    EXPECT_EQ(base, ImageFormat(10, 20, PixelFormat::U8));
    EXPECT_NE(base, ImageFormat(11, 20, PixelFormat::U8));
    EXPECT_NE(base, ImageFormat(10, 21, PixelFormat::U8));
    EXPECT_NE(base, ImageFormat(10, 20, PixelFormat::U8, 16));
    // Pitch 0 asks for the packed one, so the range is the sole difference: 127 against 255.
    EXPECT_NE(base, ImageFormat(10, 20, PixelFormat::U8, 0, 127));
    ImageFormat other_kind = base;
    // Set on a copy, because constructing an S16 format would change pitch and range as well.
    other_kind.pixel_format = PixelFormat::S16;
    EXPECT_NE(base, other_kind);
}

TEST(ImageFormat, UnknownKindsRaiseTheirMessages) {
    auto unknown = static_cast<PixelFormat>(11);
    // Range and pitch are both left open here, and the range lookup is the first to fail.
    EXPECT_EQ(invalid_argument_text([&] { ImageFormat(4, 4, unknown); }),
              "max sample value not set for pixel format 11");
    // With a range given the pitch computation is what fails.
    EXPECT_EQ(invalid_argument_text([&] { ImageFormat(4, 4, unknown, 0, 9); }), "unknown pixel size for format 11");
    // With pitch and range both given the constructor needs no lookup, and total_size() gets by on
    // pitch and height: 16 * 4 = 64.
    ImageFormat explicit_layout(4, 4, unknown, 16, 9);
    EXPECT_EQ(explicit_layout.total_size(), 64u);
    EXPECT_EQ(invalid_argument_text([&] { explicit_layout.bytes_per_pixel(); }), "unknown pixel size for format 11");
    EXPECT_EQ(invalid_argument_text([&] { explicit_layout.channel_count(); }),
              "unknown number of channels for format 11");
    EXPECT_EQ(invalid_argument_text([&] { explicit_layout.numpy_typestr(); }),
              "unknown numpy typestr for format 11");
}

TEST(ImageFormat, SizesDoNotWrapAt32Bits) {
    // 70000 x 70000 pixels of 4 bytes: 19.6 GB, far beyond 32 bits.
    ImageFormat big(70000, 70000, PixelFormat::F32);
    EXPECT_EQ(big.pixel_count(), 4900000000ull);
    EXPECT_EQ(big.total_size(), 19600000000ull);
    ImageFormat wide(0xFFFFFFFFu, 2, PixelFormat::U8);
    EXPECT_EQ(wide.width_bytes(), 0xFFFFFFFFull);
    EXPECT_EQ(wide.pixel_count(), 2 * 0xFFFFFFFFull);
    // 0x40000000 * 2 is 2^31, which fits an unsigned 32-bit pitch but not a signed int.
    EXPECT_EQ(ImageFormat(0x40000000u, 1, PixelFormat::U16, 0x80000000u).width_bytes(), 0x80000000ull);
    // A packed row that cannot be described by the 32-bit pitch is refused, not wrapped.
    EXPECT_THROW(ImageFormat(0x40000000u, 1, PixelFormat::F32), std::invalid_argument);
}

// Decoding single files: depth, orientation, row packing, refused kinds and broken files.

#include <FreeImage.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "CaptureLog.h"
#include "FileImageSource.h"
#include "Resources.h"
#include "TestImages.h"

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Writes small images of known kind and content into a scratch folder, decodes them with
// FileImageSource::load_image or load_frame, and compares the samples or the wording of the
// refusal. load_error turns the loader's std::invalid_argument into text, so refusals can be
// compared as strings; another exception type passes through it and fails the test. The two
// parameterised suites take their test names from the file names through file_case_name. The last
// tests call the FreeImage error handler directly and then through a failing FreeImage_Load, with
// init_freeimage run first in both.
std::string load_error(const fs::path& path) {
    try {
        FileImageSource::load_image(path.string());
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "no error";
}

// "grey8.png" -> "grey8_png"
template <typename Case>
std::string file_case_name(const testing::TestParamInfo<Case>& info) {
    std::string name = info.param.file;
    // GoogleTest accepts only letters, digits and underscores in a case name, so the dot has to
    // go. Only the first dot is replaced, and a name without one would make replace throw
    // std::out_of_range: give each file exactly one.
    return name.replace(name.find('.'), 1, "_");
}

// The file name also becomes the test name, so it has to be unique within the suite. The kind
// decides which sample depth the test expects.
struct GreyCase {
    const char* file;
    ImageKind kind;
    uint32_t width;
    uint32_t height;
};

// GoogleTest finds this overload by the argument's type and prints the file name for a failing
// case; without it the struct would appear as raw bytes.
void PrintTo(const GreyCase& c, std::ostream* out) {
    *out << c.file;
}

class LoadGreyImage : public testing::TestWithParam<GreyCase> {};

TEST_P(LoadGreyImage, KeepsEverySampleTopRowFirstInPackedRows) {
    const GreyCase& c = GetParam();
    fs::path path = scratch_folder() / c.file;
    // Every kind but Grey16 counts as one byte per sample here, so the suite can take only Grey8
    // and Grey16 cases.
    bool wide = c.kind == ImageKind::Grey16;
    write_image(path, c.kind, c.width, c.height,
                [&](uint32_t x, uint32_t y) { return wide ? grey16_value(3, x, y) : grey8_value(3, x, y); });

    std::shared_ptr<CPUImageOwned> image = FileImageSource::load_image(path.string());

    // A null image gives a null cast as well, so this one assertion also guards the dereferences
    // below.
    ASSERT_NE(dynamic_cast<MallocImageOwned*>(image.get()), nullptr);
    const ImageFormat& format = image->format;
    EXPECT_EQ(format.width, c.width);
    EXPECT_EQ(format.height, c.height);
    EXPECT_EQ(format.pixel_format, wide ? PixelFormat::U16 : PixelFormat::U8);
    // For grey8_odd.png a row is 101 bytes, not the padded 104; for grey16_odd.tif it is 33 * 2 =
    // 66, not 68.
    EXPECT_EQ(format.pitch, c.width * (wide ? 2 : 1));  // packed, although FreeImage pads rows to 4 bytes
    EXPECT_EQ(format.max_value, wide ? 65535u : 255u);
    // Finds a sample by the image's own pitch: in the 7 x 3 16-bit case, x = 2, y = 1 lies at 1 *
    // 14 + 2 * 2 = byte 18.
    auto sample = [&](uint32_t x, uint32_t y) -> uint32_t {
        const uint8_t* at = image->data + size_t(y) * format.pitch + size_t(x) * (wide ? 2 : 1);
        if (!wide) {
            return *at;
        }
        uint16_t value;
        // Copying the two bytes reads them in the machine's byte order without needing an aligned
        // address.
        std::memcpy(&value, at, sizeof(value));
        return value;
    };
    // Counting first gives one failure with a total instead of one per pixel, which could be 1024
    // lines for a 64 x 16 image.
    uint32_t mismatches = 0;
    for (uint32_t y = 0; y < c.height; ++y) {
        for (uint32_t x = 0; x < c.width; ++x) {
            mismatches += sample(x, y) != (wide ? grey16_value(3, x, y) : grey8_value(3, x, y));
        }
    }
    EXPECT_EQ(mismatches, 0u);
    // The marked top row comes first.
    EXPECT_EQ(sample(0, 0), wide ? 65000u : 250u);
}

// The widths 101, 33, 13 and 7 give rows whose byte length is no multiple of 4, so padding left in
// the result would show up. Rows of 64 bytes and of 48 * 2 = 96 bytes would look the same either
// way.
INSTANTIATE_TEST_SUITE_P(Files, LoadGreyImage,
                         testing::Values(GreyCase{"grey8.png", ImageKind::Grey8, 64, 16},
                                         GreyCase{"grey8.tif", ImageKind::Grey8, 64, 16},
                                         GreyCase{"grey8_odd.png", ImageKind::Grey8, 101, 7},
                                         GreyCase{"grey8_odd.tif", ImageKind::Grey8, 33, 5},
                                         GreyCase{"grey8.bmp", ImageKind::Grey8, 13, 4},
                                         GreyCase{"grey16.tif", ImageKind::Grey16, 48, 10},
                                         GreyCase{"grey16_odd.tif", ImageKind::Grey16, 33, 20},
                                         GreyCase{"grey16_odd.png", ImageKind::Grey16, 7, 3}),
                         file_case_name<GreyCase>);

// The words in named follow "is " in the message, so they bring their own article.
struct RefusedCase {
    const char* file;
    ImageKind kind;
    const char* named;  // the kind in words
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.file;
}

class RefuseImage : public testing::TestWithParam<RefusedCase> {};

// Colour, palette and other samples would otherwise be read as grey values; the refusal says
// what the file holds in words a user knows, and what is supported.
TEST_P(RefuseImage, NamingWhatTheFileHolds) {
    fs::path path = scratch_folder() / GetParam().file;
    write_image(path, GetParam().kind, 21, 6, [](uint32_t x, uint32_t y) { return x * 11 + y; });
    // Both entry points share the message up to this point and differ only in the ending, which
    // lists the depths each of them supports.
    const std::string named = "\"" + path.string() + "\" is " + GetParam().named;
    EXPECT_EQ(load_error(path), named + "; only 8- and 16-bit grey images are supported");
    try {
        FileImageSource::load_frame(path.string());
        // Without this line a load_frame that returned normally would let the test pass.
        ADD_FAILURE() << "load_frame accepted " << path;
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), named + "; only 8-bit grey images are supported");
    }
}

// Kinds that appear in two file formats expect the same words in both: the message depends on the
// samples, not on the container.
INSTANTIATE_TEST_SUITE_P(Files, RefuseImage,
                         testing::Values(RefusedCase{"rgb24.png", ImageKind::Rgb24, "an RGB image"},
                                         RefusedCase{"rgb24.tif", ImageKind::Rgb24, "an RGB image"},
                                         RefusedCase{"rgba32.tif", ImageKind::Rgba32,
                                                     "an RGB image with an alpha channel"},
                                         RefusedCase{"grey_alpha.png", ImageKind::GreyAlpha,
                                                     "a grey image with an alpha channel"},
                                         RefusedCase{"bits1.png", ImageKind::Bits1, "a 1-bit black-and-white image"},
                                         RefusedCase{"bits1.tif", ImageKind::Bits1, "a 1-bit black-and-white image"},
                                         RefusedCase{"palette.png", ImageKind::Palette, "an 8-bit palette image"},
                                         RefusedCase{"palette.bmp", ImageKind::Palette, "an 8-bit palette image"},
                                         RefusedCase{"rgb565.bmp", ImageKind::Rgb565, "a 16-bit RGB image"},
                                         RefusedCase{"float.tif", ImageKind::Float32, "a floating-point grey image"}),
                         file_case_name<RefusedCase>);

// A 16-bit grey file can be read (for masks), but a run takes 8-bit frames only.
TEST(LoadImage, SixteenBitGreyIsNoFrame) {
    fs::path path = scratch_folder() / "grey16.png";
    // The largest sample is 20 * 1000 + 5 = 20005, which needs more than 8 bits and fits in 16.
    write_image(path, ImageKind::Grey16, 21, 6, [](uint32_t x, uint32_t y) { return x * 1000 + y; });
    // Loading it here first shows that the file itself is readable, so the refusal below can only
    // come from load_frame's narrower rule.
    EXPECT_EQ(FileImageSource::load_image(path.string())->format.pixel_format, PixelFormat::U16);
    try {
        FileImageSource::load_frame(path.string());
        ADD_FAILURE() << "load_frame accepted " << path;
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()),
                  "\"" + path.string() + "\" is a 16-bit grey image; only 8-bit grey images are supported");
    }
}

TEST(LoadImageErrors, NameTheFile) {
    fs::path folder = scratch_folder();
    write_grey8(folder / "whole.png", 1, 64, 64);
    write_grey8(folder / "whole.tif", 1, 64, 64);
    // The truncated files are cut from the whole ones, which therefore have to be written first.
    write_truncated(folder / "whole.png", folder / "truncated.png", 0.5);
    write_truncated(folder / "whole.tif", folder / "truncated.tif", 0.5);
    write_text(folder / "text.png", "not an image at all");
    write_text(folder / "empty.tif", "");

    struct Case {
        fs::path path;
        std::string detail;  // what follows the file's name, beyond the common start
    };
    // The two truncated cases stop after the format name, because FreeImage's own message follows
    // there; that is why the comparison below checks only the start. The text.png case shows that
    // the content decides, not the extension.
    for (const Case& c : {Case{folder / "missing.png", ": the file does not exist"},
                          Case{folder / "truncated.png", ": the file is damaged or incomplete (free image error with format PNG"},
                          Case{folder / "truncated.tif", ": the file is damaged or incomplete (free image error with format TIFF"},
                          Case{folder / "text.png", ": not a file in an image format this program reads"},
                          Case{folder / "empty.tif", ": the file is empty"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_THAT(load_error(c.path), StartsWith("failed to load image \"" + c.path.string() + "\"" + c.detail));
    }
}

// libtiff, beneath FreeImage, would print a line for every EXIF tag it does not know.
TEST(LoadImage, TiffLeavesTheErrorStreamAlone) {
    fs::path path = scratch_folder() / "quiet.tif";
    write_grey8(path, 4);
    // Capturing starts after the file is written, so only output from loading can fail the test.
    CaptureLog log;
    EXPECT_EQ(FileImageSource::load_image(path.string())->format.width, 37u);
    EXPECT_EQ(log.text(), "");
}

TEST(FreeImageErrorHandler, NamesTheFormatAndNeverANullName) {
    init_freeimage();
    struct Case {
        int format;
        const char* message;
        std::string text;
    };
    // A null message has to come out as empty text, leaving just the prefix with its colon and
    // space.
    for (const Case& c : {Case{FIF_UNKNOWN, "bad file", "free image error with format unknown: bad file"},
                          Case{FIF_PNG, "Read error", "free image error with format PNG: Read error"},
                          Case{FIF_TIFF, "broken", "free image error with format TIFF: broken"},
                          // No plug-in has these numbers, so FreeImage has no name for them.
                          Case{5000, "odd", "free image error with format unknown: odd"},
                          Case{-7, "odd", "free image error with format unknown: odd"},
                          Case{FIF_BMP, nullptr, "free image error with format BMP: "}}) {
        try {
            // The handler reports by throwing, so returning normally counts as a failure for every
            // format, known or not.
            freeimage_error_handler(c.format, c.message);
            ADD_FAILURE() << "no exception for format " << c.format;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), c.text);
        }
    }
}

TEST(FreeImageErrorHandler, IsWhatFreeImageCallsOnErrors) {
    init_freeimage();
    // FreeImage reports the failed open through the handler, so the exception leaves the call.
    EXPECT_THROW(FreeImage_Load(FIF_PNG, "/nonexistent/file.png", 0), std::invalid_argument);
    init_freeimage();  // a second call changes nothing
    try {
        FreeImage_Load(FIF_PNG, "/nonexistent/file.png", 0);
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
        // Only the prefix comes from the handler; the rest is FreeImage's wording and is left
        // open.
        EXPECT_THAT(error.what(), StartsWith("free image error with format PNG: "));
    }
}

}  // namespace

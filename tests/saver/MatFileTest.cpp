// What one written MAT-file holds: read back with matio and, independently, with scipy.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#if __has_include(<host_platform/Control.h>)
#include <host_platform/Control.h>
// Defined only where the host platform's header is found. It enables the test that needs deferred
// execution and memory accounting; the other tests build without it.
#define MORVALEN_HOST_PLATFORM 1
#endif

#include "SaverTestSupport.h"
#include "TestContext.h"
#include "cuda_proc/OpticalFlowSaver.h"

using namespace saver_test;

namespace {

// Sizes are given width first, while the arrays in the file are rows first: a 5x3 field is read
// back with dimensions {3, 5, 2}.
struct Sizes {
    uint32_t field_width, field_height, image_width, image_height;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// Sizes; otherwise a failure would print the parameter as raw bytes.
void PrintTo(const Sizes& s, std::ostream* out) {
    *out << s.field_width << "x" << s.field_height << " field, " << s.image_width << "x" << s.image_height << " image";
}

// Becomes part of a test name, so it must be unique per parameter and hold only letters, digits
// and underscores, for example 5x3_field_7x4_image.
std::string sizes_name(const Sizes& s) {
    return std::to_string(s.field_width) + "x" + std::to_string(s.field_height) + "_field_" +
           std::to_string(s.image_width) + "x" + std::to_string(s.image_height) + "_image";
}

// Returns the settings by value, so a test can switch single outputs off in its own copy. The
// tests pass the file's path to write_file separately.
OpticalFlowSaverSettings all_outputs(const std::filesystem::path& folder, bool compression) {
    OpticalFlowSaverSettings settings;
    settings.output_directory = folder.string();
    settings.save_processed_vecs = true;
    settings.save_raw_vecs = true;
    settings.save_processed_images = true;
    settings.save_raw_images = true;
    settings.save_vorticity = true;
    settings.compression = compression;
    return settings;
}

// Image pixels per vector, from the widths alone, rounded to the nearest integer with halves going
// down for even field widths' integer halves aside: (7 + 2) / 5 gives 1 and (640 + 80) / 160 gives
// 4. The lower bound of 1 matters when the image is narrower than half the field, where the
// division gives 0. The field width must not be 0.
float grid_spacing(const Sizes& s) {
    return static_cast<float>(std::max((s.image_width + s.field_width / 2) / s.field_width, 1u));
}

// The parameter pairs the sizes with the compression flag, so each size is checked both ways
// against the same expected values.
class MatFileContents : public ::testing::TestWithParam<std::tuple<Sizes, bool>> {
protected:
    void SetUp() override { make_test_context_current(); }
};

// Every variable, its MATLAB class, rank, dimensions and element order, compressed or not.
TEST_P(MatFileContents, MatioAndScipyReadTheSameColumnMajorArrays) {
    const auto [sizes, compression] = GetParam();
    TempFolder folder("mat-contents");
    FrameSpec spec;
    spec.frame_number = 42;
    spec.field_width = sizes.field_width;
    spec.field_height = sizes.field_height;
    spec.image_width = sizes.image_width;
    spec.image_height = sizes.image_height;
    const auto frame = make_frame(spec);
    const std::filesystem::path path = folder.path() / "flow_42.mat";
    // The file is read back as soon as this returns, so by then it must be complete and closed.
    OpticalFlowSaver::write_file(*frame, all_outputs(folder.path(), compression), path.string());

    const uint32_t W = sizes.field_width, H = sizes.field_height, IW = sizes.image_width, IH = sizes.image_height;
    const float spacing = grid_spacing(sizes);

    // matio
    const std::vector<MatVariable> variables = read_with_matio(path);
    // Fatal on a mismatch, because everything below picks variables by their position in this
    // list.
    ASSERT_EQ(variable_names(variables), (std::vector<std::string>{"image_number", "processed_vecs", "raw_vecs",
                                                                    "processed_image", "raw_image", "vorticity"}));
    const MatVariable& number = variables[0];
    EXPECT_EQ(number.class_type, MAT_C_UINT64);
    EXPECT_EQ(number.data_type, MAT_T_UINT64);
    EXPECT_EQ(number.dims, (std::vector<size_t>{1}));
    EXPECT_EQ(number.data, (std::vector<double>{42}));

    // Each entry refers to an element of the list read above instead of copying it, so that list
    // must stay alive and unchanged while the table is used.
    const struct {
        const MatVariable& variable;
        matio_classes class_type;
        matio_types data_type;
        std::vector<size_t> dims;
    } arrays[] = {
        {variables[1], MAT_C_SINGLE, MAT_T_SINGLE, {H, W, 2}}, {variables[2], MAT_C_INT16, MAT_T_INT16, {H, W, 2}},
        {variables[3], MAT_C_UINT8, MAT_T_UINT8, {IH, IW}},    {variables[4], MAT_C_UINT8, MAT_T_UINT8, {IH, IW}},
        {variables[5], MAT_C_SINGLE, MAT_T_SINGLE, {H, W}},
    };
    for (const auto& expected : arrays) {
        SCOPED_TRACE(expected.variable.name);
        EXPECT_EQ(expected.variable.class_type, expected.class_type);
        EXPECT_EQ(expected.variable.data_type, expected.data_type);
        EXPECT_EQ(expected.variable.dims, expected.dims);
    }
    // The readers index by row, then column, while the reference functions take x before y. As the
    // fields are not square, swapped axes show up in the dimensions or the values. The assertions
    // are fatal so that one wrong layout does not print thousands of failures.
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            for (int c = 0; c < 2; ++c) {
                ASSERT_EQ(variables[1].at(y, x, c), processed_component(x, y, c)) << x << "," << y << "," << c;
                ASSERT_EQ(variables[2].at(y, x, c), raw_component(x, y, c)) << x << "," << y << "," << c;
            }
            // Vorticity is computed from neighbouring vectors, so it gets a tolerance; the stored
            // vectors and pixels must match exactly.
            ASSERT_NEAR(variables[5].at(y, x), reference_vorticity(x, y, W, H, spacing), 1e-5) << x << "," << y;
        }
    for (uint32_t y = 0; y < IH; ++y)
        for (uint32_t x = 0; x < IW; ++x) {
            ASSERT_EQ(variables[3].at(y, x), processed_pixel(x, y)) << x << "," << y;
            ASSERT_EQ(variables[4].at(y, x), raw_pixel(x, y)) << x << "," << y;
        }
    // Raw vectors are stored as the integers the frame holds, in steps of 1/32 pixel, and are not
    // scaled to pixels on the way to the file.
    EXPECT_EQ(variables[2].at(0, 0, 0), 32) << "one pixel of raw displacement reads 32";

    // scipy, and the raw element structure for the compression of each variable
    const nlohmann::json read = read_with_scipy(path);
    const std::vector<std::string> order = {"image_number", "processed_vecs", "raw_vecs",
                                            "processed_image", "raw_image", "vorticity"};
    ASSERT_EQ(read["elements"].size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(read["elements"][i]["name"], order[i]);
        // The frame number at index 0 stays uncompressed even with compression on; the five arrays
        // after it follow the setting.
        EXPECT_EQ(read["elements"][i]["compressed"].get<bool>(), compression && i > 0) << order[i];
    }
    const nlohmann::json& vars = read["variables"];
    EXPECT_EQ(vars["image_number"]["dtype"], "uint64");
    EXPECT_EQ(vars["image_number"]["values"], nlohmann::json::array({42}));
    const struct {
        const char* name;
        const char* dtype;
        std::vector<size_t> shape;
    } dtypes[] = {{"processed_vecs", "float32", {H, W, 2}}, {"raw_vecs", "int16", {H, W, 2}},
                  {"processed_image", "uint8", {IH, IW}},   {"raw_image", "uint8", {IH, IW}},
                  {"vorticity", "float32", {H, W}}};
    for (const auto& expected : dtypes) {
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(vars[expected.name]["dtype"], expected.dtype);
        EXPECT_EQ(vars[expected.name]["shape"].get<std::vector<size_t>>(), expected.shape);
    }
    // The JSON values are nested by row, column and component, so a column-major mistake in the
    // file would appear here as shuffled elements.
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            for (int c = 0; c < 2; ++c) {
                ASSERT_EQ(vars["processed_vecs"]["values"][y][x][c].get<float>(), processed_component(x, y, c));
                ASSERT_EQ(vars["raw_vecs"]["values"][y][x][c].get<int>(), raw_component(x, y, c));
            }
            ASSERT_NEAR(vars["vorticity"]["values"][y][x].get<float>(), reference_vorticity(x, y, W, H, spacing), 1e-5);
        }
    for (uint32_t y = 0; y < IH; ++y)
        for (uint32_t x = 0; x < IW; ++x) {
            ASSERT_EQ(vars["processed_image"]["values"][y][x].get<int>(), processed_pixel(x, y));
            ASSERT_EQ(vars["raw_image"]["values"][y][x].get<int>(), raw_pixel(x, y));
        }
    EXPECT_EQ(vars["raw_vecs"]["values"][0][0][0].get<int>(), 32);
}

// Three sizes times two compression settings give six tests. The sizes also vary the grid spacing:
// 1, 4 and 1.
INSTANTIATE_TEST_SUITE_P(
    SizesAndCompression, MatFileContents,
    ::testing::Combine(::testing::Values(Sizes{5, 3, 7, 4},         // non-square, smaller than one tile
                                         Sizes{160, 120, 640, 480},  // 480 x 640 uint8, 120 x 160 x 2 single
                                         Sizes{37, 70, 33, 65}),     // partial tiles in both directions
                       ::testing::Bool()),
    [](const auto& info) {
        // The suffix keeps the two tests of one size apart, as in 5x3_field_7x4_image_zlib.
        return sizes_name(std::get<0>(info.param)) + (std::get<1>(info.param) ? "_zlib" : "_uncompressed");
    });

// Which variables a file holds, over the output flags, vecs_reused and the fields a frame has.
struct PresenceCase {
    // Used unchanged as the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* label;
    // What the settings ask for. An array is expected only if its flag is set and the frame has
    // what it needs.
    bool processed_vecs_flag, raw_vecs_flag, processed_images_flag, raw_images_flag, vorticity_flag;
    bool vecs_reused;
    // What the frame carries, whatever the flags say.
    bool has_processed_vecs, has_raw_vecs, has_processed_image, has_raw_image;
    // In file order, as the test compares the whole list: a missing, extra or moved variable
    // fails.
    std::vector<std::string> expected;
};

class VariablePresence : public ::testing::TestWithParam<PresenceCase> {
protected:
    void SetUp() override { make_test_context_current(); }
};

// Settings and frame are built from independent columns of the case, so a flag without its field
// and a field without its flag can both be tested.
TEST_P(VariablePresence, FileHoldsExactlyTheExpectedVariablesInOrder) {
    const PresenceCase& c = GetParam();
    TempFolder folder("mat-presence");
    OpticalFlowSaverSettings settings;
    settings.output_directory = folder.path().string();
    settings.save_processed_vecs = c.processed_vecs_flag;
    settings.save_raw_vecs = c.raw_vecs_flag;
    settings.save_processed_images = c.processed_images_flag;
    settings.save_raw_images = c.raw_images_flag;
    settings.save_vorticity = c.vorticity_flag;
    FrameSpec spec;
    spec.vecs_reused = c.vecs_reused;
    spec.processed_vecs = c.has_processed_vecs;
    spec.raw_vecs = c.has_raw_vecs;
    spec.processed_image = c.has_processed_image;
    spec.raw_image = c.has_raw_image;
    const auto path = folder.path() / "flow_1.mat";
    OpticalFlowSaver::write_file(*make_frame(spec), settings, path.string());
    EXPECT_EQ(variable_names(read_with_matio(path)), c.expected);
}

// The full list in file order, expected when every flag is on, every field is present and the
// vectors are new.
const std::vector<std::string> everything = {"image_number", "processed_vecs", "raw_vecs",
                                             "processed_image", "raw_image", "vorticity"};

// The frame number is present in every case. Reused vectors drop both vector arrays and the
// vorticity, even with all flags on. Missing processed vectors drop the vorticity without an
// error, while vorticity alone can be saved without saving the vectors or image it is derived
// from.
INSTANTIATE_TEST_SUITE_P(
    FlagsAndFields, VariablePresence,
    ::testing::Values(
        //            flags: pv     rv     pi     ri     vort   reused  fields: pv     rv     pi     ri
        PresenceCase{"every_flag_off", false, false, false, false, false, false, true, true, true, true, {"image_number"}},
        PresenceCase{"defaults", true, false, false, false, false, false, true, true, true, true,
                     {"image_number", "processed_vecs"}},
        PresenceCase{"everything", true, true, true, true, true, false, true, true, true, true, everything},
        PresenceCase{"reused_vectors_keep_images_only", true, true, true, true, true, true, true, true, true, true,
                     {"image_number", "processed_image", "raw_image"}},
        PresenceCase{"post_processing_off", true, true, true, true, true, false, false, true, true, true,
                     {"image_number", "raw_vecs", "processed_image", "raw_image"}},
        PresenceCase{"no_flow_no_previous", true, true, true, true, true, false, false, false, true, true,
                     {"image_number", "processed_image", "raw_image"}},
        PresenceCase{"images_missing", true, true, true, true, true, false, true, true, true, false,
                     {"image_number", "processed_vecs", "raw_vecs", "processed_image", "vorticity"}},
        PresenceCase{"raw_image_only", false, false, false, true, false, false, true, true, true, true,
                     {"image_number", "raw_image"}},
        PresenceCase{"vorticity_only", false, false, false, false, true, false, true, true, true, true,
                     {"image_number", "vorticity"}},
        PresenceCase{"raw_vecs_only", false, true, false, false, false, false, true, true, true, true,
                     {"image_number", "raw_vecs"}}),
    [](const auto& info) { return std::string(info.param.label); });

// The base for tests that need one particular frame or setting; it starts with every output on and
// compression enabled.
class MatFileCases : public ::testing::Test {
protected:
    void SetUp() override { make_test_context_current(); }
    // Must be declared before the settings, whose initializer uses its path; members are
    // initialized in declaration order.
    TempFolder folder{"mat-cases"};
    OpticalFlowSaverSettings settings = all_outputs(folder.path(), true);
};

TEST_F(MatFileCases, StackedRawVectorsHaveTwiceTheRowsOfTheForwardField) {
    FrameSpec spec;
    // The field has 3 rows, so the raw image gets 6. Only the raw array may grow: the processed
    // one must keep its 3 rows.
    spec.raw_rows = 2 * spec.field_height;
    const auto path = folder.path() / "flow_1.mat";
    OpticalFlowSaver::write_file(*make_frame(spec), settings, path.string());
    const auto variables = read_with_matio(path);
    ASSERT_EQ(variables[2].name, "raw_vecs");
    EXPECT_EQ(variables[2].dims, (std::vector<size_t>{6, 5, 2}));
    EXPECT_EQ(variables[1].dims, (std::vector<size_t>{3, 5, 2}));
    // Runs over all 6 rows, so the lower half must hold its own values and not a repeat of the
    // upper one.
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            for (int c = 0; c < 2; ++c) ASSERT_EQ(variables[2].at(y, x, c), raw_component(x, y, c));
}

TEST_F(MatFileCases, HalfFloatRawVectorsAreWrittenAsSingle) {
    FrameSpec spec;
    spec.raw_format = PixelFormat::F16x2;
    const auto path = folder.path() / "flow_1.mat";
    OpticalFlowSaver::write_file(*make_frame(spec), settings, path.string());
    const auto variables = read_with_matio(path);
    ASSERT_EQ(variables[2].name, "raw_vecs");
    // MAT-files have no half-float class, so the values are widened to single, which loses nothing
    // and allows the exact comparison below.
    EXPECT_EQ(variables[2].class_type, MAT_C_SINGLE);
    EXPECT_EQ(variables[2].dims, (std::vector<size_t>{3, 5, 2}));
    // The expected values are those of processed_component, not raw_component: half-float vectors
    // do not carry the factor of 32 of the integer ones.
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            for (int c = 0; c < 2; ++c) ASSERT_EQ(variables[2].at(y, x, c), processed_component(x, y, c));
}

TEST_F(MatFileCases, FrameNumbersNameTheFileWithoutPaddingOrGrouping) {
    EXPECT_EQ(OpticalFlowSaver::file_name("out", 7), "out/flow_7.mat");
    // Zero, a number beyond 32 bits and the largest 64-bit value, which would reveal a narrowing
    // to 32 bits or a signed conversion.
    for (const uint64_t number : {uint64_t{0}, uint64_t{12345678901}, UINT64_MAX}) {
        SCOPED_TRACE(number);
        FrameSpec spec;
        spec.frame_number = number;
        const std::string path = OpticalFlowSaver::file_name(folder.path().string(), number);
        OpticalFlowSaver::write_file(*make_frame(spec), settings, path);
        const auto variables = read_with_matio(path);
        ASSERT_FALSE(variables.empty());
        // uint64 read through a double: compare the file name and the exactly representable cases
        if (number < (uint64_t{1} << 53)) {
            EXPECT_EQ(variables[0].data.at(0), static_cast<double>(number));
        }
        // This path keeps the number an integer throughout, so it is exact for UINT64_MAX as well.
        EXPECT_EQ(read_with_scipy(path)["variables"]["image_number"]["values"][0].get<uint64_t>(), number);
    }
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "flow_0.mat"));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "flow_12345678901.mat"));
    EXPECT_EQ(std::string("12345678901").size(), 11u);
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "flow_18446744073709551615.mat"));
}

// The first write stores six variables and the second two. Had the second one appended to the file
// or updated it in place, some of the first six would still be listed.
TEST_F(MatFileCases, AnExistingFileIsReplaced) {
    const auto path = folder.path() / "flow_1.mat";
    OpticalFlowSaver::write_file(*make_frame(FrameSpec{}), settings, path.string());
    // A copy, with only the processed vectors left on beside the frame number.
    OpticalFlowSaverSettings fewer = settings;
    fewer.save_raw_vecs = fewer.save_processed_images = fewer.save_raw_images = fewer.save_vorticity = false;
    OpticalFlowSaver::write_file(*make_frame(FrameSpec{}), fewer, path.string());
    EXPECT_EQ(variable_names(read_with_matio(path)), (std::vector<std::string>{"image_number", "processed_vecs"}));
}

#if defined(MORVALEN_HOST_PLATFORM)
// With GPU work deferred until its stream is synchronised, a download that does not wait for
// the conversion reads stale memory; and every converted image is released once written.
TEST_F(MatFileCases, ConversionsAreAwaitedAndReleased) {
    // Built before deferral starts and before memory is measured, so the frame's own images count
    // equally in both readings.
    const auto frame = make_frame(FrameSpec{});
    // Deferral is a global switch of the platform. The destructor turns it off even when a fatal
    // assertion leaves the test early, so later tests are not affected.
    struct Deferred {
        Deferred() { host_platform::set_deferred_execution(true); }
        ~Deferred() { host_platform::set_deferred_execution(false); }
    } deferred;
    const size_t in_use = host_platform::device_memory_in_use();
    const auto path = folder.path() / "flow_1.mat";
    OpticalFlowSaver::write_file(*frame, settings, path.string());
    // Equal readings mean that no temporary device image outlived the call.
    EXPECT_EQ(host_platform::device_memory_in_use(), in_use);
    const auto variables = read_with_matio(path);
    ASSERT_EQ(variables.size(), 6u);
    // Rows come first in at(), so (2, 4) is x = 4, y = 2, the last vector of the 5x3 field; a
    // download cut short would miss it.
    EXPECT_EQ(variables[1].at(2, 4, 1), processed_component(4, 2, 1));
    EXPECT_EQ(variables[2].at(2, 4, 0), raw_component(4, 2, 0));
    EXPECT_EQ(variables[4].at(3, 6), raw_pixel(6, 3));
    // The arguments are x = 3, y = 1, the 5x3 field and spacing 1, which is what grid_spacing
    // gives for an image 7 wide: (7 + 2) / 5.
    EXPECT_NEAR(variables[5].at(1, 3), reference_vorticity(3, 1, 5, 3, 1.0f), 1e-5);
}
#endif

// Refused inputs raise the documented error; what was written before stays readable.
struct RefusedCase {
    const char* label;
    // A default frame with one property changed, so the error can be traced to that property.
    FrameSpec spec;
    bool invalid_argument;  // else runtime_error
    std::string message;
    // The variables that must still be readable after the error: those that come before the
    // refused one, without any that the frame lacks.
    std::vector<std::string> written_before;
};

class RefusedInputs : public ::testing::TestWithParam<RefusedCase> {
protected:
    void SetUp() override { make_test_context_current(); }
};

// Lets a table entry build its changed frame inside one expression. The parameter is a plain
// function pointer, so only lambdas without captures fit.
FrameSpec with(void (*change)(FrameSpec&)) {
    FrameSpec spec;
    change(spec);
    return spec;
}

TEST_P(RefusedInputs, RaiseTheDocumentedErrorAndKeepTheEarlierVariables) {
    const RefusedCase& c = GetParam();
    TempFolder folder("mat-refused");
    const auto path = folder.path() / "flow_1.mat";
    // Built outside the try block, so an error while making the frame is not mistaken for the one
    // expected from the writer.
    const auto frame = make_frame(c.spec);
    try {
        OpticalFlowSaver::write_file(*frame, all_outputs(folder.path(), true), path.string());
        // FAIL records the failure and returns; it throws nothing that the handlers below could
        // catch.
        FAIL() << "no error";
    } catch (const std::invalid_argument& error) {
        EXPECT_TRUE(c.invalid_argument);
        EXPECT_EQ(error.what(), c.message);
    } catch (const std::runtime_error& error) {
        // invalid_argument derives from logic_error, not runtime_error, so the two handlers never
        // overlap and the type of the error is really tested.
        EXPECT_FALSE(c.invalid_argument);
        EXPECT_EQ(error.what(), c.message);
    }
    // Reading succeeds only if the file was properly closed while the exception left write_file.
    EXPECT_EQ(variable_names(read_with_matio(path)), c.written_before);
}

// Processed arrays of a wrong format raise invalid_argument, raw vectors of an unknown format
// runtime_error. Writing stops at the refused variable: with a U16 processed image the raw image
// after it is absent. A missing processed image is simply left out, and the error comes only when
// the vorticity, last in order, needs it; the raw image is in the file by then.
INSTANTIATE_TEST_SUITE_P(
    Formats, RefusedInputs,
    ::testing::Values(
        RefusedCase{"processed_image_u16", with([](FrameSpec& s) { s.processed_image_format = PixelFormat::U16; }), true,
                    "unsupported pixel format U16", {"image_number", "processed_vecs", "raw_vecs"}},
        RefusedCase{"processed_vecs_f32x2", with([](FrameSpec& s) { s.processed_vecs_format = PixelFormat::F32x2; }),
                    true, "unsupported pixel format F32x2", {"image_number"}},
        RefusedCase{"raw_vecs_u32", with([](FrameSpec& s) { s.raw_format = PixelFormat::U32; }), false,
                    "unknown raw vecs pixel format U32", {"image_number", "processed_vecs"}},
        RefusedCase{"vorticity_without_processed_image", with([](FrameSpec& s) { s.processed_image = false; }), false,
                    "vorticity needs the frame's processed_image for the grid spacing",
                    {"image_number", "processed_vecs", "raw_vecs", "raw_image"}}),
    [](const auto& info) { return std::string(info.param.label); });

// matio itself does not report failed writes; a file on a full device must not pass as written.
TEST_F(MatFileCases, AFullDiskIsReportedNotIgnored) {
    const auto path = folder.path() / "flow_1.mat";
    // /dev/full opens normally, but each write to it fails with "No space left on device". The
    // error therefore arises while writing, not on opening. The link must be written through: if
    // it were replaced by a new file, the write would succeed and the test would fail.
    std::filesystem::create_symlink("/dev/full", path);
    try {
        OpticalFlowSaver::write_file(*make_frame(FrameSpec{}), settings, path.string());
        FAIL() << "a write to a full device passed";
    } catch (const std::runtime_error& error) {
        // The message names the first variable, so the failure has to be noticed before the next
        // one is started and not only when the file is closed.
        EXPECT_STREQ(error.what(), "Failed to write matvar image_number: No space left on device");
    }
}

// Stands outside the fixtures, so it makes the context current itself.
TEST(MatFileOpen, AMissingFolderIsReportedWithTheFileName) {
    make_test_context_current();
    TempFolder folder("mat-open");
    // The folder "missing" is never created, and write_file is expected to report that instead of
    // creating it.
    const std::string path = (folder.path() / "missing" / "flow_3.mat").string();
    FrameSpec spec;
    try {
        OpticalFlowSaver::write_file(*make_frame(spec), all_outputs(folder.path() / "missing", true), path);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        // The message must carry the full path as well as the system's reason, so that a wrong
        // output folder can be recognised from the error alone.
        EXPECT_EQ(error.what(), "Failed to open mat file: " + path + ": No such file or directory");
    }
}

}  // namespace

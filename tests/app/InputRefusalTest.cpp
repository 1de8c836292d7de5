// Runs of the real program on folders it cannot play to the end, images and settings the
// engines cannot take, and requests it can only partly meet.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "MatFiles.h"
#include "ProgramRun.h"
#include "SampleFolder.h"
#include "TestImages.h"

namespace fs = std::filesystem;

namespace {

// Each argument is followed by a space, the last one too; the text only labels failures.
std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& a : args)
        text += a + " ";
    return text;
}

// The search resumes one character after each hit, so overlapping matches count: "aa" occurs twice
// in "aaa".
size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1))
        ++n;
    return n;
}

// The MAT-files of a folder, by name.
std::vector<std::string> mat_names(const fs::path& folder) {
    std::vector<std::string> names;
    // A missing folder gives an empty list, so a run that never created its output folder compares
    // equal to one that wrote no MAT-files.
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".mat")
                names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order, and the tests compare whole lists. The order is
    // that of text, so flow_10.mat would come before flow_2.mat.
    std::sort(names.begin(), names.end());
    return names;
}

constexpr unsigned frames = 10;
constexpr unsigned width = 64, height = 48;

// One kind of unusable image: how to make it and what the program must say about it. The kind also
// becomes part of the test's name.
struct BadFile {
    const char* kind;
    // Puts the bad file in place of the folder's frame 5; returns its path.
    std::function<fs::path(const fs::path& folder)> write;
    const char* reason;  // what the message says after the file's name
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BadFile.
// Failures then show the kind instead of the object's raw bytes.
void PrintTo(const BadFile& c, std::ostream* out) {
    *out << c.kind;
}

// The old PNG is removed first because the new file may have another extension; with a .tif beside
// img5.png the folder would hold two files for frame 5.
fs::path replace_fifth(const fs::path& folder, const std::string& extension, ImageKind kind) {
    fs::remove(folder / "img5.png");
    const fs::path path = folder / ("img5" + extension);
    write_image(path, kind, width, height, [](uint32_t x, uint32_t y) { return (x * 7 + y * 3) % 256; });
    return path;
}

// INSTANTIATE_TEST_SUITE_P reads this list during static initialisation. A static inside the
// function is built on first call, so the list is ready whatever the order of initialisation. Each
// reason starts with the quotation mark that closes the file's path in the message, which ties the
// reason to that path.
const std::vector<BadFile>& bad_files() {
    static const std::vector<BadFile> cases = {
        {"truncated",
         [](const fs::path& folder) {
             const fs::path path = folder / "img5.png";
             write_truncated(folder / "img4.png", path, 0.5);
             return path;
         },
         "\": the file is damaged or incomplete"},
        {"empty",
         [](const fs::path& folder) {
             write_text(folder / "img5.png", "");
             return folder / "img5.png";
         },
         "\": the file is empty"},
        {"text",
         [](const fs::path& folder) {
             write_text(folder / "img5.png", "frame 5 was not recorded\n");
             return folder / "img5.png";
         },
         "\": not a file in an image format this program reads"},
        {"rgb", [](const fs::path& f) { return replace_fifth(f, ".png", ImageKind::Rgb24); },
         "\" is an RGB image; only 8-bit grey images are supported"},
        {"grey_alpha", [](const fs::path& f) { return replace_fifth(f, ".png", ImageKind::GreyAlpha); },
         "\" is a grey image with an alpha channel; only 8-bit grey images are supported"},
        {"one_bit", [](const fs::path& f) { return replace_fifth(f, ".png", ImageKind::Bits1); },
         "\" is a 1-bit black-and-white image; only 8-bit grey images are supported"},
        {"palette", [](const fs::path& f) { return replace_fifth(f, ".png", ImageKind::Palette); },
         "\" is an 8-bit palette image; only 8-bit grey images are supported"},
        {"sixteen_bit", [](const fs::path& f) { return replace_fifth(f, ".png", ImageKind::Grey16); },
         "\" is a 16-bit grey image; only 8-bit grey images are supported"},
        {"float", [](const fs::path& f) { return replace_fifth(f, ".tif", ImageKind::Float32); },
         "\" is a floating-point grey image; only 8-bit grey images are supported"},
        {"too_tall",
         [](const fs::path& folder) {
             // 5000 rows exceed the 4096 allowed with post-processing, though the file itself is a
             // valid 8-bit grey image.
             write_grey8(folder / "img5.png", 5, width, 5000);
             return folder / "img5.png";
         },
         "\": images of 64 x 5000 pixels cannot be processed: with post-processing the optical-flow engine "
         "takes 32 to 8192 pixels across and 16 to 4096 rows"},
    };
    return cases;
}

// Carries no state of its own; each kind of bad file arrives as the parameter.
class BadFileAtFrameFive : public testing::TestWithParam<BadFile> {};

// Every frame before the bad file is processed and saved whole (scipy loads each), nothing
// after it, and the run ends with exit code 1 and a line naming the file and the reason, in
// both source modes.
TEST_P(BadFileAtFrameFive, EndsTheRunCleanlyAfterTheFramesBeforeIt) {
    SampleFolder folder(frames, width, height, {1.5, 0.5});
    const fs::path bad = GetParam().write(folder.path());
    for (const bool preload : {false, true}) {
        SCOPED_TRACE(preload ? "preload" : "loaders");
        // Both modes write to the same folder, so the files of the first pass must go before the
        // second is judged.
        fs::remove_all(folder.output());
        std::vector<std::string> args = {"--nogui", "--files", folder.path().string(), "--output",
                                         folder.output().string(), "--output-processed-vecs", "--output-raw-images"};
        if (preload)
            args.push_back("--files-preload");
        const ProgramResult r = run_program(args);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        // Numbering starts at 0, so the frames before img5 are 0 to 4, which makes five.
        const std::string message = "Error: stopped after 5 frames: ";
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\"" + bad.string() + GetParam().reason), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("fatal"), std::string::npos) << r.err;

        // The complete list is compared, so an extra file for frame 5 or later fails as well as a
        // missing one.
        EXPECT_EQ(mat_names(folder.output()),
                  (std::vector<std::string>{"flow_0.mat", "flow_1.mat", "flow_2.mat", "flow_3.mat", "flow_4.mat"}));
        const nlohmann::json mats = read_mat_files(folder.output());
        for (int k = 0; k < 5; ++k) {
            const auto& vars = mats["flow_" + std::to_string(k) + ".mat"];
            EXPECT_EQ(vars["image_number"]["value"].get<int>(), k);
            // Shapes are rows first: a 64 x 48 image is stored as 48 x 64.
            EXPECT_EQ(vars["raw_image"]["shape"], nlohmann::json({height, width})) << k;
            // Frame 0 has no predecessor to form a pair with, so vectors are checked from frame 1
            // on. One vector covers 16 x 16 pixels here, which gives 3 rows, 4 columns and 2
            // components.
            if (k > 0) {
                EXPECT_EQ(vars["processed_vecs"]["shape"], nlohmann::json({height / 16, width / 16, 2})) << k;
            }
        }
    }
}

// GoogleTest allows only letters, digits and underscores in these names and requires them to be
// unique; a new kind must follow that, hence "sixteen_bit" and not "sixteen-bit".
INSTANTIATE_TEST_SUITE_P(Kinds, BadFileAtFrameFive, testing::ValuesIn(bad_files()),
                         [](const testing::TestParamInfo<BadFile>& info) { return std::string(info.param.kind); });

// A frame of another size the engine takes re-initialises it; the buffers of the frames in
// flight at that moment are no fault, and every frame is saved.
TEST(InputSizes, ASizeChangeMidRunIsProcessedQuietly) {
    // Only frame 5 differs, so the size changes twice: from 64 x 48 to 80 x 56, and back at frame
    // 6.
    SampleFolder folder(frames, width, height, {1.0, 1.0});
    write_grey8(folder.path() / "img5.png", 5, 80, 56);
    const ProgramResult r = run_program({"--nogui", "--files", folder.path().string(), "--output",
                                         folder.output().string(), "--output-raw-images"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Any mention of BufferPool on the error stream counts as a complaint about buffers of the
    // former size.
    EXPECT_EQ(r.err.find("BufferPool"), std::string::npos) << r.err;
    const nlohmann::json mats = read_mat_files(folder.output());
    ASSERT_EQ(mats.size(), frames);
    // Frames 5 and 6 are checked for their own sizes, rows first, which shows that neither was
    // saved with its neighbour's dimensions.
    EXPECT_EQ(mats["flow_5.mat"]["raw_image"]["shape"], nlohmann::json({56, 80}));
    EXPECT_EQ(mats["flow_6.mat"]["raw_image"]["shape"], nlohmann::json({height, width}));
}

// A folder's image size and extra flags, with the exit code and text expected from the run.
struct StartCase {
    unsigned width, height;
    std::vector<std::string> flags;
    int exit_code;
    std::string line;  // must appear on the error stream exactly once
};

// The first image decides before the run: sizes the engine cannot take are refused with the
// image's own numbers and the limit (no file written); sizes where vectors are unreliable get
// one warning line and the run goes on.
TEST(InputSizes, TheFirstImageIsCheckedBeforeTheRun) {
    // Stacking two images doubles the rows, so the engine's range of 32 to 8192 leaves 16 to 4096
    // rows per image. That is why 64 x 5000 is refused with post-processing and accepted without
    // it. 96 x 40 lies under both the 43-row and the 48-pixel limit and gets both remarks in one
    // line; 40 x 64 without post-processing gets only the second.
    const std::vector<StartCase> cases = {
        {64, 5000, {}, 1,
         "images of 64 x 5000 pixels cannot be processed: with post-processing the optical-flow engine takes 32 to "
         "8192 pixels across and 16 to 4096 rows (it stacks the two images of a pair); without post-processing 32 "
         "to 8192 pixels a side\n"},
        {9000, 40, {"--disable-post-process"}, 1,
         "images of 9000 x 40 pixels cannot be processed: the optical-flow engine takes 32 to 8192 pixels a side\n"},
        {20, 64, {}, 1, "images of 20 x 64 pixels cannot be processed"},
        {64, 5000, {"--disable-post-process"}, 0, "done processing\n"},
        {96, 40, {}, 0,
         "warning: images of 96 x 40 pixels: with post-processing images under 43 rows give wrong vectors (the flow "
         "search reaches across the two stacked images of a pair; --disable-post-process avoids it); below 48 "
         "pixels a side vectors within a few pixels of the border can be far off\n"},
        {40, 64, {"--disable-post-process"}, 0,
         "warning: images of 40 x 64 pixels: below 48 pixels a side vectors within a few pixels of the border can "
         "be far off\n"},
    };
    for (const StartCase& c : cases) {
        SampleFolder folder(3, c.width, c.height, {1.0, 0.0});
        std::vector<std::string> args = {"--nogui", "--files", folder.path().string(), "--output",
                                         folder.output().string(), "--output-raw-vecs"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        SCOPED_TRACE(joined(args));
        const ProgramResult r = run_program(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        // The expected text must occur at least once, while the size warning may occur at most
        // once in any case, so it is not repeated for each image.
        EXPECT_GE(occurrences(r.err, c.line), 1u) << r.err;
        EXPECT_LE(occurrences(r.err, "warning: images"), 1u) << r.err;
        if (c.exit_code == 1) {
            // The refusal names img0.png, the first image of the folder. Without "run pipeline" in
            // the output and without MAT-files, it must have come before processing began.
            EXPECT_NE(r.err.find("Error: \"" + (folder.path() / "img0.png").string() + "\": "), std::string::npos)
                << r.err;
            EXPECT_EQ(r.err.find("run pipeline"), std::string::npos) << "refused before the run\n" << r.err;
            EXPECT_EQ(mat_names(folder.output()), std::vector<std::string>{});
        } else {
            // Three images give three files; the first image gets one too, although it completes
            // no pair.
            EXPECT_EQ(mat_names(folder.output()).size(), 3u);
        }
    }
}

// Extra flags for a run on an ordinary folder, with the expected exit code and message.
struct UsageCase {
    std::vector<std::string> flags;
    int exit_code;
    std::string line;  // on the error stream; empty: no line naming the option
};

// CLAHE values the step cannot launch, that leave tiles of under 4 pixels on the folder's
// images, or a negative clip limit: refused in the command line's style before the run.
TEST(Clahe, ValuesTheStepCannotUseAreRefused) {
    SampleFolder folder(3, width, height, {1.0, 0.0});
    // The tile limit depends on the image: at 4 pixels a side, 64 x 48 allows 64 / 4 = 16 by 48 /
    // 4 = 12 tiles. 17 across would leave tiles about 3.8 pixels wide and is refused, while 16 x
    // 12 is the largest grid that passes. The last case also shows that a clip limit of 0 is
    // valid.
    const std::vector<UsageCase> cases = {
        {{"--clahe-grid-size", "1", "65536"}, 1,
         "--clahe-grid-size: the CLAHE grid 1 x 65536 has too many tiles; at most 4096 a side and 65536 in all\n"},
        {{"--clahe-grid-size", "65536", "65536"}, 1, "--clahe-grid-size: the CLAHE grid 65536 x 65536 has too many"},
        {{"--clahe-grid-size", "0", "8"}, 1,
         "--clahe-grid-size: the CLAHE grid needs at least 1 tile a side, got 0 x 8\n"},
        {{"--clahe-grid-size", "17", "8"}, 1,
         "--clahe-grid-size: the CLAHE grid 17 x 8 leaves tiles under 4 pixels a side on the 64 x 48 pixel image; "
         "at most 16 x 12 tiles\n"},
        {{"--clahe-clip-limit", "-1"}, 1,
         "--clahe-clip-limit: the CLAHE clip limit cannot be negative, got -1 (0 switches clipping off)\n"},
        {{"--clahe-grid-size", "16", "12", "--clahe-clip-limit", "0"}, 0, ""},
    };
    for (const UsageCase& c : cases) {
        std::vector<std::string> args = {"--nogui", "--files", folder.path().string(), "--clahe"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        SCOPED_TRACE(joined(args));
        const ProgramResult r = run_program(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        // An accepted case must not mention any --clahe option on the error stream, not even as a
        // warning.
        if (c.line.empty())
            EXPECT_EQ(r.err.find("--clahe"), std::string::npos) << r.err;
        else
            EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Usage:"), std::string::npos) << "a value error, not a parse error\n" << r.err;
        EXPECT_EQ(r.err.find("CLAHE: a grid"), std::string::npos) << "refused, not limited in the step\n" << r.err;
    }
}

// Outputs that need post-processing are named at the start when it is off; raw vectors are
// offered instead, and they are saved.
TEST(Outputs, ThoseThatCannotBeProducedAreNamedAtTheStart) {
    SampleFolder folder(3, width, height, {1.0, 0.0});
    // The second case gives no output option, yet the warning names --output-processed-vecs, so
    // that output is on by default. The third checks the plural wording for two outputs. Asking
    // for raw vectors alone gives no warning, and neither does asking for processed outputs while
    // post-processing is on.
    const std::vector<UsageCase> cases = {
        {{"--disable-post-process", "--output-processed-vecs"}, 0,
         "warning: without post-processing there are no processed vectors, so --output-processed-vecs writes "
         "nothing; --output-raw-vecs saves the optical-flow engine's vectors\n"},
        {{"--disable-post-process"}, 0, "so --output-processed-vecs writes nothing"},
        {{"--disable-post-process", "--output-processed-vecs", "--output-vorticity", "--output-raw-vecs"}, 0,
         "so --output-processed-vecs and --output-vorticity write nothing"},
        {{"--disable-post-process", "--output-raw-vecs"}, 0, ""},
        {{"--output-processed-vecs", "--output-vorticity"}, 0, ""},
    };
    for (const UsageCase& c : cases) {
        // The cases share one folder, so files left from an earlier case could pass for results of
        // this one.
        fs::remove_all(folder.output());
        std::vector<std::string> args = {"--nogui", "--files", folder.path().string(), "--output",
                                         folder.output().string()};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        SCOPED_TRACE(joined(args));
        const ProgramResult r = run_program(args);
        // A request that can be met only in part still exits with 0; the warning is the only sign
        // of it.
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        if (c.line.empty()) {
            EXPECT_EQ(r.err.find("warning: without post-processing"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(occurrences(r.err, c.line), 1u) << r.err;
        }
        const nlohmann::json mats = read_mat_files(folder.output());
        // Raw vectors must be in the file exactly when their option was given: the warning
        // suggests them but does not switch them on. Frame 2 is used because it has a predecessor,
        // so vectors can exist for it.
        const bool raw = std::find(c.flags.begin(), c.flags.end(), "--output-raw-vecs") != c.flags.end();
        EXPECT_EQ(mats["flow_2.mat"].contains("raw_vecs"), raw);
    }
}

}  // namespace

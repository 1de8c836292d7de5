/*
 * Runs the built program as a subprocess through run_program and judges it from outside: exit
 * status, the two output streams and the MAT files it leaves behind. Tests that need input create
 * a SampleFolder, whose PNG images move by a known shift, and hand its path to --files. Where
 * results are written, --output names the folder's output() and read_mat_files turns that into a
 * JSON object keyed by file name, so shapes, frame numbers and medians can be compared with the
 * known shift. The table-driven tests share one folder among their cases.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>

#include "MatFiles.h"
#include "ProgramRun.h"
#include "SampleFolder.h"

namespace fs = std::filesystem;

namespace {

// Counts matches of the needle, not lines as such: the search resumes one character after each
// match, so overlapping matches count as well ("aa" in "aaa" gives 2). With "\n" as the needle the
// result is the number of finished lines.
size_t count_lines_with(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
        ++n;
    return n;
}

// Both options must work with no input source given, and the help belongs on standard output,
// where it can be piped.
TEST(Program, HelpAndVersionOnStandardOutput) {
    const auto help = run_program({"-h"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("--files-offset"), std::string::npos);
    EXPECT_TRUE(help.err.empty()) << help.err;
    const auto version = run_program({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    // The whole stream is compared, so a log message that strayed onto standard output would fail
    // here.
    EXPECT_EQ(version.out, "1.0\n");
}

// One command line that must be refused, and how the refusal has to look.
struct UsageCase {
    std::vector<std::string> args;
    std::string message;  // must appear on the error stream
    bool with_help;       // parse errors are followed by the help
};

// A refused command line must give exit code 1, its message on the error stream and nothing on
// standard output. The help appears only when the parser itself refuses. For --files-offset, "1x"
// is no number and brings the help, while "-1" parses and fails a later range check, so it brings
// the message alone.
TEST(Program, UsageErrorsEndWithExitCodeOne) {
    // A valid folder leaves the option under test as the only mistake in the cases that pass it.
    SampleFolder folder(3, 64, 48, {1.0, 0.5});
    const std::string files = folder.path().string();
    const std::vector<UsageCase> cases = {
        {{"--bogus"}, "--bogus", true},
        {{"--gpu"}, "--gpu", true},
        {{"--block-size", "3"}, "--block-size", true},
        {{"--high-pass", "4"}, "--high-pass", true},
        {{"--files-offset", "1x"}, "--files-offset", true},
        {{"--nogui", "--files", files, "--clahe-grid-size", "16", "12"},
         "cannot use CLAHE options unless CLAHE is enabled with --clahe\n", false},
        {{"--nogui", "--files", files, "--clahe-clip-limit", "3"},
         "cannot use CLAHE options unless CLAHE is enabled with --clahe\n", false},
        {{"--nogui", "--files", files, "--pairs-offset"}, "Cannot enable --pairs-offset without --pairs\n", false},
        {{"--nogui"}, "No input source specified, use --files or --camera\n", false},
        {{"--nogui", "--camera", "0"}, "camera CLI not implemented", false},
        {{"--nogui", "--camera"}, "camera CLI not implemented", false},
        // Mistakes that must end with a message, not an abort.
        {{"--nogui", "--files", files + "/missing"}, "does not exist", false},
        {{"--nogui", "--files", files, "--gpu", "7"}, "no CUDA GPU with index 7", false},
        {{"--nogui", "--files", files, "--clahe", "--clahe-grid-size", "0", "8"}, "--clahe-grid-size", false},
        {{"--nogui", "--files", files, "--files-offset", "-1"}, "--files-offset must not be negative", false},
        {{"--nogui", "--files", files, "--files-count", "-2"}, "--files-count must not be negative", false},
    };
    for (const auto& c : cases) {
        // The joined command line goes into the failure messages, since the loop would otherwise
        // not tell which case failed.
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        const auto r = run_program(c.args);
        EXPECT_EQ(r.exit_code, 1) << joined << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << joined << "\n" << r.err;
        // Two booleans are compared, so help after a plain message fails just as missing help
        // after a parse error does.
        EXPECT_EQ(r.err.find("Usage:") != std::string::npos, c.with_help) << joined << "\n" << r.err;
        EXPECT_TRUE(r.out.empty()) << joined << "\n" << r.out;
    }
    // The camera message has no line end.
    const auto camera = run_program({"--nogui", "--camera", "0"});
    // Looks at the last 11 characters. With a line end they would be "mplemented\n" and the
    // comparison would fail.
    EXPECT_EQ(camera.err.substr(camera.err.size() - std::string("implemented").size()), "implemented");
}

// On Linux, writing to /dev/full fails as if the disk were full. Output may sit in a buffer first,
// so the program has to notice a failure that shows up only when the stream is flushed, and must
// then end with 1.
TEST(Program, ResultsThatCannotBeWrittenAreNotASuccess) {
    SampleFolder folder(3, 64, 48, {1.0, 0.5});
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--nogui", "--files", folder.path().string(), "--json-stats"}, {"--list-gpus"}, {"--list-cameras"}}) {
        const auto r = run_program(args, {}, "/dev/full");
        EXPECT_EQ(r.exit_code, 1) << args[0] << "\n" << r.err;
        EXPECT_NE(r.err.find("cannot write to standard output"), std::string::npos) << r.err;
    }
    // Without --json-stats nothing goes to standard output, and the run succeeds.
    EXPECT_EQ(run_program({"--nogui", "--files", folder.path().string()}, {}, "/dev/full").exit_code, 0);
}

// With both options given only the GPU list appears. The one line starting with "0: " also means
// that the test expects a machine with exactly one listed GPU.
TEST(Program, ListGpusAloneEvenWithListCameras) {
    const auto r = run_program({"--list-gpus", "--list-cameras"});
    EXPECT_EQ(r.exit_code, 0);
    // rfind with position 0 can match only at the very start, so this is a prefix check.
    EXPECT_EQ(r.out.rfind("0: ", 0), 0u) << r.out;
    EXPECT_EQ(count_lines_with(r.out, "\n"), 1u) << r.out;
}

TEST(Program, ListCamerasPrintsEveryBackEnd) {
    const auto r = run_program({"--list-cameras"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Without simulated cameras every back-end reports none.
    EXPECT_EQ(count_lines_with(r.out, "- [no cameras found for this API]\n"), 3u) << r.out;
}

// Follows a whole headless run, from the log lines through the JSON statistics to the vectors in
// the MAT files.
TEST(Program, HeadlessRunWritesOneMatFilePerFrame) {
    const unsigned frames = 6;
    SampleFolder folder(frames, 192, 160, {2.5, -1.25});
    const auto r = run_program({"--nogui", "--files", folder.path().string(), "--output", folder.output().string(),
                                "--output-processed-vecs", "--output-raw-vecs", "--json-stats"});
    ASSERT_EQ(r.exit_code, 0) << r.err;

    // Log lines in order on the error stream.
    const std::vector<std::string> lines = {
        "init cuda device idx 0, name ",
        "Input source: Files (length=6, ",
        "run pipeline\n",
        "image source finished, waiting for remaining buffers to finish processing\n",
        "stop pipeline\n",
        "done processing\n",
        "pipeline stopped\n",
    };
    // The search position moves past each match, so a line that appears only before its
    // predecessor counts as missing.
    size_t pos = 0;
    for (const auto& line : lines) {
        const size_t at = r.err.find(line, pos);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << r.err;
        pos = at + line.size();
    }
    EXPECT_NE(r.err.find(", uuid GPU-"), std::string::npos);

    // Exactly one JSON object on standard output, "fps" first.
    ASSERT_EQ(count_lines_with(r.out, "\n"), 1u) << r.out;
    // Checked on the raw text because nlohmann::json sorts object keys when parsing, which loses
    // the written order.
    EXPECT_EQ(r.out.rfind("{\"fps\":", 0), 0u) << r.out;
    const auto stats = nlohmann::json::parse(r.out);
    EXPECT_EQ(stats["frames"].get<uint64_t>(), frames);
    // A value written without fraction or exponent, such as 30, would parse as an integer and
    // fail.
    EXPECT_TRUE(stats["fps"].is_number_float());

    const auto mats = read_mat_files(folder.output());
    // Together with the names checked below, the exact count rules out extra files.
    ASSERT_EQ(mats.size(), frames);
    for (unsigned k = 0; k < frames; ++k) {
        const std::string name = "flow_" + std::to_string(k) + ".mat";
        // The presence check must stop the test first: reading a missing key from a const JSON
        // object is undefined.
        ASSERT_TRUE(mats.contains(name)) << name;
        EXPECT_EQ(mats[name]["image_number"]["value"].get<int>(), static_cast<int>(k));
    }
    // From the second frame on the vectors follow the shift (2.5, -1.25) px.
    for (unsigned k = 1; k < frames; ++k) {
        const auto& vars = mats["flow_" + std::to_string(k) + ".mat"];
        ASSERT_TRUE(vars.contains("processed_vecs")) << k;
        EXPECT_EQ(vars["processed_vecs"]["dtype"], "float32");
        // Rows come first: 160 / 10 and 192 / 12 both give one vector for 16 x 16 pixels, with two
        // components each.
        EXPECT_EQ(vars["processed_vecs"]["shape"], nlohmann::json({10, 12, 2}));
        EXPECT_NEAR(vars["processed_vecs"]["median"][0].get<double>(), 2.5, 0.1) << k;
        EXPECT_NEAR(vars["processed_vecs"]["median"][1].get<double>(), -1.25, 0.1) << k;
        EXPECT_GT(vars["processed_vecs"]["finite_fraction"].get<double>(), 0.9);
        EXPECT_EQ(vars["raw_vecs"]["dtype"], "int16");
        // Raw values are fixed point (32 = one pixel); the stacked field has the forward field
        // (48 x 40 cells at block size 4) over the backward one.
        EXPECT_EQ(vars["raw_vecs"]["shape"], nlohmann::json({80, 48, 2}));
        // The shift in raw units is 2.5 * 32 = 80 and -1.25 * 32 = -40. The tolerance of 4 is an
        // eighth of a pixel.
        EXPECT_NEAR(vars["raw_vecs"]["top_median"][0].get<double>(), 80, 4) << k;
        EXPECT_NEAR(vars["raw_vecs"]["top_median"][1].get<double>(), -40, 4) << k;
    }
}

// 0x10 is 16, which leaves 18 - 16 = 2 files to process. The logged length stays 18, because it
// counts the files found and not those left after the offset.
TEST(Program, FilesOffsetInHexSkipsSixteenFiles) {
    SampleFolder folder(18, 64, 48, {1.0, 0.0});
    const auto r = run_program({"--nogui", "--files", folder.path().string(), "--files-offset", "0x10",
                                "--json-stats", "--disable-post-process"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("Input source: Files (length=18, "), std::string::npos);
    EXPECT_NE(r.err.find(" ...)\n"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(r.out)["frames"].get<uint64_t>(), 2u);
}

// The vorticity flag does not count as choosing an output, so the program announces that it adds
// the processed vectors, and both variables must end up in the file.
TEST(Program, VorticityAloneTurnsOnProcessedVectors) {
    SampleFolder folder(3, 96, 64, {1.0, 1.0});
    const auto r = run_program({"--nogui", "--files", folder.path().string(), "--output", folder.output().string(),
                                "--output-vorticity"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("No --output flags enabled, turning on --output-processed-vecs\n"), std::string::npos);
    const auto mats = read_mat_files(folder.output());
    // Frame 2 is the last of three and has a predecessor to be compared with, which frame 0 lacks.
    ASSERT_TRUE(mats.contains("flow_2.mat"));
    EXPECT_TRUE(mats["flow_2.mat"].contains("processed_vecs"));
    EXPECT_TRUE(mats["flow_2.mat"].contains("vorticity"));
}

// Which frames carry vectors in each pair mode.
TEST(Program, PairModesChooseTheFramesWithVectors) {
    struct Case {
        std::vector<std::string> flags;
        std::set<int> with_vectors;
    };
    // Vectors are stored with the second frame of a pair. Without flags each frame pairs with the
    // one before it, giving 1 to 5. With --pairs the pairs are (0,1), (2,3), (4,5). The offset
    // moves them to (1,2), (3,4), which leaves frames 0 and 5 without a partner.
    const std::vector<Case> cases = {
        {{}, {1, 2, 3, 4, 5}},
        {{"--pairs"}, {1, 3, 5}},
        {{"--pairs", "--pairs-offset"}, {2, 4}},
    };
    SampleFolder folder(6, 64, 48, {1.0, 0.0});
    for (const auto& c : cases) {
        // The cases write the same file names into one folder, so leftovers could hide a file that
        // a later run failed to write. Removing a folder that does not exist yet is no error.
        fs::remove_all(folder.output());
        std::vector<std::string> args = {"--nogui", "--files", folder.path().string(), "--output",
                                         folder.output().string()};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const auto r = run_program(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const auto mats = read_mat_files(folder.output());
        // Frames without vectors still get a file; only the variable is absent from it.
        ASSERT_EQ(mats.size(), 6u);
        std::set<int> with_vectors;
        for (int k = 0; k < 6; ++k)
            if (mats["flow_" + std::to_string(k) + ".mat"].contains("processed_vecs"))
                with_vectors.insert(k);
        // The empty check comes first because back() on an empty vector is undefined.
        EXPECT_EQ(with_vectors, c.with_vectors) << (c.flags.empty() ? "continuous" : c.flags.back());
    }
}

}  // namespace

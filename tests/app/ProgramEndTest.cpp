// How a run of the real program ends when it does not simply run out of images: stopped by a
// signal, writing into closed pipes, into a full, read-only or vanished folder, or into a
// folder another run is using. Every file it leaves under a result name must load.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "MatFiles.h"
#include "ProgramProcess.h"
#include "ProgramRun.h"
#include "SampleFolder.h"
#include "cuda_proc/OpticalFlowSaver.h"

namespace fs = std::filesystem;

namespace {

// Names of all entries in the folder. The error code overloads make a folder that is missing, or
// vanishes during the listing, end the loop instead of throwing, so tests can poll before the
// program has created it.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec))
        names.insert(entry->path().filename().string());
    return names;
}

// Counts finished files only: partial files and the lock file do not have result names. A missing
// folder gives 0.
size_t result_files(const fs::path& folder) {
    size_t count = 0;
    for (const auto& name : names_in(folder))
        count += OpticalFlowSaver::is_result_file_name(name) ? 1 : 0;
    return count;
}

// The names a run without gaps leaves behind: a count of 3 gives flow_0.mat, flow_1.mat and
// flow_2.mat.
std::set<std::string> result_names(uint64_t count) {
    std::set<std::string> names;
    for (uint64_t k = 0; k < count; ++k)
        names.insert("flow_" + std::to_string(k) + ".mat");
    return names;
}

// Arguments for a run without a window that reads the sample images and writes to output; extra
// options go at the end.
std::vector<std::string> run_args(const SampleFolder& folder, const fs::path& output,
                                  std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--nogui", "--files", folder.path().string(), "--output", output.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Advances by one character after a match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
        ++n;
    return n;
}

// The end-of-run summary "N of M frames not saved; first: ...".
struct Summary {
    uint64_t not_saved = 0;
    uint64_t frames = 0;
    std::string first;
};

// Finds the first summary in the error text and fills the struct; returns false if there is none
// or its counts do not parse. For "9 of 16 frames not saved; first: X" it sets not_saved to 9,
// frames to 16 and first to "X".
bool parse_summary(const std::string& err, Summary& summary) {
    const std::string marker = " frames not saved; first: ";
    const size_t at = err.find(marker);
    if (at == std::string::npos)
        return false;
    // The counts start after the previous line break, or at the start of the text when the summary
    // is on its first line.
    const size_t line_start = err.rfind('\n', at) == std::string::npos ? 0 : err.rfind('\n', at) + 1;
    std::istringstream counts(err.substr(line_start, at - line_start));
    std::string of;
    counts >> summary.not_saved >> of >> summary.frames;
    summary.first = err.substr(at + marker.size(), err.find('\n', at) - at - marker.size());
    // Reading the last number reaches the end of the stream, which sets only the end flag. Testing
    // fail() accepts that and still rejects text that is not a number.
    return of == "of" && !counts.fail();
}

TEST(ProgramEnd, AStopSignalFinishesEveryFrameInFlightAndEveryFileBegun) {
    struct Case {
        int signal;
        const char* name;
        int exit_code;
    };
    SampleFolder folder(10, 192, 160, {1.5, -0.5});
    // The exit codes follow the shell convention of 128 plus the signal number: SIGINT is 2,
    // giving 130, and SIGTERM is 15, giving 143.
    for (const Case& c : {Case{SIGINT, "SIGINT", 130}, Case{SIGTERM, "SIGTERM", 143}}) {
        SCOPED_TRACE(c.name);
        // Both cases use the same folder, so files of the first would otherwise satisfy the wait
        // for 14 files at once.
        fs::remove_all(folder.output());
        ProgramProcess run(run_args(folder, folder.output(),
                                    {"--files-loop", "--output-processed-vecs", "--output-raw-vecs", "--json-stats"}));
        // Past the first pass over the folder, with frames queued at every stage.
        ASSERT_TRUE(eventually([&] { return result_files(folder.output()) >= 14; }, "14 files written"));
        run.send(c.signal);
        const ProgramResult r = run.wait();
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_NE(r.err.find(std::string(c.name) + " received: stopping the source"), std::string::npos) << r.err;
        // The two lines must be adjacent and in this order: processing finishes before the
        // pipeline reports its stop.
        EXPECT_NE(r.err.find("done processing\npipeline stopped\n"), std::string::npos) << r.err;
        // Every frame the source sent has its complete file, and nothing else is left.
        const uint64_t frames = nlohmann::json::parse(r.out)["frames"].get<uint64_t>();
        EXPECT_GE(frames, 14u);
        // Comparing whole sets catches a gap in the numbering as well as a leftover partial or
        // lock file.
        ASSERT_EQ(names_in(folder.output()), result_names(frames));
        const auto mats = read_mat_files(folder.output());
        for (uint64_t k = 0; k < frames; ++k) {
            const auto& variables = mats["flow_" + std::to_string(k) + ".mat"];
            EXPECT_EQ(variables["image_number"]["value"].get<uint64_t>(), k);
            // The vector arrays are checked from frame 1 on; for frame 0 only the image number is.
            if (k > 0) {
                EXPECT_EQ(variables["processed_vecs"]["shape"], nlohmann::json({10, 12, 2})) << k;
                EXPECT_EQ(variables["raw_vecs"]["shape"], nlohmann::json({80, 48, 2})) << k;
            }
        }
    }
}

// The exit code is 1 only where standard output is closed and statistics were asked for. A closed
// error stream, or a closed standard output that nothing is written to, leaves it at 0.
TEST(ProgramEnd, AClosedPipeFailsOnlyTheResultsWrittenIntoIt) {
    using Stream = ProgramProcess::Stream;
    struct Case {
        std::string what;
        std::vector<std::string> extra;
        Stream out;
        Stream err;
        int exit_code;
    };
    SampleFolder folder(6, 96, 64, {1.0, 0.5});
    const std::vector<Case> cases = {
        {"error stream closed", {}, Stream::file, Stream::closed_pipe, 0},
        {"standard output closed, statistics asked for", {"--json-stats"}, Stream::closed_pipe, Stream::file, 1},
        {"standard output closed, nothing written to it", {}, Stream::closed_pipe, Stream::file, 0},
        {"both closed, statistics asked for", {"--json-stats"}, Stream::closed_pipe, Stream::closed_pipe, 1},
    };
    // The log file goes on receiving every line while the error stream fails.
    const fs::path log_file = folder.path().string() + ".log";
    // ProgramProcess starts the program with this process's environment, so setting the variable
    // here reaches each run below. It is unset after the loop to keep it from later tests.
    setenv("QUENDA_LOG_FILE", log_file.c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder.output());
        ProgramProcess run(run_args(folder, folder.output(), c.extra), c.out, c.err);
        const ProgramResult r = run.wait();
        // A signal of 0 shows that SIGPIPE did not end the program, although ProgramProcess
        // restores its default action, which is to terminate.
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        const std::string log = (std::ostringstream() << std::ifstream(log_file).rdbuf()).str();
        EXPECT_NE(log.find("done processing\n"), std::string::npos) << log;
        if (c.exit_code == 1) {
            EXPECT_NE(log.find("cannot write to standard output"), std::string::npos) << log;
        }
        // The processing went on to the end either way.
        EXPECT_EQ(read_mat_files(folder.output()).size(), 6u);
    }
    unsetenv("QUENDA_LOG_FILE");
    fs::remove(log_file);
    // For these options the listing itself is the result, so failing to write it must fail the
    // program.
    for (const char* listing : {"--list-gpus", "--list-cameras"}) {
        ProgramProcess run({listing}, Stream::closed_pipe);
        const ProgramResult r = run.wait();
        EXPECT_EQ(r.exit_code, 1) << listing << "\n" << r.err;
    }
}

// A tmpfs mounted for one case, unmounted with the object.
class SmallMount {
public:
    SmallMount(const fs::path& where, const std::string& options, unsigned long flags) : path(where) {
        fs::create_directories(where);
        // A failed mount is recorded rather than thrown, so the test can skip itself where it
        // lacks the rights to mount.
        if (mount("tmpfs", where.c_str(), "tmpfs", flags, options.c_str()) != 0)
            error = std::strerror(errno);
    }
    ~SmallMount() {
        if (error.empty())
            umount2(path.c_str(), MNT_DETACH);
    }
    fs::path path;
    std::string error;  // empty when mounted
};

// On both disks the run has to go through all 16 frames and then exit with 2. On the full one some
// files fit; on the read-only one none do, so the summary must count all 16.
TEST(ProgramEnd, FramesThatCannotBeSavedAreReportedAndFailTheRun) {
    struct Case {
        std::string what;
        unsigned long flags;
        std::string reason;
        bool some_fit;
    };
    const unsigned frames = 16;
    SampleFolder folder(frames, 192, 160, {1.0, 0.5});
    // Each file holds about 32 KB (raw image and vectors, uncompressed): about half of them
    // fit in 256 KB, even with several written at once.
    for (const Case& c : {Case{"full disk", 0, "No space left on device", true},
                          Case{"read-only folder", MS_RDONLY, "Read-only file system", false}}) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop, so each case unmounts its disk before the next one mounts on
        // the same path, and before the sample folder around it is destroyed.
        const SmallMount disk(folder.path() / "disk", "size=256k", c.flags);
        if (!disk.error.empty())
            GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.error << "); mounting needs root";
        const ProgramResult r = run_program(
            run_args(folder, disk.path, {"--output-raw-images", "--output-no-compression", "--json-stats"}));
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find("not saved: failed to write " + disk.path.string() + "/flow_"), std::string::npos);
        Summary summary;
        ASSERT_TRUE(parse_summary(r.err, summary)) << r.err;
        EXPECT_EQ(summary.frames, frames);
        EXPECT_NE(summary.first.find(c.reason), std::string::npos) << summary.first;
        // The statistics still go to standard output.
        EXPECT_EQ(nlohmann::json::parse(r.out)["frames"].get<uint64_t>(), frames);
        // Whatever is in the folder is a whole file, and the summary counts what is missing.
        const auto left = names_in(disk.path);
        for (const auto& name : left)
            EXPECT_TRUE(OpticalFlowSaver::is_result_file_name(name)) << name;
        // Each frame is either a file or counted as lost: with 7 files left, the summary has to
        // say 9 of 16.
        EXPECT_EQ(left.size() + summary.not_saved, frames);
        EXPECT_EQ(!left.empty(), c.some_fit) << left.size();
        // An empty folder is not handed to the reader, which would start the script with no file
        // names.
        if (!left.empty()) {
            EXPECT_EQ(read_mat_files(disk.path).size(), left.size());
        }
    }
}

TEST(ProgramEnd, AnOutputFolderRemovedDuringTheRunFailsIt) {
    SampleFolder folder(6, 96, 64, {1.0, 0.5});
    ProgramProcess run(run_args(folder, folder.output(), {"--files-loop"}));
    ASSERT_TRUE(eventually([&] { return result_files(folder.output()) >= 3; }, "3 files written"));
    const fs::path moved = folder.path() / "moved";
    // A rename takes the whole folder away in one step while the program goes on writing; deleting
    // file by file would compete with new files appearing.
    fs::rename(folder.output(), moved);
    // The signal is sent only after a loss has been reported, so the run is certain to have both
    // reasons to end.
    ASSERT_TRUE(eventually([&] { return run.err_so_far().find("not saved") != std::string::npos; },
                           "a frame not saved"));
    run.send(SIGINT);
    const ProgramResult r = run.wait();
    // Lost frames outrank the stop by signal.
    EXPECT_EQ(r.exit_code, 2) << r.err;
    Summary summary;
    ASSERT_TRUE(parse_summary(r.err, summary)) << r.err;
    EXPECT_GE(summary.not_saved, 1u);
    EXPECT_NE(summary.first.find("No such file or directory"), std::string::npos) << summary.first;
    // The program must not create the folder again to go on saving.
    EXPECT_FALSE(fs::exists(folder.output()));
}

TEST(ProgramEnd, ASecondRunIntoTheSameFolderIsRefused) {
    SampleFolder folder(6, 96, 64, {1.0, 0.5});
    ProgramProcess first(run_args(folder, folder.output(), {"--files-loop"}));
    // A written file shows that the first run is well under way, so the second one meets a folder
    // in use.
    ASSERT_TRUE(eventually([&] { return result_files(folder.output()) >= 1; }, "a file written"));
    const ProgramResult second = run_program(run_args(folder, folder.output(), {"--json-stats"}));
    EXPECT_EQ(second.exit_code, 1) << second.err;
    EXPECT_NE(second.err.find("Error: the output folder " + folder.output().string() +
                              " is in use by another run of the program"),
              std::string::npos)
        << second.err;
    // The refusal has to come before the pipeline starts, and with no statistics printed.
    EXPECT_EQ(second.err.find("run pipeline"), std::string::npos) << second.err;
    EXPECT_TRUE(second.out.empty()) << second.out;
    first.send(SIGINT);
    const ProgramResult r = first.wait();
    EXPECT_EQ(r.exit_code, 130) << r.err;
    // Counted after the first run has ended, when the number can no longer change.
    const size_t written = result_files(folder.output());
    EXPECT_EQ(read_mat_files(folder.output()).size(), written);

    // The next run says once that it may replace earlier files, and removes what a process
    // ended in mid-write left behind.
    const fs::path partial = folder.output() / ".flow_2.mat.4242.0.tmp";
    { std::ofstream(partial) << "half"; }
    const ProgramResult next = run_program(run_args(folder, folder.output()));
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(count_of(next.err, "already holds " + std::to_string(written) + " flow_*.mat files of an earlier run"),
              1u)
        << next.err;
    EXPECT_EQ(count_of(next.err, "removed 1 unfinished files of an interrupted run"), 1u) << next.err;
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_EQ(read_mat_files(folder.output()).size(), written);
}

}  // namespace

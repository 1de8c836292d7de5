/*
 * Runs a separate log writer program and compares what it leaves on its error stream with what it
 * leaves in the file named by QUENDA_LOG_FILE. A child process gives each run its own environment
 * and its own descriptor 2, which the test process could not vary cleanly for itself. run_writer()
 * prepares both, waits for the child and returns exit status and text; the tests then compare
 * bytes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"

// POSIX leaves this declaration to the program. It must stay outside the unnamed namespace to
// refer to the C library's variable.
extern char** environ;

namespace {

std::string read_file(const std::filesystem::path& path) {
    // A path that cannot be opened yields an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct WriterRun {
    // Exit code of the writer, or -1 if it could not be started or did not exit normally.
    int status;
    std::string err;  // the error stream, byte for byte
};

// Runs the log writer with QUENDA_LOG_FILE set to log_file (or unset) and the rest of
// this process's environment.
WriterRun run_writer(const TempDir& dir, const std::optional<std::string>& log_file, const std::vector<std::string>& args) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        // rfind() from position 0 tests the prefix alone. Dropping an inherited setting keeps the
        // unset case truly unset and avoids two entries for one name.
        if (std::string(*e).rfind("QUENDA_LOG_FILE=", 0) != 0) {
            env.emplace_back(*e);
        }
    }
    if (log_file) {
        env.push_back("QUENDA_LOG_FILE=" + *log_file);
    }
    std::vector<std::string> argv_text{LOG_WRITER};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    // The pointers refer to the strings' own buffers, so argv_text and env must not change or go
    // away before posix_spawn() returns.
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string err_path = (dir.path / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    int error = posix_spawn(&pid, LOG_WRITER, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn() returns the error number itself instead of setting errno.
    if (error != 0) {
        return {-1, ""};
    }
    int status = 0;
    // The child must have ended before its error stream is read, or the text could be incomplete.
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(err_path)};
}

}  // namespace

TEST(Log, WithoutLogFileLinesGoToTheErrorStreamOnly) {
    TempDir dir;
    // The arguments pass through no shell, so the empty one and the double space arrive unchanged.
    WriterRun run = run_writer(dir, std::nullopt, {"lines", "first", "", "third with  spaces"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "first\n\nthird with  spaces\n");
}

TEST(Log, WritableLogFileIsTruncatedAndGetsTheSameBytes) {
    TempDir dir;
    std::string log_file = (dir.path / "morvalen.log").string();
    // The temporary stream is closed at the end of the statement, so the old content is on disk
    // before the writer starts.
    std::ofstream(log_file) << "old content that must go\n";
    WriterRun run = run_writer(dir, log_file, {"lines", "run pipeline", "stop pipeline"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "run pipeline\nstop pipeline\n");
    EXPECT_EQ(read_file(log_file), run.err);
}

TEST(Log, LogFileInAMissingFolderIsReportedOnceThenAfterEveryLine) {
    TempDir dir;
    std::string log_file = (dir.path / "missing" / "morvalen.log").string();
    WriterRun run = run_writer(dir, log_file, {"lines", "one", "two"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "failed to open QUENDA_LOG_FILE " + log_file +
                           "\none\nlog file output stream failed\ntwo\nlog file output stream failed\n");
}

TEST(Log, LinesFromManyThreadsStayWholeAndMatchTheFile) {
    TempDir dir;
    std::string log_file = (dir.path / "threads.log").string();
    const int threads = 8, lines = 300;
    WriterRun run = run_writer(dir, log_file, {"threads", std::to_string(threads), std::to_string(lines)});
    ASSERT_EQ(run.status, 0) << run.err;
    // Serialised lines: both streams hold the same lines in the same order.
    EXPECT_EQ(read_file(log_file), run.err);

    std::istringstream in(run.err);
    std::string line;
    std::map<int, int> next_line;  // per thread, the next expected line number
    int total = 0;
    while (std::getline(in, line)) {
        int t = -1, l = -1;
        char rest[64] = {};
        // The width 63 leaves room for the terminating null in rest. sscanf() ignores trailing
        // text, so the line is rebuilt and compared in full below.
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d %63s", &t, &l, rest), 3) << line;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, threads);
        EXPECT_EQ(line, "thread " + std::to_string(t) + " line " + std::to_string(l) + " " +
                            std::string(40, char('a' + t % 26)));
        // A thread's first lookup creates the entry with 0, the number its first line must have.
        EXPECT_EQ(l, next_line[t]) << "lines of one thread keep their order";
        next_line[t] = l + 1;
        ++total;
    }
    // 8 * 300 = 2400. Lines lost at a thread's end leave the order check satisfied and show up
    // here.
    EXPECT_EQ(total, threads * lines);
}

/*
 * Tests the lock that keeps two runs out of one output folder, and the file name rules and
 * clean-up applied to such a folder. Locks are taken twice within this process, then across a
 * fork, where two pipes fix the order of events. The tests work in a temporary folder of their
 * own, so they share no state on disk.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "OutputFolderLock.h"
#include "cuda_proc/OpticalFlowSaver.h"

namespace fs = std::filesystem;

namespace {

// A new empty folder for one test, deleted with its contents when the object goes out of scope.
// Locks declared after it are destroyed first, while the folder still exists.
class Folder {
public:
    Folder() {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/morvalen-lock-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~Folder() {
        // The overload taking an error code reports a failed removal without throwing, which a
        // destructor must not do.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// Tries to take the lock and returns the text of the refusal. A lock that does succeed is released
// again at the end of the try block, and the fallback text then fails the caller's comparison.
// Other exceptions pass through to the test.
std::string busy_message(const fs::path& folder) {
    try {
        OutputFolderLock second(folder.string());
    } catch (const OutputFolderBusy& error) {
        return error.what();
    }
    return "not refused";
}

TEST(OutputFolderLock, ASecondLockIsRefusedUntilTheFirstIsReleased) {
    Folder folder;
    const fs::path lock_file = folder.path / OutputFolderLock::lock_file_name;
    {
        OutputFolderLock first(folder.path.string());
        EXPECT_TRUE(first.held());
        EXPECT_TRUE(fs::exists(lock_file));
        EXPECT_EQ(busy_message(folder.path), "the output folder " + folder.path.string() +
                                                 " is in use by another run of the program (it holds " +
                                                 lock_file.string() + ")");
    }
    // Leaving the block ran the destructor of first, which is expected to delete the lock file as
    // well as release the lock.
    EXPECT_FALSE(fs::exists(lock_file));
    OutputFolderLock again(folder.path.string());
    EXPECT_TRUE(again.held());
}

// Another process holds the lock until the test lets it go; a process that ends, however it
// ends, releases it.
TEST(OutputFolderLock, ALockHeldByAnotherProcessRefusesThisOne) {
    Folder folder;
    // One pipe for each direction: the child writes to locked once it has the lock, and the parent
    // writes to release when the child may end.
    int locked[2];
    int release[2];
    ASSERT_EQ(pipe(locked), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        OutputFolderLock held(folder.path.string());
        char byte = 1;
        // The byte is sent only after the constructor of held has returned, so the parent cannot
        // try the folder too early. The read then blocks, keeping the lock in place while the
        // parent checks the refusal.
        if (write(locked[1], &byte, 1) != 1 || read(release[0], &byte, 1) != 1)
            _exit(2);
        _exit(0);  // no destructor: the lock file stays, the lock goes with the process
    }
    char byte = 0;
    ASSERT_EQ(read(locked[0], &byte, 1), 1);
    EXPECT_NE(busy_message(folder.path).find("is in use by another run"), std::string::npos);
    ASSERT_EQ(write(release[1], &byte, 1), 1);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The child left its lock file behind, so this shows that a leftover file alone does not make
    // a folder busy.
    OutputFolderLock after(folder.path.string());
    EXPECT_TRUE(after.held());
    for (int fd : {locked[0], locked[1], release[0], release[1]})
        close(fd);
}

TEST(OutputFolderLock, AMissingFolderIsReportedWithTheSystemsReason) {
    Folder folder;
    try {
        OutputFolderLock lock((folder.path / "missing").string());
        FAIL() << "locked a missing folder";
    } catch (const OutputFolderBusy&) {
        // This handler stands before the general one so that a busy refusal cannot pass for the
        // system error expected below.
        FAIL() << "reported as busy";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("No such file or directory"), std::string::npos) << error.what();
    }
}

// A result name is flow_, decimal digits and .mat, with nothing before or after. The digits may
// exceed 32 bits, as 12345678901 does. A partial name is a dot, a result name, two numbers and
// .tmp; lacking the dot or the .tmp, it does not count.
TEST(OutputFolderContents, NamesOfResultAndPartialFiles) {
    const std::vector<std::pair<std::string, bool>> results = {
        {"flow_0.mat", true},      {"flow_12345678901.mat", true}, {"flow_.mat", false},
        {"flow_1a.mat", false},    {"flow_1.mat.bak", false},      {"xflow_1.mat", false},
        {".flow_1.mat", false},    {"flow_-1.mat", false},
    };
    for (const auto& [name, expected] : results)
        EXPECT_EQ(OpticalFlowSaver::is_result_file_name(name), expected) << name;
    const std::vector<std::pair<std::string, bool>> partials = {
        {".flow_7.mat.123.4.tmp", true}, {"flow_7.mat.123.4.tmp", false}, {".flow_7.mat.123.4", false},
        {".flow_x.mat.1.2.tmp", false},  {".notes.mat.1.2.tmp", false},   {".flow_7.mat", false},
    };
    for (const auto& [name, expected] : partials)
        EXPECT_EQ(OpticalFlowSaver::is_partial_file_name(name), expected) << name;
}

TEST(OutputFolderContents, TidyingCountsResultsAndRemovesOnlyPartialFiles) {
    Folder folder;
    for (const char* name : {"flow_1.mat", "flow_20.mat", "flow_x.mat", "notes.txt", ".flow_3.mat.99.0.tmp",
                             ".flow_4.mat.99.1.tmp", ".other.tmp"})
        std::ofstream(folder.path / name) << "x";
    // A folder with a result name: it must be neither counted nor removed, so the count below
    // stays at 2.
    fs::create_directory(folder.path / "flow_5.mat");
    const auto contents = OpticalFlowSaver::tidy_output_folder(folder.path.string());
    EXPECT_EQ(contents.result_files, 2u);
    EXPECT_EQ(contents.partial_files_removed, 2u);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.path))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"flow_1.mat", "flow_20.mat", "flow_x.mat", "notes.txt", ".other.tmp",
                                           "flow_5.mat"}));
    // A missing folder counts as empty and raises no error.
    EXPECT_EQ(OpticalFlowSaver::tidy_output_folder((folder.path / "missing").string()).result_files, 0u);
}

}  // namespace

// The --list-cameras listing in a fresh process: what it prints for each back-end and what
// the Vimba X start-up logs with and without its transport-layer path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace {

// exit_code is -1 when std::system reports no normal exit, so a crash cannot be read as success.
struct Outcome {
    int exit_code;
    std::string out;
    std::string err;
};

// A file that cannot be opened yields an empty string, not an error; the comparison in the calling
// test then shows the difference.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the program with the simulation variables cleared except those given.
Outcome run(const std::string& program, const std::string& environment, const std::string& arguments) {
    // ctest runs the cases in parallel processes: each needs files of its own.
    std::string base = testing::TempDir() + "listing-" + std::to_string(getpid());
    // Both streams go to separate files because the tests compare standard output exactly but only
    // search the log.
    std::string out = base + ".out";
    std::string err = base + ".err";
    // env handles the -u removals before the assignments that follow, so a variable named in
    // environment survives its own removal. That argument stays unquoted on purpose: "A=1 B=2" has
    // to split into two assignments. The program and file paths are quoted and may contain spaces.
    std::string command = "env -u GENICAM_GENTL64_PATH -u MORVALEN_SIM_VIMBA_CAMERAS -u MORVALEN_SIM_NEOAPI_CAMERAS "
                          "-u MORVALEN_SIM_VIMBA_STARTUP_ERROR -u QUENDA_LOG_FILE " +
                          environment + " '" + program + "' " + arguments + " >'" + out + "' 2>'" + err + "'";
    // The call blocks until the program has ended, so both files are complete when they are read,
    // and they are read before they are removed.
    int status = std::system(command.c_str());
    Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return outcome;
}

const std::string nothing_found =
    "Vimba\n- [no cameras found for this API]\nAravis\n- [no cameras found for this API]\n"
    "NeoAPI\n- [no cameras found for this API]\n";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
    // twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// The same listing from the test driver and, where it is built, from the program itself.
class Listing : public testing::TestWithParam<std::pair<std::string, std::string>> {
protected:
    void SetUp() override {
        // An empty path marks a program that was not built. Skipping in SetUp also keeps the test
        // body from running.
        if (GetParam().first.empty()) {
            GTEST_SKIP() << "the program is not part of this build";
        }
    }
    Outcome list(const std::string& environment) {
        return run(GetParam().first, environment, GetParam().second);
    }
};

TEST_P(Listing, WithoutCamerasEveryBackEndSaysSo) {
    Outcome o = list("");
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.out, nothing_found);
    EXPECT_TRUE(contains(o.err, "vimba init\nmissing GENICAM_GENTL64_PATH, disabling vimba\n")) << o.err;
}

TEST_P(Listing, SimulatedCamerasAreCountedFromZeroPerBackEnd) {
    // The path only has to be set for the simulated start-up to go ahead; the folder need not
    // exist.
    Outcome o = list("GENICAM_GENTL64_PATH=/nonexistent MORVALEN_SIM_VIMBA_CAMERAS=2 MORVALEN_SIM_NEOAPI_CAMERAS=3");
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.out,
              "Vimba\n- 0: Allied Vision Sim-0\n- 1: Allied Vision Sim-1\nAravis\n- [no cameras found for this API]\n"
              "NeoAPI\n- 0: Baumer VCXG-SIM\n- 1: Baumer VCXG-SIM\n- 2: Baumer VCXG-SIM\n");
    EXPECT_TRUE(contains(o.err, "vimba init\nvimba found 1 transport layers\n"
                                "found transport layer Vimba Simulated Transport Layer\n"))
        << o.err;
    EXPECT_TRUE(contains(o.err, "vimba shutdown\n")) << o.err;
}

// Standard output is the same as with Vimba disabled, so only the log line shows that the start-up
// took place.
TEST_P(Listing, VimbaWithItsPathButNoCamerasListsNone) {
    Outcome o = list("GENICAM_GENTL64_PATH=/nonexistent");
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.out, nothing_found);
    EXPECT_TRUE(contains(o.err, "vimba found 1 transport layers\n")) << o.err;
}

TEST_P(Listing, FailedVimbaStartUpIsLoggedAndNotRetried) {
    // Two cameras are offered, so the empty Vimba section can only come from the failed start-up.
    Outcome o = list("GENICAM_GENTL64_PATH=/nonexistent MORVALEN_SIM_VIMBA_CAMERAS=2 MORVALEN_SIM_VIMBA_STARTUP_ERROR=-16");
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.out, nothing_found);
    // The message is checked in two pieces to leave out the source line number between them, which
    // changes with edits to VimbaAPI.cpp.
    EXPECT_TRUE(contains(o.err, "vimba init\nvimba init failed: src/VimbaAPI.cpp:")) << o.err;
    EXPECT_TRUE(contains(o.err, ": VmbErrorNoTL - No transport layers are found\n")) << o.err;
    EXPECT_FALSE(contains(o.err, "vimba shutdown")) << o.err;
}

// Test names must be unique within the suite: a third program would also be called "morvalen" here
// and needs a name of its own.
INSTANTIATE_TEST_SUITE_P(Programs, Listing,
                         testing::Values(std::pair<std::string, std::string>{LIST_DRIVER, ""},
                                         std::pair<std::string, std::string>{MORVALEN_PROGRAM, "--list-cameras"}),
                         [](const auto& info) { return info.index == 0 ? "driver" : "morvalen"; });

TEST(ListingDriver, ListsTheAravisFakeCamera) {
    Outcome o = run(LIST_DRIVER, "", "--fake-aravis");
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.out, "Vimba\n- [no cameras found for this API]\nAravis\n- 0: Aravis Fake\n"
                     "NeoAPI\n- [no cameras found for this API]\n");
}

TEST(ListingDriver, VimbaStartUpRunsOncePerProcess) {
    Outcome without = run(LIST_DRIVER, "", "--twice");
    EXPECT_EQ(without.out, nothing_found + nothing_found);
    EXPECT_EQ(occurrences(without.err, "vimba init\n"), 1u);
    EXPECT_EQ(occurrences(without.err, "missing GENICAM_GENTL64_PATH"), 1u);

    // A failed start-up counts as the one attempt too: the second listing must not log the failure
    // again.
    Outcome failing = run(LIST_DRIVER, "GENICAM_GENTL64_PATH=/x MORVALEN_SIM_VIMBA_STARTUP_ERROR=-16", "--twice");
    EXPECT_EQ(occurrences(failing.err, "vimba init failed: "), 1u);
}

}  // namespace

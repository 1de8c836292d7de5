/*
 * Checks the stop-signal handling by raising real signals in forked children and comparing how
 * each child ended with a table.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "StopSignals.h"

namespace {

// The handlers are process-wide, so every case runs in a child process of its own and reports
// through its exit status.
int exit_status_of(void (*body)()) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        // _exit skips the exit handlers and stream flushing inherited from the test process.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit status is at most 255, so values from 1000 up can only mean death by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

struct SignalCase {
    std::string what;
    void (*body)();
    int exit_status;  // 1000 + n: ended by signal n
};

TEST(StopSignals, FirstStopIsRecordedSecondEndsAtOnceAndClosedPipesAreIgnored) {
    const std::vector<SignalCase> cases = {
        {"a first SIGTERM is only recorded",
         [] {
             StopSignals::install();
             raise(SIGTERM);
             // The failing cases use different codes from 10 to 14, so the reported status tells
             // which check went wrong.
             _exit(StopSignals::requested() && StopSignals::received() == SIGTERM ? 0 : 10);
         },
         0},
        {"a second signal ends the process with 128 + its number",
         [] {
             StopSignals::install();
             raise(SIGINT);
             raise(SIGTERM);
             // Reached only if the second signal did not end the process; the expected status is
             // 128 + 15 = 143.
             _exit(11);
         },
         128 + SIGTERM},
        {"the first signal's number is kept",
         [] {
             StopSignals::install();
             raise(SIGINT);
             _exit(StopSignals::received() == SIGINT ? 0 : 12);
         },
         0},
        {"SIGPIPE neither ends the process nor asks for a stop",
         [] {
             StopSignals::install();
             raise(SIGPIPE);
             _exit(StopSignals::requested() ? 13 : 0);
         },
         0},
        {"without the handlers SIGINT ends the process",
         [] {
             // Relies on the parent never installing the handlers, since a forked child would
             // inherit them.
             raise(SIGINT);
             _exit(14);
         },
         1000 + SIGINT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exit_status_of(c.body), c.exit_status) << c.what;
}

TEST(StopSignals, NamesTheSignalsItHandles) {
    EXPECT_STREQ(StopSignals::name(SIGINT), "SIGINT");
    EXPECT_STREQ(StopSignals::name(SIGTERM), "SIGTERM");
    // SIGHUP stands for the signals without a name of their own.
    EXPECT_STREQ(StopSignals::name(SIGHUP), "another signal");
}

}  // namespace

#include "StopSignals.h"

#include <unistd.h>

#include <atomic>
#include <csignal>

namespace {

// Written by the handler, read by the controlling thread. A lock-free atomic is safe to
// touch in a signal handler; it also orders the write for the thread that polls it.
std::atomic<int> first_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void on_stop_signal(int signal) {
    int none = 0;
    if (first_signal.compare_exchange_strong(none, signal)) return;
    // Only async-signal-safe calls from here on. Files still being written stay under their
    // temporary names, so no result file is left incomplete.
    static const char message[] = "second stop signal: ending at once\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
    _exit(128 + signal);
}

}  // namespace

void StopSignals::install() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // Restarted system calls keep the element threads' reads and writes from failing with
    // EINTR while the stop is prepared.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

bool StopSignals::requested() {
    return first_signal.load() != 0;
}

int StopSignals::received() {
    return first_signal.load();
}

const char* StopSignals::name(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "another signal";
    }
}

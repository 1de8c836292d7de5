#include "Log.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>

#include "Dialog.h"

bool gui_enabled = false;

namespace {

// The log state is never destroyed: threads and static objects may still log while the
// process exits, after function-local and global objects of other files are gone. Every line
// is flushed, so nothing is lost when the operating system closes the file.
struct LogState {
    std::once_flag file_once;
    std::optional<std::ofstream> file;
    // Serialises whole lines: without it, lines from different threads could interleave and
    // the unsynchronised file stream would be a data race.
    std::mutex mutex;
};

LogState& log_state() {
    static LogState* state = new LogState();
    return *state;
}

void open_log_file(LogState& state) {
    const char* path = std::getenv("QUENDA_LOG_FILE");
    if (path == nullptr) {
        return;
    }
    state.file.emplace(path, std::ios::out | std::ios::trunc);
    if (!state.file->is_open()) {
        std::cerr << "failed to open QUENDA_LOG_FILE " << path << "\n" << std::flush;
    }
}

}  // namespace

void log_message(const std::string& text) {
    LogState& state = log_state();
    std::call_once(state.file_once, open_log_file, std::ref(state));
    std::lock_guard lock(state.mutex);
    std::cerr << text << std::flush;
    // A failed write (a closed pipe, a full disk) loses this line only: the stream is made
    // usable again for the next one, and the run goes on.
    if (!std::cerr) {
        std::cerr.clear();
    }
    if (state.file) {
        *state.file << text << std::flush;
        if (!state.file->good()) {
            std::cerr << "log file output stream failed\n" << std::flush;
        }
    }
}

LogLine::~LogLine() {
    *this << '\n' << std::flush;
    log_message(str());
}

void show_fatal_error(const std::string& text) {
    LogLine() << "fatal error: " << text;
    if (gui_enabled) {
        Dialog::message("Fatal error", text, DialogChoice::ok, DialogIcon::error);
    }
    std::abort();
}

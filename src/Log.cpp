#include "Log.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>

#include "Dialog.h"

bool gui_enabled = false;

namespace {

std::once_flag log_file_once;
std::optional<std::ofstream> log_file;
// Serialises whole lines: without it, lines from different threads could interleave and
// the unsynchronised file stream would be a data race.
std::mutex log_mutex;

void open_log_file() {
    const char* path = std::getenv("QUENDA_LOG_FILE");
    if (path == nullptr) {
        return;
    }
    log_file.emplace(path, std::ios::out | std::ios::trunc);
    if (!log_file->is_open()) {
        std::cerr << "failed to open QUENDA_LOG_FILE " << path << "\n" << std::flush;
    }
}

}  // namespace

void log_message(const std::string& text) {
    std::call_once(log_file_once, open_log_file);
    std::lock_guard lock(log_mutex);
    std::cerr << text << std::flush;
    if (log_file) {
        *log_file << text << std::flush;
        if (!log_file->good()) {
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

#pragma once

#include <sstream>
#include <string>

// Writes text unchanged to the error stream and, when QUENDA_LOG_FILE names a file, to that
// file as well; both are flushed. The file is opened once, on the first call. Lines written
// from several threads never interleave.
void log_message(const std::string& text);

// One log line: stream text into it; its destructor appends a newline and logs the whole
// line with a single log_message call.
class LogLine : public std::ostringstream {
public:
    LogLine() = default;
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;
    ~LogLine() override;
};

// Set by the entry just before the main window is created; tells show_fatal_error that it
// may show a message box.
extern bool gui_enabled;

// Logs "fatal error: " + text, shows a message box when the window is in use and aborts.
[[noreturn]] void show_fatal_error(const std::string& text);

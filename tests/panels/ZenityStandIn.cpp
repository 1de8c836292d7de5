/*
 * Redirects the program's zenity calls to a script in the test tree and reads back what was asked.
 * Control goes out through the environment: the constructor sets PATH and the log variable, and
 * answer(), cancel(), hold() and release() change variables that child processes started later
 * inherit. Data comes back through the file "calls" in a private temporary folder, which calls()
 * parses and messages() and chooser_titles() filter. The environment and gui_enabled belong to the
 * whole process, so objects must be destroyed in reverse order of creation for the saved values to
 * come back correctly.
 */
#include "ZenityStandIn.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Log.h"

namespace {

constexpr const char* log_variable = "MORVALEN_TEST_ZENITY_LOG";
constexpr const char* answer_variable = "MORVALEN_TEST_ZENITY_ANSWER";
constexpr const char* hold_variable = "MORVALEN_TEST_ZENITY_HOLD";

// The value of the first "--name=" argument of a call, or nothing.
bool option_value(const std::vector<std::string>& call, const std::string& name, std::string& value) {
    const std::string prefix = "--" + name + "=";
    for (const std::string& argument : call) {
        // A match counts at position 0 alone, and the first matching argument wins. With name
        // "text", "--text=a=b" gives "a=b"; value stays untouched when nothing matches.
        if (argument.rfind(prefix, 0) == 0) {
            value = argument.substr(prefix.size());
            return true;
        }
    }
    return false;
}

bool has(const std::vector<std::string>& call, const std::string& argument) {
    return std::find(call.begin(), call.end(), argument) != call.end();
}

}  // namespace

ZenityStandIn::ZenityStandIn() {
    // The process id separates test programs running at once, and the object's address separates
    // objects alive at once within one program.
    folder = std::filesystem::temp_directory_path() /
             ("morvalen-zenity-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(folder);
    const char* path = std::getenv("PATH");
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    saved_path = path != nullptr ? path : "/usr/bin:/bin";
    const std::string stand_in_folder = std::string(MORVALEN_SOURCE_DIR) + "/tests/panels";
    setenv("PATH", (stand_in_folder + ":" + saved_path).c_str(), 1);
    const char* display = std::getenv("DISPLAY");
    had_display = display != nullptr && *display != '\0';
    if (!had_display) {
        setenv("DISPLAY", ":none", 1);
    }
    setenv(log_variable, (folder / "calls").c_str(), 1);
    unsetenv(answer_variable);
    unsetenv(hold_variable);
    saved_gui_enabled = gui_enabled;
    gui_enabled = true;
}

ZenityStandIn::~ZenityStandIn() {
    gui_enabled = saved_gui_enabled;
    setenv("PATH", saved_path.c_str(), 1);
    if (!had_display) {
        unsetenv("DISPLAY");
    }
    unsetenv(log_variable);
    unsetenv(answer_variable);
    unsetenv(hold_variable);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void ZenityStandIn::answer(const std::string& text) {
    setenv(answer_variable, text.c_str(), 1);
}

void ZenityStandIn::cancel() {
    unsetenv(answer_variable);
}

void ZenityStandIn::hold() {
    std::error_code ignored;
    // A "release" file left by an earlier hold() and release() would let the next chooser go at
    // once.
    std::filesystem::remove(folder / "release", ignored);
    setenv(hold_variable, (folder / "release").c_str(), 1);
}

void ZenityStandIn::release() {
    // The temporary stream closes at the end of this statement, so the file exists before the
    // variable goes. A chooser already running keeps its own copy of the environment; unsetting
    // affects later ones.
    std::ofstream(folder / "release").put('\n');
    unsetenv(hold_variable);
}

std::vector<std::vector<std::string>> ZenityStandIn::calls() const {
    std::vector<std::vector<std::string>> result;
    std::ifstream in(folder / "calls");
    std::string line;
    // Records end with \036 and arguments with \037, so line breaks inside an argument survive.
    // "--info\037--text=two\nlines\037\036" is read as one call with two arguments. If the log
    // does not exist, the stream fails at once and the result is empty.
    while (std::getline(in, line, '\036')) {
        std::vector<std::string> call;
        std::istringstream arguments(line);
        std::string argument;
        while (std::getline(arguments, argument, '\037')) {
            call.push_back(argument);
        }
        result.push_back(std::move(call));
    }
    return result;
}

std::vector<std::string> ZenityStandIn::messages() const {
    std::vector<std::string> texts;
    for (const auto& call : calls()) {
        std::string text;
        if (!has(call, "--file-selection") && option_value(call, "text", text)) {
            texts.push_back(text);
        }
    }
    return texts;
}

std::vector<std::string> ZenityStandIn::chooser_titles() const {
    std::vector<std::string> titles;
    for (const auto& call : calls()) {
        std::string title;
        if (has(call, "--file-selection") && option_value(call, "title", title)) {
            titles.push_back(title);
        }
    }
    return titles;
}

void ZenityStandIn::clear_log() {
    std::error_code ignored;
    std::filesystem::remove(folder / "calls", ignored);
}

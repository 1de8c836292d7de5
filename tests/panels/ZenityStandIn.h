#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Puts tests/panels/zenity first on PATH for the life of the object and lets dialogs show
// (gui_enabled, a DISPLAY value when there is none: the stand-in needs no display). Choosers
// cancel until answer() is called. Every call's argument vector is logged and can be read
// back, so a test sees the message boxes the program showed.
class ZenityStandIn {
public:
    ZenityStandIn();
    ~ZenityStandIn();
    ZenityStandIn(const ZenityStandIn&) = delete;
    ZenityStandIn& operator=(const ZenityStandIn&) = delete;

    // Choosers opened from now on print text (zenity adds a newline).
    void answer(const std::string& text);
    // Choosers opened from now on are cancelled.
    void cancel();
    // Choosers opened from now on stay open until release().
    void hold();
    void release();

    // Every call so far, each as its argument vector without the program name.
    std::vector<std::vector<std::string>> calls() const;
    // The texts (--text=...) of the message boxes shown so far, in order.
    std::vector<std::string> messages() const;
    // The titles (--title=...) of the choosers opened so far, in order.
    std::vector<std::string> chooser_titles() const;
    void clear_log();

private:
    std::filesystem::path folder;
    std::string saved_path;
    bool had_display;
    bool saved_gui_enabled;
};

#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

enum class DialogIcon { info, warning, error, question };
enum class DialogChoice { ok, ok_cancel, yes_no };
enum class DialogButton { cancel, ok, yes, no };

// Folder and file choosers and message boxes, each a zenity process started with an
// argument vector (never through a shell). A chooser is polled with ready() once per
// window frame; a message box blocks until it is closed. Without zenity, without a
// display, or while gui_enabled is false, nothing is shown: the dialog is logged and
// behaves as cancelled. zenity ends with the program however the program ends.
class Dialog {
public:
    // Folder chooser opening in default_path ("" for zenity's default).
    static Dialog select_folder(const std::string& title, const std::string& default_path = "");
    // File chooser; filters are pairs of (name, space-separated patterns), for example
    // {"All Files", "*"}.
    static Dialog open_file(const std::string& title, const std::string& default_path = "",
                            const std::vector<std::string>& filters = {}, bool multiple = false);
    // Message box; returns the button the user pressed (cancel when it was closed otherwise
    // or could not be shown).
    static DialogButton message(const std::string& title, const std::string& text,
                                DialogChoice choice = DialogChoice::ok, DialogIcon icon = DialogIcon::info);

    // The zenity argument vectors (program name first).
    static std::vector<std::string> select_folder_arguments(const std::string& title, const std::string& default_path);
    static std::vector<std::string> open_file_arguments(const std::string& title, const std::string& default_path,
                                                        const std::vector<std::string>& filters, bool multiple);
    static std::vector<std::string> message_arguments(const std::string& title, const std::string& text,
                                                      DialogChoice choice, DialogIcon icon);
    // Empty when dialogs can be shown, else why not ("gui disabled", "no display",
    // "zenity not found").
    static std::string unavailable_reason();
    // Ends every chooser or message box still open (their window has gone, so nobody can
    // answer them); each then reads as cancelled and its object no longer waits.
    static void close_all();

    Dialog(Dialog&& other) noexcept;
    Dialog& operator=(Dialog&& other) noexcept;
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;
    // A chooser still open is waited for, as the user has to close it.
    ~Dialog();

    // True once the chooser has been closed; waits up to timeout_ms for that.
    bool ready(int timeout_ms = 20);
    // Waits for the chooser to close; its answer as zenity printed it (a trailing newline
    // included), empty when cancelled.
    std::string result();
    // The answer split into one path per line (no empty entries).
    std::vector<std::string> result_paths();
    // Exit status of zenity: 0 accepted, 1 cancelled or closed, -1 not shown.
    int exit_status();

private:
    Dialog() = default;
    void launch(const std::vector<std::string>& arguments, const std::string& description);
    void collect(int timeout_ms);
    void wait_closed();

    pid_t pid = -1;
    int output_fd = -1;
    bool closed = true;
    int status = -1;
    std::string output;
    std::string description;  // for log lines: kind and title
};

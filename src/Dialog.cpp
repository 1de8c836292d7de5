/*
 * Runs zenity as a child process and turns its standard output and exit status into an answer. The
 * argument builders produce the command line, launch forks and execs it, and collect reads the
 * output pipe until it ends, then reaps the child and records the status. The waiting and polling
 * calls go through collect, so a dialog is reaped in one place. A dialog that was never launched
 * keeps closed true and status -1, which reads as cancelled. The pids of running children sit in a
 * mutex-guarded set shared by all dialogs.
 */
#include "Dialog.h"

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>

#include "Log.h"

extern char** environ;

namespace {

std::string find_zenity() {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t begin = 0;
    // The <= lets an empty last entry be tried too. An empty entry means the current folder:
    // "/a::/b" tries /a/zenity, ./zenity and /b/zenity. After the last entry begin is size() + 1,
    // which ends the loop.
    while (begin <= folders.size()) {
        size_t end = folders.find(':', begin);
        if (end == std::string::npos) {
            end = folders.size();
        }
        std::string folder = folders.substr(begin, end - begin);
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/zenity";
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        begin = end + 1;
    }
    return "";
}

bool has_display() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// zenity opens a folder when --filename names it with a trailing slash; relative paths
// are not resolved by the chooser, so they are made absolute here.
std::string chooser_filename(const std::string& default_path, bool folder) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(default_path, error);
    if (error) {
        path = default_path;
    }
    std::string text = path.lexically_normal().string();
    // With /work as current folder, "data" becomes "/work/data/" if it is an existing folder,
    // while "a.png" becomes "/work/a.png". The error_code overload makes a missing path count as
    // not a folder instead of throwing.
    if ((folder || std::filesystem::is_directory(path, error)) && (text.empty() || text.back() != '/')) {
        text += '/';
    }
    return text;
}

const char* icon_name(DialogIcon icon) {
    switch (icon) {
    case DialogIcon::info: return "dialog-information";
    case DialogIcon::warning: return "dialog-warning";
    case DialogIcon::error: return "dialog-error";
    case DialogIcon::question: return "dialog-question";
    }
    return "dialog-information";
}

// zenity processes not yet reaped, for close_all.
std::mutex open_dialogs_mutex;
// launch inserts a pid once exec has succeeded, and collect erases it after reaping the child.
std::set<pid_t> open_dialogs;

}  // namespace

// Only signals the children; the owning Dialog still reaps its own in collect. A child killed by
// SIGTERM has no exit code, so its status becomes -1 and its output is ignored.
void Dialog::close_all() {
    std::lock_guard lock(open_dialogs_mutex);
    for (pid_t child : open_dialogs) {
        ::kill(child, SIGTERM);
    }
}

// The environment is examined afresh on each call, and the first obstacle found is the one
// reported.
std::string Dialog::unavailable_reason() {
    if (!gui_enabled) {
        return "gui disabled";
    }
    if (!has_display()) {
        return "no display";
    }
    if (find_zenity().empty()) {
        return "zenity not found";
    }
    return "";
}

std::vector<std::string> Dialog::select_folder_arguments(const std::string& title, const std::string& default_path) {
    std::vector<std::string> arguments{"zenity", "--file-selection", "--directory", "--title=" + title};
    if (!default_path.empty()) {
        arguments.push_back("--filename=" + chooser_filename(default_path, true));
    }
    return arguments;
}

std::vector<std::string> Dialog::open_file_arguments(const std::string& title, const std::string& default_path,
                                                     const std::vector<std::string>& filters, bool multiple) {
    std::vector<std::string> arguments{"zenity", "--file-selection", "--title=" + title};
    if (!default_path.empty()) {
        arguments.push_back("--filename=" + chooser_filename(default_path, false));
    }
    // Testing i + 1 keeps the pair in range: {"Images", "*.png", "Other"} yields the single filter
    // "Images | *.png", and an empty list yields none.
    for (size_t i = 0; i + 1 < filters.size(); i += 2) {
        arguments.push_back("--file-filter=" + filters[i] + " | " + filters[i + 1]);
    }
    if (multiple) {
        arguments.push_back("--multiple");
    }
    // One path per line, since paths may contain zenity's default separator "|".
    arguments.push_back("--separator=\n");
    return arguments;
}

std::vector<std::string> Dialog::message_arguments(const std::string& title, const std::string& text,
                                                   DialogChoice choice, DialogIcon icon) {
    std::vector<std::string> arguments{"zenity"};
    // The icon that the chosen kind of box brings by itself; --icon-name is added only when the
    // caller wants another. An ok box with the question icon becomes --info plus dialog-question,
    // while a yes_no box with that icon needs no extra argument.
    DialogIcon kind_icon = DialogIcon::question;
    if (choice == DialogChoice::ok) {
        switch (icon) {
        case DialogIcon::warning: arguments.push_back("--warning"); kind_icon = icon; break;
        case DialogIcon::error: arguments.push_back("--error"); kind_icon = icon; break;
        case DialogIcon::info:
        case DialogIcon::question: arguments.push_back("--info"); kind_icon = DialogIcon::info; break;
        }
    } else {
        arguments.push_back("--question");
    }
    arguments.push_back("--title=" + title);
    arguments.push_back("--text=" + text);
    // Texts such as file paths or exception messages must show as written, not as Pango markup.
    arguments.push_back("--no-markup");
    if (icon != kind_icon) {
        arguments.push_back(std::string("--icon-name=") + icon_name(icon));
    }
    if (choice == DialogChoice::ok_cancel) {
        arguments.push_back("--ok-label=OK");
        arguments.push_back("--cancel-label=Cancel");
    } else if (choice == DialogChoice::yes_no) {
        arguments.push_back("--ok-label=Yes");
        arguments.push_back("--cancel-label=No");
    }
    return arguments;
}

Dialog Dialog::select_folder(const std::string& title, const std::string& default_path) {
    Dialog dialog;
    dialog.launch(select_folder_arguments(title, default_path), "folder chooser \"" + title + "\"");
    return dialog;
}

Dialog Dialog::open_file(const std::string& title, const std::string& default_path,
                         const std::vector<std::string>& filters, bool multiple) {
    Dialog dialog;
    dialog.launch(open_file_arguments(title, default_path, filters, multiple), "file chooser \"" + title + "\"");
    return dialog;
}

DialogButton Dialog::message(const std::string& title, const std::string& text, DialogChoice choice,
                             DialogIcon icon) {
    Dialog dialog;
    dialog.launch(message_arguments(title, text, choice, icon), "message box \"" + title + "\": " + text);
    dialog.wait_closed();
    // A box that was not shown or was killed has status -1, so even a yes_no box then returns
    // cancel rather than no.
    if (dialog.status == 0) {
        return choice == DialogChoice::yes_no ? DialogButton::yes : DialogButton::ok;
    }
    if (dialog.status == 1 && choice == DialogChoice::yes_no) {
        return DialogButton::no;
    }
    return DialogButton::cancel;
}

// On each early return the members keep their initial values, so ready() is true at once and
// result() is empty.
void Dialog::launch(const std::vector<std::string>& arguments, const std::string& description) {
    std::string reason = unavailable_reason();
    if (!reason.empty()) {
        LogLine() << description << " not shown: " << reason;
        return;
    }
    std::string program = find_zenity();
    int pipe_fds[2];
    // Close-on-exec keeps both ends out of other programs started meanwhile; a stray copy of the
    // write end would delay the end of output that collect waits for. The child's dup2 copy on
    // descriptor 1 lacks the flag and survives exec.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        LogLine() << description << " not shown: pipe failed: " << std::strerror(errno);
        return;
    }
    // Built before the fork because allocating memory in the child is not async-signal-safe. The
    // pointers refer to the strings in arguments, which outlive the exec.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    // Tells the parent why exec failed; closed by a successful exec.
    int exec_fds[2];
    if (::pipe2(exec_fds, O_CLOEXEC) != 0) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        LogLine() << description << " not shown: pipe failed: " << std::strerror(errno);
        return;
    }
    const pid_t parent = ::getpid();
    pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls until exec. zenity is ended with the program however
        // the program ends (killed, aborted), so no dialog stays on screen without an owner.
        // (The signal follows the launching thread: dialogs come from long-lived threads.)
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        int error = 0;
        // If the parent died before prctl took effect, no signal would come; a changed parent pid
        // reveals that case.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        const int input = ::open("/dev/null", O_RDONLY);
        // GTK's warnings would only clutter the program's own error stream.
        const int errors = ::open("/dev/null", O_WRONLY);
        if (input < 0 || errors < 0 || ::dup2(input, 0) < 0 || ::dup2(pipe_fds[1], 1) < 0 || ::dup2(errors, 2) < 0) {
            error = errno;
        } else {
            ::execve(program.c_str(), argv.data(), environ);
            error = errno;
        }
        ssize_t ignored = ::write(exec_fds[1], &error, sizeof error);
        (void)ignored;
        ::_exit(127);
    }
    // errno is saved before the closes below can overwrite it. The parent must close its write
    // ends, or its reads would never see the end of either pipe.
    const int fork_error = child < 0 ? errno : 0;
    ::close(pipe_fds[1]);
    ::close(exec_fds[1]);
    int error = fork_error;
    if (child > 0) {
        ssize_t got;
        // Blocks until the child either execs, which closes the pipe and gives 0 bytes, or writes
        // its errno.
        do {
            got = ::read(exec_fds[0], &error, sizeof error);
        } while (got < 0 && errno == EINTR);
        if (got != sizeof error) {
            error = 0;  // exec succeeded: the pipe closed without a word
        } else {
            // The failed child is reaped here, since it never enters open_dialogs or this object.
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    ::close(exec_fds[0]);
    if (error != 0) {
        ::close(pipe_fds[0]);
        LogLine() << description << " not shown: cannot start " << program << ": " << std::strerror(error);
        return;
    }
    {
        std::lock_guard lock(open_dialogs_mutex);
        open_dialogs.insert(child);
    }
    // From here this object owns the child and the read end until collect releases both; closed =
    // false is what makes collect look at them.
    pid = child;
    output_fd = pipe_fds[0];
    closed = false;
    this->description = description;
}

// A timeout of -1 waits until the dialog closes, 0 only looks, and a positive value bounds the
// wait for the first output. With 20, once a chunk arrives the next poll uses 0, so a dialog still
// open returns without a second wait.
void Dialog::collect(int timeout_ms) {
    while (!closed) {
        pollfd entry{output_fd, POLLIN, 0};
        int ready_count = ::poll(&entry, 1, timeout_ms);
        if (ready_count < 0 && errno == EINTR) {
            continue;
        }
        if (ready_count <= 0) {
            return;  // still open
        }
        char buffer[4096];
        // poll also wakes on hang-up, and the read then returns 0, which leads to the closing
        // steps below.
        ssize_t got = ::read(output_fd, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got > 0) {
            output.append(buffer, static_cast<size_t>(got));
            if (timeout_ms > 0) {
                timeout_ms = 0;  // a poll takes what is there without waiting again
            }
            continue;
        }
        // End of output: zenity is exiting.
        ::close(output_fd);
        output_fd = -1;
        int wait_status = 0;
        pid_t waited;
        do {
            waited = ::waitpid(pid, &wait_status, 0);
        } while (waited < 0 && errno == EINTR);
        // Only a normal exit has an exit code; death by a signal is recorded as -1.
        status = (waited == pid && WIFEXITED(wait_status)) ? WEXITSTATUS(wait_status) : -1;
        {
            std::lock_guard lock(open_dialogs_mutex);
            open_dialogs.erase(pid);
        }
        pid = -1;
        closed = true;
        // 0 is an answer and 1 a cancel; anything else means zenity itself failed.
        if (status != 0 && status != 1) {
            LogLine() << description << " ended abnormally (status " << status << "), taken as cancelled";
        }
    }
}

void Dialog::wait_closed() {
    collect(-1);
}

bool Dialog::ready(int timeout_ms) {
    collect(timeout_ms);
    return closed;
}

// Output is kept after the call, so asking again gives the same answer; text printed before a
// failure or cancel is withheld.
std::string Dialog::result() {
    wait_closed();
    return status == 0 ? output : std::string();
}

std::vector<std::string> Dialog::result_paths() {
    std::string text = result();
    std::vector<std::string> paths;
    size_t begin = 0;
    // Relies on the newline separator set in open_file_arguments: "/a\n/b\n" gives "/a" and "/b",
    // and the final newline adds no entry.
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > begin) {
            paths.push_back(text.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    return paths;
}

// Neither waits nor polls, so it also gives -1 while the dialog is open.
int Dialog::exit_status() {
    return closed ? status : -1;
}

// The source is left closed with no pid or descriptor, so its destructor returns at once and the
// child has a single owner.
Dialog::Dialog(Dialog&& other) noexcept
    : pid(std::exchange(other.pid, -1)),
      output_fd(std::exchange(other.output_fd, -1)),
      closed(std::exchange(other.closed, true)),
      status(std::exchange(other.status, -1)),
      output(std::move(other.output)),
      description(std::move(other.description)) {}

Dialog& Dialog::operator=(Dialog&& other) noexcept {
    if (this != &other) {
        // The dialog held so far must be finished first, or its child and descriptor would be lost
        // when overwritten.
        wait_closed();
        pid = std::exchange(other.pid, -1);
        output_fd = std::exchange(other.output_fd, -1);
        closed = std::exchange(other.closed, true);
        status = std::exchange(other.status, -1);
        output = std::move(other.output);
        description = std::move(other.description);
    }
    return *this;
}

Dialog::~Dialog() {
    wait_closed();
}

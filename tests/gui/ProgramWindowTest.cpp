// The real program with its window, as a subprocess: closed the way a window manager
// closes a window (WM_DELETE_WINDOW), it ends its run cleanly. And a chooser still open when
// the window goes is ended with it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Dialog.h"
#include "GuiHarness.h"
#include "Log.h"
#include "SampleFolder.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::filesystem::path temp_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvalen-gui-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

// The program started with its error stream on a pipe that is read while it runs.
class RunningProgram {
public:
    explicit RunningProgram(const std::vector<std::string>& env,
                            const std::string& program = std::string(MORVALEN_BINARY_DIR) + "/morvalen") {
        int err_pipe[2];
        if (pipe2(err_pipe, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        // The given entries take the place of the inherited ones of the same name.
        std::vector<std::string> env_texts(env);
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const std::string& given : env) {
                replaced = replaced || given.rfind(name, 0) == 0;
            }
            if (!replaced) {
                env_texts.push_back(entry);
            }
        }
        pid = fork();
        if (pid == 0) {
            // An abort leaves no core file behind.
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            dup2(err_pipe[1], 2);
            std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
            std::vector<char*> envp;
            for (auto& e : env_texts) {
                envp.push_back(e.data());
            }
            envp.push_back(nullptr);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        close(err_pipe[1]);
        err_fd = err_pipe[0];
    }
    ~RunningProgram() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (err_fd >= 0) {
            close(err_fd);
        }
    }

    // Reads the error stream until `text` is in it or the time is up.
    bool wait_for(const std::string& text, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (err.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            if (!read_some(100)) {
                break;
            }
        }
        return err.find(text) != std::string::npos;
    }

    // Waits for the exit (reading the rest of the output); its exit code, -1 on a signal or
    // after the time limit.
    int wait_exit(std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end && read_some(100)) {
        }
        int status = 0;
        for (;;) {
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                pid = -1;
                signal_number = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() >= end) {
                return -1;
            }
            std::this_thread::sleep_for(50ms);
        }
    }

    pid_t pid = -1;
    int signal_number = 0;  // the signal that ended it, 0 for a normal exit
    std::string err;

private:
    // False at the end of the stream.
    bool read_some(int timeout_ms) {
        pollfd entry{err_fd, POLLIN, 0};
        if (poll(&entry, 1, timeout_ms) <= 0) {
            return true;
        }
        char buffer[4096];
        const ssize_t got = read(err_fd, buffer, sizeof buffer);
        if (got <= 0) {
            return false;
        }
        err.append(buffer, size_t(got));
        return true;
    }

    int err_fd = -1;
};

// An X server of the test's own (Xvfb), so that clicks reach the program's window and no
// other test's window lies on top of it.
class PrivateXServer {
public:
    PrivateXServer() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 3);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x900x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c = 0;
        pollfd entry{fds[0], POLLIN, 0};
        while (poll(&entry, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            throw std::runtime_error("Xvfb did not start");
        }
        display = ":" + number;
    }
    ~PrivateXServer() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }

    // xdotool on this server, e.g. "mousemove 77 476 click 1".
    void xdotool(const std::string& arguments) const {
        const std::string command = "DISPLAY=" + display + " xdotool " + arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    pid_t pid = -1;
    std::string display;
};

// The top-level window of that process named "Morvalen", 0 while there is none.
Window find_window(Display* display, pid_t pid) {
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
        return 0;
    }
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            const bool named = std::string(name) == "Morvalen";
            XFree(name);
            Atom type = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            if (named && XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                                            &items, &after, &data) == Success &&
                data != nullptr) {
                if (items == 1 && pid_t(*reinterpret_cast<unsigned long*>(data)) == pid) {
                    found = children[i];
                }
                XFree(data);
            }
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// What a window manager sends when the user closes a window.
void send_delete_window(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// An executable stand-in for zenity in folder, running the given shell lines.
void write_zenity(const std::filesystem::path& folder, const std::string& body) {
    {
        std::ofstream script(folder / "zenity");
        script << "#!/bin/sh\n" << body;
    }
    std::filesystem::permissions(folder / "zenity", std::filesystem::perms::owner_all);
}

}  // namespace

TEST(ProgramWindow, ClosingTheWindowLogsWindowClosedThenPipelineStoppedAndExitsZero) {
    // Closed as a window manager closes it, and by a first SIGTERM, both cleanly.
    for (const bool by_signal : {false, true}) {
        SCOPED_TRACE(by_signal ? "SIGTERM" : "WM_DELETE_WINDOW");
        const std::filesystem::path home = temp_folder();
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X server (run under xvfb-run)";
        RunningProgram program({"HOME=" + home.string()});
        // The window exists before CUDA; the configuration folder is made on the window road.
        ASSERT_TRUE(program.wait_for("config directory", 60s)) << program.err;
        Window window = 0;
        const auto end = std::chrono::steady_clock::now() + 30s;
        while ((window = find_window(display, program.pid)) == 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_NE(window, 0u) << program.err;
        // A few frames drawn, then closed.
        std::this_thread::sleep_for(1s);
        if (by_signal) {
            kill(program.pid, SIGTERM);
        } else {
            send_delete_window(display, window);
        }
        // A stop by signal says so in the exit code, 128 + its number.
        EXPECT_EQ(program.wait_exit(60s), by_signal ? 128 + SIGTERM : 0) << program.err;
        XCloseDisplay(display);

        const std::string& err = program.err;
        const size_t closed = err.find("window closed\n");
        ASSERT_NE(closed, std::string::npos) << err;
        EXPECT_NE(err.find("pipeline stopped\n", closed), std::string::npos) << err;
        EXPECT_EQ(err.find("glfw error"), std::string::npos) << err;
        EXPECT_TRUE(std::filesystem::is_directory(home / ".Morvalen"));
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
}

TEST(ProgramWindow, ClosingTheWindowWhileThePipelineRunsStopsItAndEndsTheRun) {
    // A folder chosen and started through the panels with the mouse, as a user does; the
    // places below are those of the 1200 x 800 window at a content scale of 1.
    const std::filesystem::path folder = temp_folder();
    SampleFolder sample(4, 256, 256, {1.0f, 0.5f});
    write_zenity(folder, "echo " + sample.path().string() + "\n");
    std::filesystem::create_directory(folder / "home");
    PrivateXServer server;
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    // The places assume the fonts at their own size.
    RunningProgram program({"HOME=" + (folder / "home").string(), "PATH=" + folder.string() + ":" + path,
                            "DISPLAY=" + server.display, "MORVALEN_FONT_SCALE=1"});
    ASSERT_TRUE(program.wait_for("config directory", 60s)) << program.err;
    Display* display = XOpenDisplay(server.display.c_str());
    ASSERT_NE(display, nullptr);
    Window window = 0;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while ((window = find_window(display, program.pid)) == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(window, 0u) << program.err;
    std::this_thread::sleep_for(1s);
    server.xdotool("mousemove 77 476 click 1");  // "Open File Source"
    std::this_thread::sleep_for(1s);
    server.xdotool("mousemove 540 282 click 1");  // "Select directory": the chooser answers the folder
    std::this_thread::sleep_for(1500ms);
    server.xdotool("mousemove 487 514 click 1");  // "Loop forever", so the run goes on until closed
    std::this_thread::sleep_for(1s);
    server.xdotool("mousemove 663 542 click 1");  // "OK"
    std::this_thread::sleep_for(1s);
    server.xdotool("mousemove 31 44 click 1");  // "Start"
    ASSERT_TRUE(program.wait_for("run pipeline", 30s)) << program.err;
    std::this_thread::sleep_for(1500ms);
    // The whole screen as the user sees it, under the build folder's shots/.
    const std::filesystem::path shots = std::filesystem::path(MORVALEN_BINARY_DIR) / "shots";
    std::filesystem::create_directories(shots);
    const std::string dump = (folder / "screen.xwd").string();
    EXPECT_EQ(std::system(("DISPLAY=" + server.display + " xwd -root -silent > " + dump + " && python3 " +
                           MORVALEN_SOURCE_DIR + "/tests/gui/xwd_to_png.py " + dump + " " +
                           (shots / "program_running.png").string() + " 0 0 1200 800")
                              .c_str()),
              0);
    send_delete_window(display, window);
    EXPECT_EQ(program.wait_exit(60s), 0) << program.err;
    XCloseDisplay(display);

    const std::string& err = program.err;
    const size_t closed = err.find("window closed\n");
    ASSERT_NE(closed, std::string::npos) << err;
    const size_t stopping = err.find("stop pipeline\n", closed);
    EXPECT_NE(stopping, std::string::npos) << err;
    EXPECT_NE(err.find("pipeline stopped\n", stopping), std::string::npos) << err;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

TEST(ProgramWindow, AChooserStillOpenEndsWithTheWindow) {
    // A zenity that never answers by itself and says which process it is.
    const std::filesystem::path bin = temp_folder();
    const std::filesystem::path pid_file = bin / "zenity.pid";
    write_zenity(bin, "echo $$ > " + pid_file.string() + "\nexec sleep 600\n");
    const std::string old_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    const bool old_gui_enabled = gui_enabled;
    gui_enabled = true;

    pid_t zenity = -1;
    {
        GuiHarness gui;
        gui.frames(2);
        Dialog chooser = Dialog::select_folder("Select Image Directory", ".");
        for (int i = 0; i < 100 && !std::filesystem::exists(pid_file); ++i) {
            std::this_thread::sleep_for(20ms);
        }
        std::ifstream(pid_file) >> zenity;
        ASSERT_GT(zenity, 0);
        EXPECT_FALSE(chooser.ready(0));
        // The window closes while the chooser is open; releasing the chooser then does not
        // wait for an answer that can no longer come.
        const auto start = std::chrono::steady_clock::now();
        gui.close();
        EXPECT_TRUE(chooser.ready(5000));
        EXPECT_EQ(chooser.result(), "");
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    }
    EXPECT_NE(kill(zenity, 0), 0) << "zenity " << zenity << " is still there";

    gui_enabled = old_gui_enabled;
    setenv("PATH", old_path.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(bin, ignored);
}

TEST(ProgramWindow, AFatalErrorWhileTheWindowExistsShowsTheErrorBox) {
    // A copy of the program beside its resources but without its shaders: the renderer,
    // made after the window, cannot be built.
    const std::filesystem::path folder = temp_folder();
    std::filesystem::copy_file(std::filesystem::path(MORVALEN_BINARY_DIR) / "morvalen", folder / "morvalen");
    std::filesystem::create_directory_symlink(std::filesystem::path(MORVALEN_BINARY_DIR) / "resources",
                                              folder / "resources");
    std::filesystem::create_directory(folder / "bin");
    std::filesystem::create_directory(folder / "home");
    const std::filesystem::path arguments = folder / "zenity.args";
    write_zenity(folder / "bin", "for a in \"$@\"; do echo \"$a\"; done > " + arguments.string() + "\nexit 0\n");
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    RunningProgram program({"HOME=" + (folder / "home").string(), "PATH=" + (folder / "bin").string() + ":" + path},
                           (folder / "morvalen").string());
    EXPECT_EQ(program.wait_exit(60s), -1) << program.err;
    EXPECT_EQ(program.signal_number, SIGABRT);
    EXPECT_NE(program.err.find("fatal error in main function: "), std::string::npos) << program.err;

    std::ifstream in(arguments);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_GE(lines.size(), 3u) << program.err;
    EXPECT_EQ(lines[0], "--error");
    EXPECT_EQ(lines[1], "--title=Fatal error in main function");
    EXPECT_EQ(lines[2].rfind("--text=", 0), 0u);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

TEST(ProgramWindow, AChooserEndsWithAProgramThatIsKilled) {
    const std::filesystem::path bin = temp_folder();
    const std::filesystem::path pid_file = bin / "zenity.pid";
    write_zenity(bin, "echo $$ > " + pid_file.string() + ".part\nmv " + pid_file.string()
                 + ".part " + pid_file.string() + "\nexec sleep 600\n");
    const pid_t owner = fork();
    if (owner == 0) {
        // A program that shows a chooser and is then killed before anyone answers it.
        const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
        gui_enabled = true;
        Dialog chooser = Dialog::select_folder("Select Image Directory", ".");
        for (;;) {
            pause();
        }
    }
    for (int i = 0; i < 250 && !std::filesystem::exists(pid_file); ++i) {
        std::this_thread::sleep_for(20ms);
    }
    pid_t zenity = -1;
    std::ifstream(pid_file) >> zenity;
    kill(owner, SIGKILL);
    waitpid(owner, nullptr, 0);
    ASSERT_GT(zenity, 0);
    // Gone, or a zombie waiting for a parent that reaps it.
    const auto alive = [](pid_t process) {
        std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
        std::string pid_text, name, state;
        return bool(stat >> pid_text >> name >> state) && state != "Z";
    };
    for (int i = 0; i < 250 && alive(zenity); ++i) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(alive(zenity)) << "zenity " << zenity << " outlived its program";
    std::error_code ignored;
    std::filesystem::remove_all(bin, ignored);
}

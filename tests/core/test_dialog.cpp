/*
 * Checks the dialogs at two levels: the argument lists built for zenity are compared as plain
 * data, and running dialogs are driven against a shell script that takes zenity's place on PATH.
 * Tests steer the script through FAKE_ZENITY_* variables, which must be set before the dialog
 * starts because the child process inherits them at that moment. The script leaves its arguments
 * in a file, and recorded() turns that back into a list to compare with the expected one. The
 * fixture changes process-wide state, the environment and gui_enabled, and puts it back after each
 * test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CaptureLog.h"
#include "Dialog.h"
#include "Log.h"
#include "TempDir.h"

namespace {

using Args = std::vector<std::string>;

std::string cwd_slash() {
    return std::filesystem::current_path().string() + "/";
}

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    // A null value removes the variable for the object's lifetime. The old value is copied first,
    // since the pointer from getenv may no longer be valid once the variable changes.
    ScopedEnv(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name)) {
            previous = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Objects for the same variable must be destroyed in reverse order of creation, because each
    // puts back what it found: a test that hides DISPLAY first returns to the fixture's :97.
    ~ScopedEnv() {
        if (previous) {
            setenv(name.c_str(), previous->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }

private:
    std::string name;
    std::optional<std::string> previous;
};

// A stand-in zenity first on PATH: records its arguments (NUL-separated), optionally waits
// for a file to appear, prints a given answer and exits with a given status.
class FakeZenity : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::path script = bin.path / "zenity";
        // The temporary stream is closed at the end of this statement, so the script is complete
        // and no longer open for writing when it is executed. It adds no newline to the answer;
        // tests put one in FAKE_ZENITY_OUTPUT.
        std::ofstream(script) << "#!/bin/sh\n"
                                 "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$FAKE_ZENITY_ARGS\"\n"
                                 "if [ -n \"$FAKE_ZENITY_WAIT\" ]; then\n"
                                 "  while [ ! -e \"$FAKE_ZENITY_WAIT\" ]; do sleep 0.01; done\n"
                                 "fi\n"
                                 "printf '%s' \"$FAKE_ZENITY_OUTPUT\"\n"
                                 "exit \"${FAKE_ZENITY_STATUS:-0}\"\n";
        chmod(script.c_str(), 0755);
        // The temporary folder comes first so that the script wins over an installed zenity; the
        // system folders stay because the script needs sleep.
        path.emplace("PATH", (bin.path.string() + ":/usr/bin:/bin").c_str());
        display.emplace("DISPLAY", ":97");
        args_file.emplace("FAKE_ZENITY_ARGS", (bin.path / "args").c_str());
        saved_gui = gui_enabled;
        gui_enabled = true;
    }
    void TearDown() override { gui_enabled = saved_gui; }

    // Rebuilds the argument list; the program name is put in front because "$@" leaves it out.
    // Each argument must end with a NUL for the loop to advance. With --error and --title=T the
    // file has 18 bytes, the NULs are found at 7 and 17, and begin moves from 0 to 8 to 18, where
    // the loop ends.
    Args recorded() const {
        std::ifstream in(bin.path / "args", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Args result{"zenity"};
        size_t begin = 0;
        while (begin < all.size()) {
            size_t end = all.find('\0', begin);
            result.push_back(all.substr(begin, end - begin));
            begin = end + 1;
        }
        return result;
    }
    // The shell creates the file when it opens the redirection, so a true result means the script
    // has started, not that its argument list is complete.
    bool ran() const { return std::filesystem::exists(bin.path / "args"); }

    // Declared before the ScopedEnv members so that it is destroyed after them, once the
    // environment no longer points into the folder.
    TempDir bin;
    std::optional<ScopedEnv> path, display, args_file;
    bool saved_gui = false;
};

}  // namespace

// No process is started here. The rows pin down that an empty default leaves out --filename, that
// filters are given as pairs of name and pattern, and that an OK box picks --error, --info or
// --warning by its icon. Two-button boxes use --question, so an icon other than the question mark
// has to be named with --icon-name.
TEST(DialogArguments, ChoosersAndMessageBoxes) {
    struct Row {
        const char* what;
        Args built;
        Args expected;
    } rows[] = {
        {"folder chooser in the working directory", Dialog::select_folder_arguments("Select Image Directory", "."),
         {"zenity", "--file-selection", "--directory", "--title=Select Image Directory", "--filename=" + cwd_slash()}},
        {"folder chooser without a default", Dialog::select_folder_arguments("Choose Output Folder", ""),
         {"zenity", "--file-selection", "--directory", "--title=Choose Output Folder"}},
        {"file chooser with one filter",
         Dialog::open_file_arguments("Select Mask Image", ".", {"All Files", "*"}, false),
         {"zenity", "--file-selection", "--title=Select Mask Image", "--filename=" + cwd_slash(),
          "--file-filter=All Files | *", "--separator=\n"}},
        {"file chooser, several files, two filters",
         Dialog::open_file_arguments("Pick", "", {"Images", "*.png *.tif", "All Files", "*"}, true),
         {"zenity", "--file-selection", "--title=Pick", "--file-filter=Images | *.png *.tif",
          "--file-filter=All Files | *", "--multiple", "--separator=\n"}},
        {"fatal error box", Dialog::message_arguments("Fatal error", "boom", DialogChoice::ok, DialogIcon::error),
         {"zenity", "--error", "--title=Fatal error", "--text=boom", "--no-markup"}},
        {"information box",
         Dialog::message_arguments("Warning", "No cameras found for aravis", DialogChoice::ok, DialogIcon::info),
         {"zenity", "--info", "--title=Warning", "--text=No cameras found for aravis", "--no-markup"}},
        {"warning box",
         Dialog::message_arguments("Warning", "Failed to open Vimba camera: x", DialogChoice::ok, DialogIcon::warning),
         {"zenity", "--warning", "--title=Warning", "--text=Failed to open Vimba camera: x", "--no-markup"}},
        {"question icon on an OK box",
         Dialog::message_arguments("T", "x", DialogChoice::ok, DialogIcon::question),
         {"zenity", "--info", "--title=T", "--text=x", "--no-markup", "--icon-name=dialog-question"}},
        {"OK / Cancel", Dialog::message_arguments("T", "x", DialogChoice::ok_cancel, DialogIcon::question),
         {"zenity", "--question", "--title=T", "--text=x", "--no-markup", "--ok-label=OK", "--cancel-label=Cancel"}},
        {"Yes / No with the error icon", Dialog::message_arguments("T", "x", DialogChoice::yes_no, DialogIcon::error),
         {"zenity", "--question", "--title=T", "--text=x", "--no-markup", "--icon-name=dialog-error",
          "--ok-label=Yes", "--cancel-label=No"}},
        // Markup, quotes, shell characters and option-like text stay inside their one argument.
        {"text taken literally",
         Dialog::message_arguments("a \"b\" $(c)", "--help <b>&amp;</b>; rm -rf `x`\nline two", DialogChoice::ok,
                                   DialogIcon::error),
         {"zenity", "--error", "--title=a \"b\" $(c)", "--text=--help <b>&amp;</b>; rm -rf `x`\nline two",
          "--no-markup"}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.built, row.expected) << row.what;
    }
}

TEST(DialogArguments, FolderPathsAreAbsoluteWithATrailingSlash) {
    TempDir dir;
    EXPECT_EQ(Dialog::select_folder_arguments("T", dir.path.string()).back(), "--filename=" + dir.path.string() + "/");
    EXPECT_EQ(Dialog::select_folder_arguments("T", dir.path.string() + "/").back(),
              "--filename=" + dir.path.string() + "/");
    // A file as the default of a file chooser is preselected, not opened as a folder.
    dir.touch("mask.png");
    // Index 3 comes after the program name, --file-selection and --title; back() would give
    // --separator here.
    EXPECT_EQ(Dialog::open_file_arguments("T", (dir.path / "mask.png").string(), {}, false)[3],
              "--filename=" + (dir.path / "mask.png").string());
}

TEST_F(FakeZenity, NothingIsShownWithoutGuiDisplayOrZenity) {
    struct Row {
        const char* reason;
        std::function<void()> arrange;
    } rows[] = {
        {"gui disabled", [] { gui_enabled = false; }},
        {"no display", [] {}},
        {"zenity not found", [] {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        gui_enabled = true;
        // Declared in the loop body so that the changes last for one pass and are undone before
        // the next row.
        std::optional<ScopedEnv> no_x, no_wayland, no_path;
        if (std::string(row.reason) == "no display") {
            no_x.emplace("DISPLAY", nullptr);
            // Removing DISPLAY alone is not enough, as the fixture leaves WAYLAND_DISPLAY as the
            // test run inherited it.
            no_wayland.emplace("WAYLAND_DISPLAY", nullptr);
        }
        if (std::string(row.reason) == "zenity not found") {
            no_path.emplace("PATH", (bin.path / "empty").c_str());
        }
        row.arrange();
        EXPECT_EQ(Dialog::unavailable_reason(), row.reason);

        CaptureLog log;
        // A box that can't be shown counts as cancelled, even for Yes / No, which has a separate
        // value for No.
        EXPECT_EQ(Dialog::message("Warning", "Failed to start pipeline: missing source", DialogChoice::yes_no,
                                  DialogIcon::info),
                  DialogButton::cancel);
        Dialog chooser = Dialog::select_folder("Select Image Directory", ".");
        EXPECT_TRUE(chooser.ready(0));
        EXPECT_EQ(chooser.result(), "");
        EXPECT_TRUE(chooser.result_paths().empty());
        EXPECT_EQ(chooser.exit_status(), -1);
        EXPECT_EQ(log.text(), std::string("message box \"Warning\": Failed to start pipeline: missing source not shown: ") +
                                  row.reason + "\nfolder chooser \"Select Image Directory\" not shown: " + row.reason +
                                  "\n");
        EXPECT_FALSE(ran());
    }
    gui_enabled = true;
    EXPECT_EQ(Dialog::unavailable_reason(), "");
}

// Status 0 is the accepting button and 1 the refusing one, so 1 means cancel or no depending on
// the choice. The other status tried, 5, gives cancel even for Yes / No and is the one row that
// logs a line.
TEST_F(FakeZenity, MessageBoxRunsZenityWithItsArgumentsAndMapsTheAnswer) {
    struct Row {
        DialogChoice choice;
        const char* status;
        DialogButton expected;
    } rows[] = {
        {DialogChoice::ok, "0", DialogButton::ok},          {DialogChoice::ok, "1", DialogButton::cancel},
        {DialogChoice::ok_cancel, "0", DialogButton::ok},   {DialogChoice::ok_cancel, "1", DialogButton::cancel},
        {DialogChoice::yes_no, "0", DialogButton::yes},     {DialogChoice::yes_no, "1", DialogButton::no},
        {DialogChoice::yes_no, "5", DialogButton::cancel},  // zenity's time-out
    };
    for (const Row& row : rows) {
        ScopedEnv status("FAKE_ZENITY_STATUS", row.status);
        CaptureLog log;
        EXPECT_EQ(Dialog::message("Title <i>", "Text & more", row.choice, DialogIcon::warning), row.expected);
        EXPECT_EQ(log.text(), std::string(row.status) == "5"
                                  ? "message box \"Title <i>\": Text & more ended abnormally (status 5), taken as cancelled\n"
                                  : "");
        EXPECT_EQ(recorded(), Dialog::message_arguments("Title <i>", "Text & more", row.choice, DialogIcon::warning));
    }
}

TEST_F(FakeZenity, ChooserIsPolledUntilClosedAndGivesItsAnswer) {
    ScopedEnv wait("FAKE_ZENITY_WAIT", (bin.path / "close").c_str());
    ScopedEnv output("FAKE_ZENITY_OUTPUT", "/data/run 1/\n");
    Dialog chooser = Dialog::select_folder("Select Image Directory", ".");
    EXPECT_FALSE(chooser.ready(0));
    EXPECT_FALSE(chooser.ready(20));
    // While the process runs the status is -1, the same as for a chooser that was not shown.
    EXPECT_EQ(chooser.exit_status(), -1);
    bin.touch("close");
    for (int frame = 0; frame < 1000 && !chooser.ready(); ++frame) {
    }
    ASSERT_TRUE(chooser.ready(0));
    EXPECT_EQ(chooser.exit_status(), 0);
    // result() keeps the output as printed, newline included, while result_paths() splits it into
    // lines without their ends.
    EXPECT_EQ(chooser.result(), "/data/run 1/\n");
    EXPECT_EQ(chooser.result_paths(), (Args{"/data/run 1/"}));
    EXPECT_EQ(recorded(), Dialog::select_folder_arguments("Select Image Directory", "."));
}

TEST_F(FakeZenity, CancelledChooserGivesNothing) {
    ScopedEnv output("FAKE_ZENITY_OUTPUT", "/ignored\n");
    ScopedEnv status("FAKE_ZENITY_STATUS", "1");
    Dialog chooser = Dialog::open_file("Select Mask Image", ".", {"All Files", "*"});
    // Nothing polls first, so the status can be 1 below only if asking for the result has waited
    // for the process. The printed path is dropped because the status is not 0.
    EXPECT_EQ(chooser.result(), "");
    EXPECT_TRUE(chooser.result_paths().empty());
    EXPECT_EQ(chooser.exit_status(), 1);
}

// The newline separator makes this work: zenity's default separator is |, which would cut the
// first path in two.
TEST_F(FakeZenity, SeveralFilesComeOnePerLine) {
    ScopedEnv output("FAKE_ZENITY_OUTPUT", "/a/x|y.png\n/b/z.png\n");
    Dialog chooser = Dialog::open_file("Pick", "", {}, true);
    EXPECT_EQ(chooser.result_paths(), (Args{"/a/x|y.png", "/b/z.png"}));
}

TEST_F(FakeZenity, ReleasingAnOpenChooserWaitsForItToClose) {
    ScopedEnv wait("FAKE_ZENITY_WAIT", (bin.path / "close").c_str());
    // Set just before the file that lets the dialog close is created, so a reset() that returned
    // without waiting would find it false.
    std::atomic<bool> closing{false};
    std::thread user;
    {
        auto chooser = std::make_unique<Dialog>(Dialog::select_folder("T", ""));
        // Waits until the script is running, so that the release meets an open dialog.
        while (!ran()) {
            std::this_thread::yield();
        }
        user = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            closing = true;
            bin.touch("close");
        });
        chooser.reset();
        EXPECT_TRUE(closing.load());
    }
    user.join();
}

TEST_F(FakeZenity, MovedChooserKeepsItsProcess) {
    ScopedEnv output("FAKE_ZENITY_OUTPUT", "/x/\n");
    Dialog first = Dialog::select_folder("T", "");
    Dialog second = std::move(first);
    EXPECT_TRUE(first.ready(0));
    EXPECT_EQ(first.result(), "");
    EXPECT_EQ(second.result(), "/x/\n");
}

using FakeZenityDeathTest = FakeZenity;

// The statement runs in a child process and aborts there. Its arguments still reach this process
// through the file in bin, and the script exits at once, so the box does not hold up the abort.
TEST_F(FakeZenityDeathTest, FatalErrorShowsTheErrorBoxWhenTheWindowIsInUse) {
    EXPECT_EXIT(show_fatal_error("Error in pipeline element CudaPreEngine: only 8 bit images supported for now"),
                testing::KilledBySignal(SIGABRT),
                "fatal error: Error in pipeline element CudaPreEngine: only 8 bit images supported for now\n");
    EXPECT_EQ(recorded(), (Args{"zenity", "--error", "--title=Fatal error",
                                "--text=Error in pipeline element CudaPreEngine: only 8 bit images supported for now",
                                "--no-markup"}));
}

TEST_F(FakeZenityDeathTest, FatalErrorInHeadlessModeShowsNoDialog) {
    gui_enabled = false;
    // The anchors demand that stderr holds this line and nothing else.
    EXPECT_EXIT(show_fatal_error("boom"), testing::KilledBySignal(SIGABRT), "^fatal error: boom\n$");
    EXPECT_FALSE(ran());
}

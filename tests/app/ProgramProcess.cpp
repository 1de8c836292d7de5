/*
 * Starts the program as a child process and gives access to it while it runs. The constructor
 * opens a target for each output stream in a temporary folder and forks; send and err_so_far work
 * on the running child, and wait reaps it and reads the files back. The pid field carries the
 * state: positive while a child has to be reaped, -1 afterwards.
 */
#include "ProgramProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// A file that does not exist gives an empty string, which is what a stream sent to a closed pipe
// reads back as.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A descriptor to hand to the program for one stream.
int stream_target(ProgramProcess::Stream stream, const std::filesystem::path& file) {
    if (stream == ProgramProcess::Stream::file)
        return open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    // With its only reading end closed, each write to the pipe raises SIGPIPE or, if that is
    // ignored, fails with EPIPE.
    close(ends[0]);
    return ends[1];
}

}  // namespace

ProgramProcess::ProgramProcess(const std::vector<std::string>& args, Stream out, Stream err) {
    char pattern[] = "/tmp/morvalen-process-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    const int out_fd = stream_target(out, folder / "out");
    const int err_fd = stream_target(err, folder / "err");
    if (out_fd < 0 || err_fd < 0)
        throw std::runtime_error("cannot open the program's output streams");

    const std::string program = std::string(MORVALEN_BINARY_DIR) + "/morvalen";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // dup2 clears the close-on-exec flag on the copies, so the program gets streams 1 and 2
        // while the original descriptors close at the exec.
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        // The test process may ignore SIGPIPE; the program must cope with it by itself.
        signal(SIGPIPE, SIG_DFL);
        execv(program.c_str(), argv.data());
        // Reached only if the exec failed; _exit keeps the child from running the test process's
        // own exit handlers.
        _exit(127);
    }
    close(out_fd);
    close(err_fd);
}

ProgramProcess::~ProgramProcess() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

// Call it before wait(), which sets pid to -1; kill takes -1 to mean every process it may signal.
void ProgramProcess::send(int signal) {
    kill(pid, signal);
}

std::string ProgramProcess::err_so_far() const {
    return read_file(folder / "err");
}

ProgramResult ProgramProcess::wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    // The child is reaped and its number may be reused, so the destructor must not kill it any
    // more.
    pid = -1;
    ProgramResult result;
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    result.out = read_file(folder / "out");
    result.err = read_file(folder / "err");
    return result;
}

bool eventually(const std::function<bool()>& condition, const std::string& description) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // The condition is tested before the clock, so one that already holds returns at once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) {
            ADD_FAILURE() << "never happened: " << description;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ProgramRun.h"

// The real program started in the background, so that a test can watch the files it writes,
// signal it and then wait for its end. Each output stream goes to a file, or to a pipe whose
// reading end is already closed (every write to it fails, as into `| head` after it quit).
class ProgramProcess {
public:
    enum class Stream { file, closed_pipe };

    explicit ProgramProcess(const std::vector<std::string>& args, Stream out = Stream::file,
                            Stream err = Stream::file);
    // Kills a program still running.
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    void send(int signal);
    // What the program has written to the error stream so far (empty for a closed pipe).
    std::string err_so_far() const;
    // Waits for the end; out and err hold what went to the files.
    ProgramResult wait();

private:
    std::filesystem::path folder;
    pid_t pid = -1;
};

// Polls the condition until it holds; fails the test with the description when the program
// has not got there after two minutes (a hang guard, not a time limit of the behaviour).
bool eventually(const std::function<bool()>& condition, const std::string& description);

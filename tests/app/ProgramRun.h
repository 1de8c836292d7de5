#pragma once

#include <string>
#include <vector>

// One run of the real program as a subprocess: its exit status and both output streams.
struct ProgramResult {
    int exit_code = -1;  // -1 when it did not exit normally (signal)
    int signal = 0;
    std::string out;
    std::string err;
};

// Runs build/morvalen with the arguments (program name added) and extra environment
// entries ("NAME=value"), waits for it and collects its output. With `out_file`, standard
// output goes to that file instead (`out` stays empty).
ProgramResult run_program(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                          const std::string& out_file = {});

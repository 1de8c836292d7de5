// Logs lines for the logging tests, which run it as a child process so that every run
// starts with a fresh one-time decision about QUENDA_LOG_FILE.
//   log_writer lines TEXT...            one log line per TEXT, in order
//   log_writer threads THREADS LINES    THREADS threads log LINES lines each at once
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Log.h"

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "lines") {
        for (int i = 2; i < argc; ++i) {
            LogLine() << argv[i];
        }
        return 0;
    }
    if (mode == "threads" && argc == 4) {
        int thread_count = std::atoi(argv[2]);
        int line_count = std::atoi(argv[3]);
        std::vector<std::thread> threads;
        for (int t = 0; t < thread_count; ++t) {
            threads.emplace_back([t, line_count] {
                for (int l = 0; l < line_count; ++l) {
                    LogLine() << "thread " << t << " line " << l << " " << std::string(40, char('a' + t % 26));
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        return 0;
    }
    return 2;
}

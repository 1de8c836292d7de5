#pragma once

// How the process answers SIGINT, SIGTERM and SIGPIPE during a run. The first SIGINT or
// SIGTERM only records that a stop was asked for; the controlling thread polls requested()
// (the headless wait loop, the window's frame loop) and ends the run cleanly: the source
// stops, the frames in flight are finished, every file begun is completed. A second one ends
// the process at once with 128 + its number. SIGPIPE is ignored, so a closed pipe on standard
// output or the error stream shows as a failed write instead of ending the process.
class StopSignals {
public:
    // Installs the handlers; call once, early in main, before any thread is started.
    static void install();
    // True once a first SIGINT or SIGTERM has arrived.
    static bool requested();
    // The number of the first stop signal, 0 while none has arrived.
    static int received();
    // "SIGINT" or "SIGTERM" (any other number: "another signal").
    static const char* name(int signal);
};

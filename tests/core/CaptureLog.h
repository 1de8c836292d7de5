#pragma once

#include <string>

// Captures what the program logs to the error stream between construction and text().
class CaptureLog {
public:
    CaptureLog();
    ~CaptureLog();
    // Everything written so far; ends the capture.
    std::string text();

private:
    bool capturing = true;
    std::string captured;
};

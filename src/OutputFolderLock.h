#pragma once

#include <stdexcept>
#include <string>

// Thrown when another process holds the lock of the output folder.
class OutputFolderBusy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An exclusive lock on an output folder for the duration of a run, so that two runs cannot
// write the same flow_N.mat files at once: flock on the lock file ".morvalen.lock" in the
// folder, released and removed with the object (and by the system when the process ends,
// however it ends). A folder in which no lock file can be created because it is read-only is
// left unlocked: no run can write there, and the saver reports each frame it cannot write.
class OutputFolderLock {
public:
    static constexpr const char* lock_file_name = ".morvalen.lock";

    // Throws OutputFolderBusy when another run holds the lock, std::runtime_error with the
    // system's reason when the lock file cannot be opened for another cause.
    explicit OutputFolderLock(const std::string& folder);
    ~OutputFolderLock();
    OutputFolderLock(const OutputFolderLock&) = delete;
    OutputFolderLock& operator=(const OutputFolderLock&) = delete;

    // False for a read-only folder (see above).
    bool held() const { return fd >= 0; }

private:
    std::string path;
    int fd = -1;
};

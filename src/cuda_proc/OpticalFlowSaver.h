#pragma once

#include <cuda.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ImageProcessor.h"
#include "OpticalFlowImage.h"
#include "PerformanceMonitor.h"
#include "cuda_proc/OpticalFlowSaverSettings.h"
#include "cuda_proc/SaverWriteQueue.h"

// Pipeline element that writes one MATLAB version 5 MAT-file per frame. The element only
// queues the frame and passes it on; a pool of writer threads converts, downloads and writes.
class OpticalFlowSaver : public ImageProcessor {
public:
    // Number of hardware threads the system reports (0 when it cannot tell).
    using HardwareThreads = std::function<unsigned()>;

    std::shared_ptr<OpticalFlowSaverSettings> settings;
    SaverWriteQueue write_queue;
    std::vector<std::thread> writers;  // empty until the element's thread starts
    // One sample per file a writer completed, amount 1: its seconds from conversion to rename.
    // (The element's own monitor times only the hand-over to the writers' queue.)
    PerformanceMonitor file_monitor{std::chrono::seconds(5), 1000};

    // context: the process's CUDA context, made current on every writer thread, which then
    // reaches the frames' device memory. An empty output directory is refused
    // (std::invalid_argument) rather than writing at the root of the file system.
    OpticalFlowSaver(std::shared_ptr<OpticalFlowSaverSettings> settings, CUcontext context,
                     HardwareThreads hardware_threads = std::thread::hardware_concurrency);
    ~OpticalFlowSaver() override;

    std::string name() const override;

    // What the writers made of the frames they took, for the report at the end of a run.
    struct Tally {
        uint64_t frames = 0;        // frames the writers took
        uint64_t not_saved = 0;     // of those, the frames whose file could not be written
        std::string first_failure;  // "frame N: " and the reason, for the first of them
    };
    Tally tally() const;

    // directory + "/flow_" + frame number + ".mat".
    static std::string file_name(const std::string& directory, uint64_t frame_number);
    // Writes the frame's file at path with the variables the settings ask for. Throws on
    // failure (the part already written stays on disk, the file is closed). The writers call
    // it on a temporary name and rename the file into place only when it is complete.
    static void write_file(const OpticalFlowImage& frame, const OpticalFlowSaverSettings& settings,
                           const std::string& path);

    // A writer's file under its temporary name: "." + the final name + "." + process id +
    // "." + a number unique in the process + ".tmp", hidden beside the final file.
    static bool is_partial_file_name(const std::string& name);
    // "flow_" + decimal digits + ".mat".
    static bool is_result_file_name(const std::string& name);

    struct FolderContents {
        uint64_t result_files = 0;            // flow_N.mat files found
        uint64_t partial_files_removed = 0;  // temporary files of an interrupted run, removed
    };
    // Looks through an output folder before a run: counts the result files and removes the
    // temporary files a process ended during a write left behind. Only for a folder that no
    // running writer uses (see OutputFolderLock). A folder that cannot be read counts nothing.
    static FolderContents tidy_output_folder(const std::string& directory);

protected:
    void on_thread_start() override;
    uint64_t process(const std::shared_ptr<OpticalFlowImage>& frame) override;
    void on_thread_exit() override;

private:
    CUcontext context;
    HardwareThreads hardware_threads;

    mutable std::mutex tally_mutex;
    Tally counts;

    void writer_loop();
    // Writes one queued frame whole or not at all; throws with the file name and the reason.
    void save(const OpticalFlowImage& frame);
    // Logs a frame that could not be saved and counts it.
    void record_failure(uint64_t frame_number, const std::string& reason);
    void stop_writers();
};

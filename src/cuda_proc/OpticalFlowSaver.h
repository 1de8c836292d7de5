#pragma once

#include <cuda.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ImageProcessor.h"
#include "OpticalFlowImage.h"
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

    // context: the process's CUDA context, made current on every writer thread, which then
    // reaches the frames' device memory. An empty output directory is refused
    // (std::invalid_argument) rather than writing at the root of the file system.
    OpticalFlowSaver(std::shared_ptr<OpticalFlowSaverSettings> settings, CUcontext context,
                     HardwareThreads hardware_threads = std::thread::hardware_concurrency);
    ~OpticalFlowSaver() override;

    std::string name() const override;

    // directory + "/flow_" + frame number + ".mat".
    static std::string file_name(const std::string& directory, uint64_t frame_number);
    // Writes the frame's file at path with the variables the settings ask for; the writers'
    // work. Throws on failure (the part already written stays on disk, the file is closed).
    static void write_file(const OpticalFlowImage& frame, const OpticalFlowSaverSettings& settings,
                           const std::string& path);

protected:
    void on_thread_start() override;
    uint64_t process(const std::shared_ptr<OpticalFlowImage>& frame) override;
    void on_thread_exit() override;

private:
    CUcontext context;
    HardwareThreads hardware_threads;

    void writer_loop();
    // Writes one queued frame; a failure is logged with the file name and the writer goes on.
    void save(const OpticalFlowImage& frame);
    void stop_writers();
};

#pragma once

#include <cuda.h>
#include <cuda_runtime.h>

#include <cstdint>

#include "PerformanceMonitor.h"

// Times work on a CUDA stream between two events. The cycle per unit of work is
// start(stream), stop(amount, stream), synchronise the stream, sync(); misuse is logged
// and the operation carries on. Used by one thread only.
class CudaPerformanceMonitor : public PerformanceMonitor {
public:
    CudaPerformanceMonitor(int64_t window_seconds, uint64_t limit, TimeSource time_source = {});
    ~CudaPerformanceMonitor() override;

    using PerformanceMonitor::start;
    using PerformanceMonitor::stop;
    void start(cudaStream_t stream);
    void stop(uint64_t amount, cudaStream_t stream);
    // Records a sample from the elapsed time between the two events; the caller has
    // synchronised the stream they were recorded on.
    void sync();

private:
    // Destroys the events made so far unless keep() is called: a constructor that throws has
    // no destructor run.
    struct EventGuard {
        cudaEvent_t& start;
        cudaEvent_t& stop;
        bool kept = false;
        EventGuard(cudaEvent_t& start, cudaEvent_t& stop) : start(start), stop(stop) {}
        EventGuard(const EventGuard&) = delete;
        EventGuard& operator=(const EventGuard&) = delete;
        ~EventGuard();
        void keep() { kept = true; }
    };

    bool started = false;
    bool stopped = false;
    uint64_t amount = 0;
    cudaEvent_t start_evt_obj = nullptr;
    cudaEvent_t stop_evt_obj = nullptr;
    CUcontext context = nullptr;  // owner of the events
};

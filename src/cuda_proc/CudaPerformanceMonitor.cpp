/*
 * Measures stream work by recording one CUDA event before it and one after, and passes the time
 * between them to the base class as a sample. The started and stopped flags only detect calls out
 * of order; they block nothing. Both events are created once, reused in each cycle and destroyed
 * in the context that was current at construction.
 */
#include "cuda_proc/CudaPerformanceMonitor.h"
#include "CheckError.h"
#include "CudaContextScope.h"
#include "Log.h"
// The guard refers to the event fields, still null here, so it sees whichever creations succeeded;
// keep() leaves the events to the destructor.
CudaPerformanceMonitor::CudaPerformanceMonitor(int64_t window_seconds, uint64_t limit, TimeSource time_source) : PerformanceMonitor(std::chrono::seconds(window_seconds), limit, std::move(time_source)), context(CudaContextScope::current()) { EventGuard guard(start_evt_obj, stop_evt_obj);
    CHECK_CUDA(cudaEventCreate(&this->start_evt_obj));
    CHECK_CUDA(cudaEventCreate(&this->stop_evt_obj));
    guard.keep();
}
CudaPerformanceMonitor::~CudaPerformanceMonitor() {  // maybe on a thread without the events' context
    release_in_context(context, "CudaPerformanceMonitor", [this] { CHECK_CUDA(cudaEventDestroy(this->start_evt_obj)); });
    release_in_context(context, "CudaPerformanceMonitor", [this] { CHECK_CUDA(cudaEventDestroy(this->stop_evt_obj)); });
}

void CudaPerformanceMonitor::start(cudaStream_t stream) {
    if (started) {
        LogLine() << "cuda performance monitor started twice without stop";
    }
    CHECK_CUDA(cudaEventRecord(this->start_evt_obj, stream));
    started = true;
}

void CudaPerformanceMonitor::stop(uint64_t amount, cudaStream_t stream) {
    if (!started) {
        LogLine() << "cuda performance monitor stopped without start";
    }
    if (stopped) {
        LogLine() << "cuda performance monitor stopped twice";
    }
    CHECK_CUDA(cudaEventRecord(this->stop_evt_obj, stream));
    stopped = true;
    this->amount = amount;
}

void CudaPerformanceMonitor::sync() {
    if (!started) {
        LogLine() << "cuda performance monitor synced without start";
    }
    if (!stopped) {
        LogLine() << "cuda performance monitor synced without stop";
    }
    float ms = 0.0f;
    // Both events must have completed, otherwise CUDA returns an error instead of a time.
    CHECK_CUDA(cudaEventElapsedTime(&ms, this->start_evt_obj, this->stop_evt_obj));
    // CUDA reports milliseconds, the sample takes seconds: 2.5 ms is recorded as 0.0025.
    record_sample(amount, static_cast<double>(ms) / 1000.0);
    started = false;
    stopped = false;
}

// The line numbers of the checked calls above appear in error reports (lines 6, 7, 11, 12, 19,
// 30 and 43); keep them where they are.
CudaPerformanceMonitor::EventGuard::~EventGuard() {
    // The destroy calls below go unchecked, as a throw during unwinding would end the program.
    if (kept) return;
    // The second creation failed: the first event goes, as the destructor will not run.
    if (start != nullptr) cudaEventDestroy(start);
    if (stop != nullptr) cudaEventDestroy(stop);
}

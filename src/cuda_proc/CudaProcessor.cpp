/*
 * Times one step and hands its returned work amount to the monitor; callers get nothing back.
 */
#include "cuda_proc/CudaProcessor.h"

void CudaProcessor::run_timed(const std::shared_ptr<OpticalFlowImage>& previous,
                              const std::shared_ptr<OpticalFlowImage>& frame, cudaStream_t stream) {
    monitor.start(stream);
    uint64_t amount = process(previous, frame);
    monitor.stop(amount, stream);
}

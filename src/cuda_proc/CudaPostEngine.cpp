/*
 * Handles one frame at a time against previous_frame: the steps run on out_stream, the stream is
 * synchronised, the timings are read, and only then are missing vector fields filled in.
 */
#include "cuda_proc/CudaPostEngine.h"

#include "CheckError.h"

CudaPostEngine::CudaPostEngine(CUcontext cuContext, cudaStream_t out_stream) : cuContext(cuContext), out_stream(out_stream) {}

CudaPostEngine::~CudaPostEngine() { stop_on_destroy(); }

uint64_t CudaPostEngine::process(const std::shared_ptr<OpticalFlowImage>& frame) {
    CHECK_CU(cuCtxSetCurrent(cuContext));
    auto& img = frame;

    for (const auto& step : steps) step->run_timed(previous_frame, img, out_stream);
    CHECK_CUDA(cudaStreamSynchronize(out_stream));

    const uint64_t pixels = img->flow_input ? img->flow_input->image_ref().format.pixel_count() : 0;
    if (img->raw_vecs) {
        float ms = 0.0f;
        CHECK_CUDA(cudaEventElapsedTime(&ms, img->execute_start_evt, img->execute_end_evt));
        nvofa_monitor.record_sample(pixels, ms / 1000.0);
    }
    for (const auto& step : steps) step->monitor.sync();

    // Must follow the timing above, which takes raw_vecs as the sign that this frame has its own
    // events. Borrowed fields are passed on in turn, so one flow result can serve several frames
    // in a row.
    if (!img->raw_vecs && previous_frame) {
        img->raw_vecs = previous_frame->raw_vecs;
        img->valid_mask = previous_frame->valid_mask;
        img->filtered_vecs = previous_frame->filtered_vecs;
        img->processed_vecs = previous_frame->processed_vecs;
        img->vecs_reused = true;
    }
    previous_frame = img;
    return pixels;
}

void CudaPostEngine::on_thread_exit() { previous_frame.reset(); }

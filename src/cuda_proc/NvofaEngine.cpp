/*
 * Runs optical flow on the accelerator through one replaceable state, which holds the instance,
 * its streams and the two buffer pools. initialize() must come first, since acquiring buffers and
 * compute_flow() throw without a state. Callers take input and output buffers from the pools,
 * attach them to frames, and compute_flow() accepts them only while the pools they came from are
 * current. After another initialize(), buffers must be acquired again.
 */
#include "NvofaEngine.h"

#include "CudaContextScope.h"

#include <stdexcept>

#include <cuda_runtime.h>

#include "Buffer.h"
#include "CheckError.h"
#include "Log.h"
#include "NvOFCuda.h"

using PoolBuffer = Buffer<NvOFBufferObj>;

NvofaEngine::~NvofaEngine() {
    if (!state) {
        return;
    }
    release_in_context(state->context, "NvofaEngine", [this] {
        // At shut-down the streams may already be gone, and with them their work; any other
        // failure is logged, as a destructor cannot raise it.
        const cudaError_t status = cudaStreamSynchronize(state->output_stream);
        if (status != cudaSuccess) {
            // Resets the thread's last CUDA error, so that a later check elsewhere does not report
            // this failure as its own.
            cudaGetLastError();
            if (status != cudaErrorInvalidResourceHandle) {
                LogLine() << "NvofaEngine: cudaStreamSynchronize(state->output_stream) failed with "
                          << cudaGetErrorName(status);
            }
        }
        // Runs whether or not the synchronisation succeeded, and inside the context scope.
        state.reset();
    });
}

void NvofaEngine::destroy_state() {
    if (!state) {
        return;
    }
    // A run may still be queued on the output stream, reading the input buffers and
    // writing an output buffer; the instance and its pools go only after it.
    CHECK_CUDA(cudaStreamSynchronize(state->output_stream));
    state.reset();
}

void NvofaEngine::initialize(CUcontext context, uint32_t width, uint32_t height, CUstream input,
                             CUstream output) {
    // The new instance is created before the old one is destroyed, so a failure here leaves the
    // engine with its former state. Both exist for a moment.
    NvOFObj instance = NvOFCuda::Create(context, width, height, NV_OF_BUFFER_FORMAT_GRAYSCALE8,
                                        NV_OF_CUDA_BUFFER_TYPE_CUDEVICEPTR,
                                        NV_OF_CUDA_BUFFER_TYPE_CUDEVICEPTR, NV_OF_MODE_OPTICALFLOW,
                                        NV_OF_PERF_LEVEL_MEDIUM, input, output);
    auto next = std::make_unique<NvofaState>(std::move(instance), context, input, output);
    destroy_state();
    state = std::move(next);
    std::lock_guard lock(state->mutex);
    state->nvof->Init(block_size, NV_OF_HINT_VECTOR_GRID_SIZE_UNDEFINED, false, false);
}

// Adds the same count to both pools, so each input buffer made here has an output buffer to match.
// acquire_output_buffer() relies on this, as it never grows its pool.
void NvofaEngine::grow(uint32_t count) {
    for (auto& buffer : state->nvof->CreateBuffers(NV_OF_BUFFER_USAGE_INPUT, count)) {
        state->input_pool->put(std::move(buffer));
    }
    for (auto& buffer : state->nvof->CreateBuffers(NV_OF_BUFFER_USAGE_OUTPUT, count)) {
        state->output_pool->put(std::move(buffer));
    }
}

// Wraps the buffer together with its pool, which own_buffer() later compares with the current one.
static std::shared_ptr<VecEngineBuffer> hand_out(const std::shared_ptr<BufferPool>& pool,
                                                 NvOFBufferObj buffer) {
    pool->alloc_count.fetch_add(1);
    return std::make_shared<PoolBuffer>(pool, std::move(buffer));
}

std::shared_ptr<VecEngineBuffer> NvofaEngine::acquire_input_buffer() {
    if (!state) {
        throw std::runtime_error("NvofaEngine used before initialize");
    }
    // An empty result means that the pool has run out; one buffer of each kind is then made and
    // the take repeated.
    NvOFBufferObj buffer = state->input_pool->take();
    if (!buffer) {
        grow(1);
        buffer = state->input_pool->take();
    }
    if (!buffer) {
        throw std::runtime_error("no buffers left in pool");
    }
    return hand_out(state->input_pool, std::move(buffer));
}

std::shared_ptr<VecEngineBuffer> NvofaEngine::acquire_output_buffer() {
    if (!state) {
        throw std::runtime_error("NvofaEngine used before initialize");
    }
    // Running out is an error here, not a reason to grow: new output buffers arrive only when the
    // input pool grows.
    NvOFBufferObj buffer = state->output_pool->take();
    if (!buffer) {
        throw std::runtime_error("no buffers left in pool");
    }
    return hand_out(state->output_pool, std::move(buffer));
}

// The buffer as one of this instance's, or an error: a buffer of another engine or of an
// instance replaced since would hand the accelerator memory of the wrong size.
static NvOFBuffer* own_buffer(const std::shared_ptr<VecEngineBuffer>& buffer,
                              const std::shared_ptr<BufferPool>& pool, const char* what) {
    // The cast gives null for an empty pointer as well as for another engine's buffer type, so
    // both end in the error below.
    auto* pooled = dynamic_cast<PoolBuffer*>(buffer.get());
    if (pooled == nullptr || pooled->owner() != pool) {
        throw std::invalid_argument(std::string("compute_flow: ") + what +
                                    " is not a buffer of this engine's current instance");
    }
    return pooled->get();
}

void NvofaEngine::compute_flow(const std::shared_ptr<OpticalFlowImage>& previous,
                               const std::shared_ptr<OpticalFlowImage>& frame) {
    if (!state) {
        throw std::runtime_error("NvofaEngine used before initialize");
    }
    // All three buffers are checked before the lock and the run, so a wrong one throws with
    // nothing queued.
    NvOFBuffer* input = own_buffer(previous->flow_input, state->input_pool, "previous flow_input");
    NvOFBuffer* reference = own_buffer(frame->flow_input, state->input_pool, "flow_input");
    NvOFBuffer* output = own_buffer(frame->raw_vecs, state->output_pool, "raw_vecs");
    std::lock_guard lock(state->mutex);
    // The two null arguments leave out the optional hint and cost buffers.
    state->nvof->Execute(input, reference, output, nullptr, nullptr);
}

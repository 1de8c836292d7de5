/*
 * Carries out the optical-flow calls for one CUDA context: it answers capability queries,
 * validates the set-up, hands out device buffers and queues estimates. init has to succeed before
 * create_buffer and execute, while get_caps and set_streams work at any time. execute waits for
 * the input stream, then queues a host function on the output stream that runs the shared
 * estimator directly on the buffers' memory. The calls serialise on mutex_, and a failed check
 * returns a status and leaves a text for last_error.
 */
#include "OpticalFlowInstance.h"

#include <cuda_runtime_api.h>
#include <host_platform/Control.h>

#include <algorithm>
#include <cstdio>

#include "ContextScope.h"
#include "DeviceBuffer.h"

namespace nvof_host {

namespace {

// get_caps reports this list with a fixed count of 3 and init checks against it; another size
// would need that count and the grid check in FlowEstimator changed too.
const uint32_t output_grid_sizes[] = {1, 2, 4};

bool is_perf_level(NV_OF_PERF_LEVEL level) {
  return level == NV_OF_PERF_LEVEL_SLOW || level == NV_OF_PERF_LEVEL_MEDIUM || level == NV_OF_PERF_LEVEL_FAST;
}

}  // namespace

OpticalFlowInstance::OpticalFlowInstance(CUcontext context) : context_(context) {}

// Stores the text for last_error and hands the status back, so a check can fail in one statement.
// It does not lock, because its callers already hold mutex_. Successful calls leave the old text
// in place.
NV_OF_STATUS OpticalFlowInstance::fail(NV_OF_STATUS status, std::string text) {
  last_error_ = std::move(text);
  return status;
}

std::string OpticalFlowInstance::last_error() const {
  std::lock_guard lock(mutex_);
  return last_error_;
}

// Takes effect with the next execute; runs already queued stay on the stream they were given to.
NV_OF_STATUS OpticalFlowInstance::set_streams(CUstream input, CUstream output) {
  std::lock_guard lock(mutex_);
  input_stream_ = input;
  output_stream_ = output;
  return NV_OF_SUCCESS;
}

// Treats the answer as a list, with a single value as the one-element case. With values null only
// the count is returned, so a caller can size its array first; otherwise *size is the room in
// values on entry and the number written on return.
NV_OF_STATUS OpticalFlowInstance::get_caps(NV_OF_CAPS param, uint32_t* values, uint32_t* size) {
  std::lock_guard lock(mutex_);
  if (!size) return fail(NV_OF_ERR_INVALID_PTR, "nvOFGetCaps: size pointer is null");
  uint32_t single = 0;
  const uint32_t* list = &single;
  uint32_t count = 1;
  switch (param) {
    case NV_OF_CAPS_SUPPORTED_OUTPUT_GRID_SIZES:
      list = output_grid_sizes;
      count = 3;
      break;
    case NV_OF_CAPS_SUPPORTED_HINT_GRID_SIZES:
      count = 0;  // external hints are not offered
      break;
    case NV_OF_CAPS_SUPPORT_HINT_WITH_OF_MODE:
    case NV_OF_CAPS_SUPPORT_HINT_WITH_ST_MODE:
    case NV_OF_CAPS_SUPPORT_ROI:
    case NV_OF_CAPS_SUPPORT_ROI_MAX_NUM:
      single = 0;
      break;
    case NV_OF_CAPS_WIDTH_MIN:
    case NV_OF_CAPS_HEIGHT_MIN:
      single = min_size;
      break;
    case NV_OF_CAPS_WIDTH_MAX:
    case NV_OF_CAPS_HEIGHT_MAX:
      single = max_size;
      break;
    default:
      return fail(NV_OF_ERR_INVALID_PARAM, "nvOFGetCaps: unknown capability " + std::to_string(param));
  }
  if (values) {
    if (*size < count) return fail(NV_OF_ERR_INVALID_PARAM, "nvOFGetCaps: value array too small");
    std::copy(list, list + count, values);
  }
  *size = count;
  return NV_OF_SUCCESS;
}

NV_OF_STATUS OpticalFlowInstance::init(const NV_OF_INIT_PARAMS* params) {
  std::lock_guard lock(mutex_);
  if (!params) return fail(NV_OF_ERR_INVALID_PTR, "nvOFInit: parameters are null");
  if (initialised_) return fail(NV_OF_ERR_INVALID_CALL, "nvOFInit: the instance is already initialised");
  const NV_OF_INIT_PARAMS& p = *params;
  // A mode that exists but is not offered gets a different status from a value that is no known
  // mode.
  if (p.mode != NV_OF_MODE_OPTICALFLOW)
    return fail(
        p.mode == NV_OF_MODE_STEREODISPARITY ? NV_OF_ERR_UNSUPPORTED_FEATURE : NV_OF_ERR_INVALID_PARAM,
        "nvOFInit: only the optical-flow mode is supported");
  if (p.width < min_size || p.height < min_size || p.width > max_size || p.height > max_size)
    return fail(NV_OF_ERR_INVALID_PARAM, "nvOFInit: frame size " + std::to_string(p.width) + "x" +
                                             std::to_string(p.height) + " outside " +
                                             std::to_string(min_size) + " to " + std::to_string(max_size));
  if (std::find(std::begin(output_grid_sizes), std::end(output_grid_sizes),
                static_cast<uint32_t>(p.outGridSize)) == std::end(output_grid_sizes))
    return fail(NV_OF_ERR_INVALID_PARAM,
                "nvOFInit: unsupported output grid size " + std::to_string(p.outGridSize));
  // The estimator would give an unknown level its default effort instead of refusing it, so it has
  // to be caught here.
  if (!is_perf_level(p.perfLevel))
    return fail(NV_OF_ERR_INVALID_PARAM,
                "nvOFInit: unknown performance level " + std::to_string(p.perfLevel));
  if (p.inputBufferFormat != NV_OF_BUFFER_FORMAT_GRAYSCALE8)
    return fail(NV_OF_ERR_UNSUPPORTED_FEATURE, "nvOFInit: only 8-bit grey input is supported");
  if (p.enableExternalHints != NV_OF_FALSE)
    return fail(NV_OF_ERR_UNSUPPORTED_FEATURE, "nvOFInit: external hints are not supported");
  if (p.enableOutputCost != NV_OF_FALSE)
    return fail(NV_OF_ERR_UNSUPPORTED_FEATURE, "nvOFInit: cost output is not supported");
  if (p.enableRoi != NV_OF_FALSE)
    return fail(NV_OF_ERR_UNSUPPORTED_FEATURE, "nvOFInit: regions of interest are not supported");
  if (p.predDirection != NV_OF_PRED_DIRECTION_FORWARD)
    return fail(NV_OF_ERR_UNSUPPORTED_FEATURE, "nvOFInit: only forward prediction is supported");
  if (p.enableGlobalFlow != NV_OF_FALSE)
    return fail(NV_OF_ERR_UNSUPPORTED_FEATURE, "nvOFInit: global flow is not supported");

  // initialised_ is still false here, so if the estimator cannot be built, the other methods do
  // not use these values and a later init overwrites them.
  params_ = p;
  // Rounds up exactly as FlowEstimator does. The two have to agree, because create_buffer sizes
  // the output by these values and estimate writes that many vectors: width 1921 at grid 4 gives
  // 481.
  grid_width_ = (p.width + p.outGridSize - 1) / p.outGridSize;
  grid_height_ = (p.height + p.outGridSize - 1) / p.outGridSize;
  try {
    estimator_ = std::make_shared<FlowEstimator>(p.width, p.height, p.outGridSize, p.perfLevel);
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, to keep lack of memory apart from set-ups
    // the estimator refuses, such as a frame smaller than a patch.
    return fail(NV_OF_ERR_OUT_OF_MEMORY, "nvOFInit: no memory for the estimator");
  } catch (const std::exception& e) {
    return fail(NV_OF_ERR_INVALID_PARAM, std::string("nvOFInit: ") + e.what());
  }
  initialised_ = true;
  return NV_OF_SUCCESS;
}

NV_OF_STATUS OpticalFlowInstance::create_buffer(const NV_OF_BUFFER_DESCRIPTOR* desc,
                                                NV_OF_CUDA_BUFFER_TYPE type, NvOFGPUBufferHandle* buffer) {
  std::lock_guard lock(mutex_);
  if (!desc || !buffer) return fail(NV_OF_ERR_INVALID_PTR, "nvOFCreateGPUBufferCuda: null pointer");
  if (!initialised_) return fail(NV_OF_ERR_NOT_INITIALIZED, "nvOFCreateGPUBufferCuda before nvOFInit");
  if (type == NV_OF_CUDA_BUFFER_TYPE_CUARRAY)
    return fail(NV_OF_ERR_UNSUPPORTED_FEATURE, "nvOFCreateGPUBufferCuda: CUDA arrays are not supported");
  if (type != NV_OF_CUDA_BUFFER_TYPE_CUDEVICEPTR)
    return fail(NV_OF_ERR_INVALID_PARAM, "nvOFCreateGPUBufferCuda: unknown buffer type");
  std::size_t element_size = 0;
  switch (desc->bufferUsage) {
    case NV_OF_BUFFER_USAGE_INPUT:
      // The size must match exactly, since execute passes no dimensions on: the estimator reads
      // the full frame size given to init from whatever buffer it gets.
      if (desc->bufferFormat != params_.inputBufferFormat || desc->width != params_.width ||
          desc->height != params_.height)
        return fail(NV_OF_ERR_INVALID_PARAM,
                    "nvOFCreateGPUBufferCuda: input buffer does not match the frames");
      element_size = 1;
      break;
    case NV_OF_BUFFER_USAGE_OUTPUT:
      if (desc->bufferFormat != NV_OF_BUFFER_FORMAT_SHORT2 || desc->width != grid_width_ ||
          desc->height != grid_height_)
        return fail(NV_OF_ERR_INVALID_PARAM,
                    "nvOFCreateGPUBufferCuda: output buffer does not match the grid");
      element_size = sizeof(NV_OF_FLOW_VECTOR);
      break;
    case NV_OF_BUFFER_USAGE_HINT:
    case NV_OF_BUFFER_USAGE_COST:
    case NV_OF_BUFFER_USAGE_GLOBAL_FLOW:
      return fail(NV_OF_ERR_INVALID_PARAM, "nvOFCreateGPUBufferCuda: buffer usage " +
                                               std::to_string(desc->bufferUsage) + " is not enabled");
    default:
      return fail(NV_OF_ERR_INVALID_PARAM, "nvOFCreateGPUBufferCuda: unknown buffer usage");
  }
  // The handle is the address of the DeviceBuffer, which records this instance as its owner for
  // check_buffer. *buffer is written only when construction succeeds.
  try {
    *buffer = reinterpret_cast<NvOFGPUBufferHandle>(new DeviceBuffer(this, context_, *desc, element_size));
  } catch (const std::exception& e) {
    return fail(NV_OF_ERR_OUT_OF_MEMORY, std::string("nvOFCreateGPUBufferCuda: ") + e.what());
  }
  return NV_OF_SUCCESS;
}

// Reads the handle as a DeviceBuffer, so it must come from create_buffer and still exist. The size
// needs no check, as create_buffer has enforced it for each usage it accepts.
NV_OF_STATUS OpticalFlowInstance::check_buffer(NvOFGPUBufferHandle handle, NV_OF_BUFFER_USAGE usage,
                                               const char* role) {
  if (!handle) return fail(NV_OF_ERR_INVALID_PTR, std::string("nvOFExecute: no ") + role);
  const auto* buffer = reinterpret_cast<const DeviceBuffer*>(handle);
  // Buffers of another instance were checked against that instance's frame size and grid, not this
  // one's.
  if (buffer->owner() != this)
    return fail(NV_OF_ERR_INVALID_PARAM,
                std::string("nvOFExecute: ") + role + " belongs to another instance");
  if (buffer->descriptor().bufferUsage != usage)
    return fail(NV_OF_ERR_INVALID_PARAM, std::string("nvOFExecute: ") + role + " has the wrong usage");
  return NV_OF_SUCCESS;
}

NV_OF_STATUS OpticalFlowInstance::execute(const NV_OF_EXECUTE_INPUT_PARAMS* in,
                                          NV_OF_EXECUTE_OUTPUT_PARAMS* out) {
  // Held during the wait on the input stream as well, so other calls on this instance, even
  // last_error, block until that stream has drained.
  std::lock_guard lock(mutex_);
  if (!in || !out) return fail(NV_OF_ERR_INVALID_PTR, "nvOFExecute: parameters are null");
  if (!initialised_) return fail(NV_OF_ERR_NOT_INITIALIZED, "nvOFExecute before nvOFInit");
  if (in->externalHints) return fail(NV_OF_ERR_INVALID_PARAM, "nvOFExecute: external hints are not enabled");
  if (in->numRois != 0 || in->roiData)
    return fail(NV_OF_ERR_INVALID_PARAM, "nvOFExecute: regions of interest are not enabled");
  if (out->outputCostBuffer) return fail(NV_OF_ERR_INVALID_PARAM, "nvOFExecute: cost output is not enabled");
  if (out->bwdOutputBuffer || out->bwdOutputCostBuffer)
    return fail(NV_OF_ERR_INVALID_PARAM, "nvOFExecute: backward prediction is not enabled");
  if (out->globalFlowBuffer) return fail(NV_OF_ERR_INVALID_PARAM, "nvOFExecute: global flow is not enabled");
  for (auto [handle, usage, role] :
       {std::tuple{in->inputFrame, NV_OF_BUFFER_USAGE_INPUT, "input frame"},
        std::tuple{in->referenceFrame, NV_OF_BUFFER_USAGE_INPUT, "reference frame"},
        std::tuple{out->outputBuffer, NV_OF_BUFFER_USAGE_OUTPUT, "output buffer"}}) {
    const NV_OF_STATUS status = check_buffer(handle, usage, role);
    if (status != NV_OF_SUCCESS) return status;
  }
  const auto* input = reinterpret_cast<const DeviceBuffer*>(in->inputFrame);
  const auto* reference = reinterpret_cast<const DeviceBuffer*>(in->referenceFrame);
  const auto* output = reinterpret_cast<const DeviceBuffer*>(out->outputBuffer);

  // The frames are read only after the work queued before them on the input stream is done;
  // the run itself is queued on the output stream, so it lies between events recorded there
  // before and after Execute, and readers see the vectors once they synchronise that stream.
  ContextScope scope(context_);
  const cudaError_t err = cudaStreamSynchronize(input_stream_);
  if (err != cudaSuccess)
    return fail(NV_OF_ERR_GENERIC, std::string("nvOFExecute: input stream failed: ") + cudaGetErrorName(err));
  // The local copy is what the lambda captures; naming estimator_ inside it would capture this
  // instead. The queued run thus keeps the estimator alive even if the instance goes first. The
  // buffers are captured as bare addresses, so they must stay allocated until the output stream
  // has passed this run.
  std::shared_ptr<FlowEstimator> estimator = estimator_;
  const auto* a = static_cast<const uint8_t*>(input->data());
  const auto* b = static_cast<const uint8_t*>(reference->data());
  auto* vecs = static_cast<NV_OF_FLOW_VECTOR*>(output->data());
  const std::size_t a_stride = input->stride(), b_stride = reference->stride(), vec_stride = output->stride();
  const cudaError_t queued = host_platform::run_on_stream(output_stream_, [=] {
    // The status of execute covers only the queueing. An exception from the estimate itself is
    // reported on stderr and reaches neither that status nor last_error_.
    try {
      estimator->estimate(a, a_stride, b, b_stride, vecs, vec_stride);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "optical flow run failed: %s\n", e.what());
    }
  });
  if (queued != cudaSuccess)
    return fail(NV_OF_ERR_GENERIC,
                std::string("nvOFExecute: output stream failed: ") + cudaGetErrorName(queued));
  return NV_OF_SUCCESS;
}

}  // namespace nvof_host

/*
 * Sets up an optical-flow instance with its three device buffers and runs frame pairs through it.
 * The constructor creates the buffers once and every run reuses them, so each call overwrites the
 * frames and vectors of the one before.
 */
#include "FlowRig.h"

#include <stdexcept>

#include "TestContext.h"

FlowRig::FlowRig(uint32_t width, uint32_t height, uint32_t grid, NV_OF_PERF_LEVEL level) {
  CUcontext context = make_test_context_current();
  nvof_ = NvOFCuda::Create(context, width, height, NV_OF_BUFFER_FORMAT_GRAYSCALE8,
                           NV_OF_CUDA_BUFFER_TYPE_CUDEVICEPTR, NV_OF_CUDA_BUFFER_TYPE_CUDEVICEPTR,
                           NV_OF_MODE_OPTICALFLOW, level, nullptr, nullptr);
  // The grid is set before the buffers are created, since the output is sized in cells.
  nvof_->Init(grid);
  input_ = take(nvof_->CreateBuffers(NV_OF_BUFFER_USAGE_INPUT, 1));
  reference_ = take(nvof_->CreateBuffers(NV_OF_BUFFER_USAGE_INPUT, 1));
  output_ = take(nvof_->CreateBuffers(NV_OF_BUFFER_USAGE_OUTPUT, 1));
}

// Ownership moves only after the cast has succeeded: on a throw the vector still owns and frees
// the buffer, and after release the new pointer is its sole owner.
std::unique_ptr<NvOFBufferCudaDevicePtr> FlowRig::take(std::vector<NvOFBufferObj> buffers) {
  if (buffers.size() != 1) throw std::logic_error("expected one buffer");
  auto* device = dynamic_cast<NvOFBufferCudaDevicePtr*>(buffers[0].get());
  if (!device) throw std::logic_error("expected a device-pointer buffer");
  buffers[0].release();
  return std::unique_ptr<NvOFBufferCudaDevicePtr>(device);
}

std::vector<NV_OF_FLOW_VECTOR> FlowRig::run(const std::vector<uint8_t>& input_frame,
                                            const std::vector<uint8_t>& reference_frame) {
  input_->UploadData(input_frame.data());
  reference_->UploadData(reference_frame.data());
  nvof_->Execute(input_.get(), reference_.get(), output_.get());
  std::vector<NV_OF_FLOW_VECTOR> out(static_cast<std::size_t>(grid_width()) * grid_height());
  output_->DownloadData(out.data());
  return out;
}

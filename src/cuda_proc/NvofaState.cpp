#include "NvofaState.h"

NvofaState::NvofaState(NvOFObj instance, CUcontext context, CUstream input_stream,
                       CUstream output_stream)
    : nvof(std::move(instance)),
      input_pool(std::make_shared<BufferPool>(nvof, context, input_stream)),
      output_pool(std::make_shared<BufferPool>(nvof, context, output_stream)),
      context(context),
      input_stream(input_stream),
      output_stream(output_stream) {}

NvofaState::~NvofaState() {
    output_pool->retire();
    output_pool.reset();
    input_pool->retire();
    input_pool.reset();
    nvof.reset();
}

#include "NvofaState.h"

#include "CudaContextScope.h"

NvofaState::NvofaState(NvOFObj instance, CUcontext context, CUstream input_stream,
                       CUstream output_stream)
    : nvof(std::move(instance)),
      input_pool(std::make_shared<BufferPool>(nvof, context, input_stream)),
      output_pool(std::make_shared<BufferPool>(nvof, context, output_stream)),
      context(context),
      input_stream(input_stream),
      output_stream(output_stream) {}

NvofaState::~NvofaState() {
    // The instance's device memory belongs to the engine's context, whichever thread drops
    // the engine.
    release_in_context(context, "NvofaState", [this] {
        // Pools with buffers still out live on until the last of them is back.
        output_pool.reset();
        input_pool.reset();
        nvof.reset();
    });
}

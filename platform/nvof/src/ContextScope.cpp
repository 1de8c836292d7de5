#include "CudaContextScope.h"

CudaContextScope::CudaContextScope(CUcontext context) {
  if (cuCtxGetCurrent(&previous_) != CUDA_SUCCESS) previous_ = nullptr;
  if (context && context != previous_) switched_ = cuCtxSetCurrent(context) == CUDA_SUCCESS;
}

CudaContextScope::~CudaContextScope() {
  if (switched_) cuCtxSetCurrent(previous_);
}

/*
 * Makes a context current on construction and puts the previous one back on destruction, only if a
 * switch happened.
 */
#include "ContextScope.h"

namespace nvof_host {

ContextScope::ContextScope(CUcontext context) {
  if (cuCtxGetCurrent(&previous_) != CUDA_SUCCESS) previous_ = nullptr;
  if (context && context != previous_) switched_ = cuCtxSetCurrent(context) == CUDA_SUCCESS;
}

ContextScope::~ContextScope() {
  if (switched_) cuCtxSetCurrent(previous_);
}

}  // namespace nvof_host

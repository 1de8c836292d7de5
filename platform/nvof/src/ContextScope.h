#pragma once

#include <cuda.h>

// Makes a context current on the calling thread for the lifetime of the scope and restores
// the previous one afterwards, so library calls work from any thread.
class CudaContextScope {
 public:
  explicit CudaContextScope(CUcontext context);
  ~CudaContextScope();
  CudaContextScope(const CudaContextScope&) = delete;
  CudaContextScope& operator=(const CudaContextScope&) = delete;

 private:
  CUcontext previous_ = nullptr;
  bool switched_ = false;
};

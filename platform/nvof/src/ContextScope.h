#pragma once

#include <cuda.h>

// Internals of the optical-flow library, kept apart from the program's own names.
namespace nvof_host {

// Makes a context current on the calling thread for the lifetime of the scope and restores
// the previous one afterwards, so library calls work from any thread.
class ContextScope {
 public:
  explicit ContextScope(CUcontext context);
  ~ContextScope();
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  CUcontext previous_ = nullptr;
  bool switched_ = false;
};

}  // namespace nvof_host

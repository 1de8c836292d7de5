#include "OpticalFlowImage.h"

#include "CheckError.h"
#include "CudaContextScope.h"

OpticalFlowImage::~OpticalFlowImage() {
    // The last reference may go on any thread; an event handle carries its own context, so
    // none is made current here. A failure is logged, as a destructor cannot raise it.
    if (this->execute_start_evt != nullptr) {
        release_in_context(nullptr, "OpticalFlowImage",
                           [this] { CHECK_CUDA(cudaEventDestroy(this->execute_start_evt)); });
    }
    if (this->execute_end_evt != nullptr) {
        release_in_context(nullptr, "OpticalFlowImage",
                           [this] { CHECK_CUDA(cudaEventDestroy(this->execute_end_evt)); });
    }
}

#include "OpticalFlowImage.h"

#include "CheckError.h"

OpticalFlowImage::~OpticalFlowImage() {
    if (this->execute_start_evt != nullptr) {
        CHECK_CUDA(cudaEventDestroy(this->execute_start_evt));
    }
    if (this->execute_end_evt != nullptr) {
        CHECK_CUDA(cudaEventDestroy(this->execute_end_evt));
    }
}

#pragma once

#include <cuda.h>
#include <cuda_runtime.h>

#include <memory>

#include "Pipeline.h"
#include "cuda_proc/CLAHESettings.h"
#include "cuda_proc/CudaPreEngineSettings.h"
#include "cuda_proc/HighPassFilterNPPSettings.h"
#include "cuda_proc/NVOFAOutlierDetectorSettings.h"
#include "cuda_proc/OpticalFlowSaverSettings.h"
#include "cuda_proc/ShakeTheWindowSettings.h"
#include "cuda_proc/UniversalOutlierDetectorSettings.h"
#include "cuda_proc/VecEngine.h"
#include "cuda_proc/VectorMaskSettings.h"

// Ties the processing together: the process's context and streams, the pipeline, the
// optical-flow engine and one settings record per step. The command line and the panels
// change the records in place; build_pipeline turns them into the chain of processors.
class PipelineManager {
public:
    PipelineManager(CUcontext cuContext, cudaStream_t inputStream, cudaStream_t outputStream);
    ~PipelineManager();

    // Replaces the pipeline's processors by a fresh chain from the current settings.
    // Refused while the pipeline runs: the chain's elements are live then.
    void build_pipeline();

    CUcontext cuContext;
    cudaStream_t inputStream;
    cudaStream_t outputStream;
    std::shared_ptr<Pipeline> pipeline;
    std::shared_ptr<VecEngine> engine;
    std::shared_ptr<CudaPreEngineSettings> pre_settings;
    std::shared_ptr<HighPassFilterNPPSettings> high_pass_settings;
    std::shared_ptr<CLAHESettings> clahe_settings;
    std::shared_ptr<OpticalFlowSaverSettings> saver_settings;
    std::shared_ptr<NVOFAOutlierDetectorSettings> nvofa_outlier_settings;
    std::shared_ptr<ShakeTheWindowSettings> shake_settings;
    std::shared_ptr<UniversalOutlierDetectorSettings> universal_outlier_settings;
    std::shared_ptr<VectorMaskSettings> vector_mask_settings;
    bool post_process = true;
};

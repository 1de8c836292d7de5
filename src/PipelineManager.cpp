/*
 * Holds the shared engine and settings records and turns them into a processor chain:
 * pre-processing, post-processing, then optionally the saver. The engine type and post_process
 * decide whether pairs are stacked and which post steps are added. Processors receive the same
 * shared records the manager holds, not copies made here.
 */
#include "PipelineManager.h"

#include <stdexcept>

#include "cuda_proc/CudaPostEngine.h"
#include "cuda_proc/CudaPreEngine.h"
#include "cuda_proc/DeformImage.h"
#include "cuda_proc/NVOFAOutlierDetector.h"
#include "cuda_proc/NvofaEngine.h"
#include "cuda_proc/OpticalFlowSaver.h"
#include "cuda_proc/ShakeTheWindow.h"
#include "cuda_proc/UniversalOutlierDetector.h"
#include "cuda_proc/VectorMask.h"

PipelineManager::PipelineManager(CUcontext cuContext, cudaStream_t inputStream, cudaStream_t outputStream)
    : cuContext(cuContext),
      inputStream(inputStream),
      outputStream(outputStream),
      pipeline(std::make_shared<Pipeline>()),
      engine(std::make_shared<NvofaEngine>()),
      pre_settings(std::make_shared<CudaPreEngineSettings>()),
      high_pass_settings(std::make_shared<HighPassFilterNPPSettings>()),
      clahe_settings(std::make_shared<CLAHESettings>()),
      saver_settings(std::make_shared<OpticalFlowSaverSettings>()),
      nvofa_outlier_settings(std::make_shared<NVOFAOutlierDetectorSettings>()),
      shake_settings(std::make_shared<ShakeTheWindowSettings>()),
      universal_outlier_settings(std::make_shared<UniversalOutlierDetectorSettings>()),
      vector_mask_settings(std::make_shared<VectorMaskSettings>()) {}

// Members go in reverse order (the mask settings first, the pipeline last), as declared.
PipelineManager::~PipelineManager() = default;

void PipelineManager::build_pipeline() {
    // The processors of a running chain have live threads reading their queues; replacing
    // them now would destroy elements that are still running.
    if (pipeline->running)
        throw std::logic_error("cannot build the pipeline while it is running");

    // Only processors are replaced; the source and sink set on the pipeline stay.
    pipeline->processors.clear();

    auto pre = std::make_shared<CudaPreEngine>(cuContext, inputStream, outputStream, engine, pre_settings,
                                               high_pass_settings, clahe_settings);
    // The cast yields null for an engine of another type, which turns off both stacking and the
    // three steps that depend on it.
    const bool nvofa = std::dynamic_pointer_cast<NvofaEngine>(engine) != nullptr;
    // Seeing each pair in both orders is what the consistency check needs.
    pre->stacked = nvofa && post_process;
    pipeline->processors.push_back(pre);

    // Added even without post-processing, in which case its step list stays empty.
    auto post = std::make_shared<CudaPostEngine>(cuContext, outputStream);
    if (post_process) {
        if (nvofa) {
            // The order of insertion is the order of the list: with NVOFA five steps, with another
            // engine only the last two.
            post->steps.push_back(std::make_shared<NVOFAOutlierDetector>(nvofa_outlier_settings));
            post->steps.push_back(std::make_shared<DeformImage>());
            post->steps.push_back(std::make_shared<ShakeTheWindow>(shake_settings));
        }
        post->steps.push_back(std::make_shared<UniversalOutlierDetector>(universal_outlier_settings));
        post->steps.push_back(std::make_shared<VectorMask>(vector_mask_settings));
    }
    pipeline->processors.push_back(post);

    // Tested at build time, so enabling the saver later adds no element until the chain is built
    // again.
    if (saver_settings->enabled)
        pipeline->processors.push_back(std::make_shared<OpticalFlowSaver>(saver_settings, cuContext));
}

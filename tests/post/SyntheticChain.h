#pragma once

#include <cuda_runtime.h>

#include <cstdint>
#include <memory>

#include "OpticalFlowImage.h"
#include "cuda_proc/CudaPostEngine.h"
#include "cuda_proc/CudaPreEngine.h"
#include "cuda_proc/NvofaEngine.h"
#include "cuda_proc/ShakeTheWindowSettings.h"
#include "cuda_proc/UniversalOutlierDetectorSettings.h"
#include "synthetic/Flow.h"
#include "synthetic/ParticleImageGenerator.h"

// The pre- and post-processing engines run frame by frame, without their threads, on a
// synthetic particle sequence, with the steps in the pipeline manager's order; the vector
// fields are measured against the flow's exact displacements.
class SyntheticChain {
public:
    struct Options {
        uint32_t width = 256;
        uint32_t height = 256;
        uint32_t block_size = 4;
        int32_t window_index = 2;
        bool post_processing = true;
        synthetic::ParticleParameters particles;
    };

    struct Errors {
        double rms = 0.0;               // over the finite vectors
        double max = 0.0;
        double outlier_fraction = 0.0;  // vectors more than 0.5 px off, NaN ones included
        uint64_t count = 0;
        void add(const Errors& other);  // pools two measurements
        double sum_squares = 0.0;
        uint64_t outliers = 0;
    };

    SyntheticChain(std::shared_ptr<const synthetic::Flow> flow, const Options& options);
    ~SyntheticChain();

    // Renders frame k and runs it through both engines.
    std::shared_ptr<OpticalFlowImage> process(uint64_t k);

    // The accelerator's forward field against the displacement of the particle at each grid
    // cell's centre in the earlier frame.
    Errors raw_errors(const OpticalFlowImage& frame) const;
    // processed_vecs against the displacement of the particle that passes each window centre
    // half way between the frames (the deformation is symmetric about that time).
    Errors processed_errors(const OpticalFlowImage& frame) const;

    synthetic::ParticleImageGenerator generator;
    cudaStream_t input_stream = nullptr;
    cudaStream_t output_stream = nullptr;
    std::shared_ptr<NvofaEngine> flow_engine = std::make_shared<NvofaEngine>();
    std::shared_ptr<ShakeTheWindowSettings> window_settings = std::make_shared<ShakeTheWindowSettings>();
    std::shared_ptr<UniversalOutlierDetectorSettings> median_settings = std::make_shared<UniversalOutlierDetectorSettings>();
    std::unique_ptr<CudaPreEngine> pre;
    std::unique_ptr<CudaPostEngine> post;
};

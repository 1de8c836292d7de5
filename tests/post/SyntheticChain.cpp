/*
 * Renders a synthetic particle frame into host memory, passes it through the pre engine and then
 * the post engine, and scores the resulting vectors in pixels against the flow that moved the
 * particles. The frame object carries all results, so the two error functions only read it back
 * and can run in any order after processing. Both feed each vector's error length into one running
 * tally, which can be pooled over frames.
 */
#include "SyntheticChain.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "CheckError.h"
#include "MallocImageOwned.h"
#include "PostTestSupport.h"
#include "TestContext.h"
#include "cuda_proc/DeformImage.h"
#include "cuda_proc/NVOFAOutlierDetector.h"
#include "cuda_proc/ShakeTheWindow.h"
#include "cuda_proc/UniversalOutlierDetector.h"
#include "cuda_proc/VectorMask.h"

namespace {

// A NaN error would stick in the sum and the maximum, so it only raises the two counters. Errors
// of 0.3, 0.6 and NaN give 2 outliers of 3; exactly 0.5 is not one.
void measure(SyntheticChain::Errors& errors, double error) {
    ++errors.count;
    if (!std::isfinite(error)) {
        ++errors.outliers;
    } else {
        errors.sum_squares += error * error;
        errors.max = std::max(errors.max, error);
        if (error > 0.5) ++errors.outliers;
    }
    errors.rms = std::sqrt(errors.sum_squares / double(errors.count));
    errors.outlier_fraction = double(errors.outliers) / double(errors.count);
}

}  // namespace

// Pools the sums, since averaging two rms values would ignore their counts: rms 1 over 1 vector
// and rms 0 over 3 give sqrt(1 / 4) = 0.5. Two empty tallies give 0, not 0 / 0.
void SyntheticChain::Errors::add(const Errors& other) {
    count += other.count;
    sum_squares += other.sum_squares;
    outliers += other.outliers;
    max = std::max(max, other.max);
    rms = count ? std::sqrt(sum_squares / double(count)) : 0.0;
    outlier_fraction = count ? double(outliers) / double(count) : 0.0;
}

SyntheticChain::SyntheticChain(std::shared_ptr<const synthetic::Flow> flow, const Options& options)
    : generator(std::move(flow), options.particles, options.width, options.height) {
    CUcontext context = make_test_context_current();
    CHECK_CUDA(cudaStreamCreate(&input_stream));
    CHECK_CUDA(cudaStreamCreate(&output_stream));
    flow_engine->block_size = options.block_size;
    window_settings->window_index = options.window_index;
    pre = std::make_unique<CudaPreEngine>(context, input_stream, output_stream, flow_engine, std::make_shared<CudaPreEngineSettings>(),
                                          std::make_shared<HighPassFilterNPPSettings>(), std::make_shared<CLAHESettings>());
    post = std::make_unique<CudaPostEngine>(context, output_stream);
    if (options.post_processing) {
        // Order matters: the window step reads the deformed images, the detector works on the
        // window step's output, and it would fill the mask's NaN vectors with neighbour medians if
        // it ran last.
        post->steps = {std::make_shared<NVOFAOutlierDetector>(std::make_shared<NVOFAOutlierDetectorSettings>()),
                       std::make_shared<DeformImage>(), std::make_shared<ShakeTheWindow>(window_settings),
                       std::make_shared<UniversalOutlierDetector>(median_settings),
                       std::make_shared<VectorMask>(std::make_shared<VectorMaskSettings>())};
    }
    pre->on_thread_start();
}

SyntheticChain::~SyntheticChain() {
    pre->on_thread_exit();
    post->on_thread_exit();
    // The engines go before the streams they were given.
    pre.reset();
    post.reset();
    flow_engine.reset();
    cudaStreamDestroy(input_stream);
    cudaStreamDestroy(output_stream);
}

std::shared_ptr<OpticalFlowImage> SyntheticChain::process(uint64_t k) {
    auto frame = std::make_shared<OpticalFlowImage>();
    frame->frame_number = k;
    auto host = std::make_shared<MallocImageOwned>(ImageFormat(generator.width(), generator.height(), PixelFormat::U8));
    generator.render(k, host->data, host->format.pitch);
    frame->host_image = host;
    pre->process(frame);
    post->process(frame);
    return frame;
}

SyntheticChain::Errors SyntheticChain::raw_errors(const OpticalFlowImage& frame) const {
    Errors errors;
    if (!frame.raw_vecs) return errors;
    const CudaImageRef raw = frame.raw_vecs->image_ref();
    const auto host = raw.download();
    const double grid = flow_engine->block_size;
    for (uint32_t j = 0; j < raw.format.height / 2; ++j) {
        for (uint32_t i = 0; i < raw.format.width; ++i) {
            // Pixel centres are whole numbers, so with a grid of 4, cell 2 covers pixels 8 to 11
            // and has its centre at 9.5.
            const synthetic::Vec2 p{grid * i + (grid - 1) / 2, grid * j + (grid - 1) / 2};
            if (p.x >= generator.width() || p.y >= generator.height()) continue;
            int16_t v[2];
            std::memcpy(v, host->data + size_t(j) * host->format.pitch + 4 * i, 4);
            const synthetic::Vec2 truth = generator.flow().displacement(p, 1.0);
            // Components are fixed point in 1/32 px: 48 means 1.5 px.
            measure(errors, std::hypot(v[0] / 32.0 - truth.x, v[1] / 32.0 - truth.y));
        }
    }
    return errors;
}

SyntheticChain::Errors SyntheticChain::processed_errors(const OpticalFlowImage& frame) const {
    Errors errors;
    if (!frame.processed_vecs) return errors;
    const post_test::Field field = post_test::download_field(frame.processed_vecs);
    // Integer division recovers the step while fewer pixels are left over than there are vectors
    // across: 200 / 12 = 16.
    const double step = double(generator.width() / field.width);
    for (uint32_t j = 0; j < field.height; ++j) {
        for (uint32_t i = 0; i < field.width; ++i) {
            const synthetic::Vec2 p{step * i + (step - 1) / 2, step * j + (step - 1) / 2};
            const synthetic::Vec2 truth = generator.flow().position_after(p, 0.5) - generator.flow().position_after(p, -0.5);
            const post_test::Vec v = field.at(i, j);
            // A masked NaN vector makes the length non-finite and so counts as an outlier.
            measure(errors, std::hypot(v[0] - truth.x, v[1] - truth.y));
        }
    }
    return errors;
}

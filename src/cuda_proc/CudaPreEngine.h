#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <cuda.h>

#include "CLAHE.h"
#include "CudaPerformanceMonitor.h"
#include "CudaPreEngineSettings.h"
#include "HighPassFilterNPP.h"
#include "ImageProcessor.h"
#include "PerspectiveTransform.h"
#include "VecEngine.h"

// First processor of the chain: uploads each frame, conditions it with the enabled steps,
// writes it into an input buffer of the optical-flow engine beside the previous frame and
// runs the engine on the pair when the pair mode allows it.
class CudaPreEngine : public ImageProcessor {
public:
    CudaPreEngine(CUcontext cuContext, CUstream inputStream, CUstream outputStream,
                  std::shared_ptr<VecEngine> engine, std::shared_ptr<CudaPreEngineSettings> settings,
                  std::shared_ptr<HighPassFilterNPPSettings> high_pass_settings,
                  std::shared_ptr<CLAHESettings> clahe_settings);
    ~CudaPreEngine() override;

    void on_thread_start() override;
    uint64_t process(const std::shared_ptr<OpticalFlowImage>& img) override;
    void on_thread_exit() override;
    std::string name() const override { return "CudaPreEngine"; }

    // Whether a frame gets flow: the mode admits its number and the previous frame is the
    // one just before it.
    static bool pair_rule(int32_t pair_mode, const OpticalFlowImage* previous,
                          uint64_t frame_number);
    // Row at which the second image of a stacked buffer starts: the image height rounded
    // up to whole output cells, so each half of the output starts on a row of cells.
    static uint32_t stacked_offset(uint32_t height, uint32_t grid_size);

    CUcontext cuContext;
    CUstream inputStream;
    CUstream outputStream;
    std::shared_ptr<OpticalFlowImage> previous_frame;
    std::shared_ptr<VecEngine> engine;
    uint32_t engine_width = 0;
    uint32_t engine_height = 0;
    // The images' height: stacked, heights that pad to the same buffer are still new sizes.
    uint32_t image_height = 0;
    std::shared_ptr<CudaPreEngineSettings> settings;
    CudaPerformanceMonitor upload_monitor{5, 1000};
    CudaPerformanceMonitor copy_monitor{5, 1000};
    CudaPerformanceMonitor flow_monitor{5, 1000};
    bool perspective_enabled = false;
    PerspectiveTransform perspective;
    HighPassFilterNPP high_pass;
    CLAHE clahe;
    // Current over previous image in one buffer, so one run yields both directions.
    bool stacked = true;

private:
    // Copies the processed images into the engine buffers; returns the pixels copied.
    uint64_t copy_into_buffers(const std::shared_ptr<OpticalFlowImage>& img, uint32_t height);
};

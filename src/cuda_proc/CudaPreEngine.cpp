#include "CudaPreEngine.h"

#include <stdexcept>

#include <cuda_runtime.h>

#include "CheckError.h"

CudaPreEngine::CudaPreEngine(CUcontext cuContext, CUstream inputStream, CUstream outputStream,
                             std::shared_ptr<VecEngine> engine,
                             std::shared_ptr<CudaPreEngineSettings> settings,
                             std::shared_ptr<HighPassFilterNPPSettings> high_pass_settings,
                             std::shared_ptr<CLAHESettings> clahe_settings)
    : cuContext(cuContext),
      inputStream(inputStream),
      outputStream(outputStream),
      engine(std::move(engine)),
      settings(std::move(settings)),
      perspective(0, 0, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0}),
      high_pass(std::move(high_pass_settings)),
      clahe(std::move(clahe_settings)) {}

CudaPreEngine::~CudaPreEngine() { stop_on_destroy(); }

void CudaPreEngine::on_thread_start() {
    CHECK_CU(cuCtxSetCurrent(this->cuContext));
    engine_width = 0;
    engine_height = 0;
    image_height = 0;
}

void CudaPreEngine::on_thread_exit() { previous_frame.reset(); }

bool CudaPreEngine::pair_rule(int32_t pair_mode, const OpticalFlowImage* previous,
                              uint64_t frame_number) {
    bool admitted;
    switch (pair_mode) {
    case 0:
        admitted = true;
        break;
    case 1:
        admitted = frame_number % 2 == 1;
        break;
    case 2:
        admitted = frame_number % 2 == 0;
        break;
    default:
        admitted = false;
        break;
    }
    return admitted && previous != nullptr && previous->frame_number + 1 == frame_number;
}

uint32_t CudaPreEngine::stacked_offset(uint32_t height, uint32_t grid_size) {
    if (grid_size <= 1) {
        return height;
    }
    return (height + grid_size - 1) / grid_size * grid_size;
}

// `count` rows of `image` from row `first`, at the image's pitch.
static CudaImageRef rows_of(const CudaImageRef& image, uint32_t first, uint32_t count) {
    ImageFormat format(image.format.width, count, image.format.pixel_format, image.format.pitch,
                       image.format.max_value);
    return CudaImageRef(static_cast<unsigned char*>(image.device_ptr) +
                            static_cast<size_t>(first) * image.format.pitch,
                        image.stream, format);
}

uint64_t CudaPreEngine::copy_into_buffers(const std::shared_ptr<OpticalFlowImage>& img,
                                          uint32_t height) {
    const CudaImageRef current(*img->processed_image);
    const CudaImageRef target = img->flow_input->image_ref();
    // The previous pair's run may still be reading on the output stream: its reference is
    // the previous frame's buffer, written below, and its input the buffer of the frame
    // before, which may be back in the pool already and handed out as this frame's.
    if (previous_frame && previous_frame->execute_end_evt != nullptr) {
        CHECK_CUDA(cudaStreamWaitEvent(current.stream, previous_frame->execute_end_evt, 0));
    }
    if (!stacked) {
        current.copy_to(target);
        return current.format.pixel_count();
    }
    const uint32_t offset = target.format.height / 2;
    current.copy_to(rows_of(target, 0, height));
    uint64_t copied = current.format.pixel_count();
    if (offset > height) {
        // Rows between an image and the next cell boundary; zero, like in every buffer,
        // so both images of a pair agree there.
        // On the copies' stream, behind the wait above.
        for (uint32_t first : {height, offset + height}) {
            CudaImageRef pad = rows_of(target, first, offset - height);
            pad.stream = current.stream;
            pad.fill(0);
        }
    }
    if (previous_frame) {
        const CudaImageRef previous(*previous_frame->processed_image);
        previous.copy_to(rows_of(target, offset, height));
        current.copy_to(rows_of(previous_frame->flow_input->image_ref(), offset, height));
        copied += previous.format.pixel_count() + current.format.pixel_count();
    }
    return copied;
}

uint64_t CudaPreEngine::process(const std::shared_ptr<OpticalFlowImage>& img) {
    // One read of the switches per frame: the panel may flip them while the frame is in
    // hand, and the monitors synchronised below must be exactly those started.
    const CudaPreEngineSettings::Values switches = settings->snapshot();
    const bool perspective_on = perspective_enabled;

    const ImageFormat& host_format = img->host_image->format;
    const uint32_t width = perspective_on ? perspective.output_width : host_format.width;
    const uint32_t height = perspective_on ? perspective.output_height : host_format.height;
    const uint32_t buffer_height =
        stacked ? 2 * stacked_offset(height, engine->grid_size()) : height;
    if (width != engine_width || buffer_height != engine_height || height != image_height) {
        engine_width = width;
        engine_height = buffer_height;
        image_height = height;
        // Its buffers go back before the pools they came from are replaced; the first
        // frame of a new size has no partner anyway.
        previous_frame.reset();
        engine->initialize(cuContext, engine_width, engine_height, inputStream, outputStream);
    }

    upload_monitor.start(inputStream);
    img->raw_image = std::make_shared<CudaImageOwned>(img->host_image, inputStream);
    upload_monitor.stop(img->raw_image->format.pixel_count(), inputStream);
    img->processed_image = img->raw_image;
    if (img->raw_image->format.pixel_format != PixelFormat::U8) {
        throw std::runtime_error("only 8 bit images supported for now");
    }

    if (switches.high_pass_enabled) {
        high_pass.run_timed(previous_frame, img, inputStream);
    }
    if (switches.clahe_enabled) {
        clahe.run_timed(previous_frame, img, inputStream);
    }
    if (perspective_on) {
        perspective.run_timed(previous_frame, img, inputStream);
    }

    img->flow_input = engine->acquire_input_buffer();
    copy_monitor.start(inputStream);
    const uint64_t copied = copy_into_buffers(img, height);
    copy_monitor.stop(copied, inputStream);

    img->stacked = stacked;

    const bool flow = pair_rule(switches.pair_mode, previous_frame.get(), img->frame_number);
    if (flow) {
        img->raw_vecs = engine->acquire_output_buffer();
        flow_monitor.start(inputStream);
        CHECK_CUDA(cudaEventCreate(&img->execute_start_evt));
        CHECK_CUDA(cudaEventRecord(img->execute_start_evt, outputStream));
        engine->compute_flow(previous_frame, img);
        flow_monitor.stop(img->flow_input->image_ref().format.pixel_count(), inputStream);
        CHECK_CUDA(cudaEventCreate(&img->execute_end_evt));
        CHECK_CUDA(cudaEventRecord(img->execute_end_evt, outputStream));
    }

    cudaStream_t stream = inputStream;
    CHECK_CUDA(cudaStreamSynchronize(stream));
    upload_monitor.sync();
    if (perspective_on) {
        perspective.monitor.sync();
    }
    if (switches.high_pass_enabled) {
        high_pass.monitor.sync();
    }
    if (switches.clahe_enabled) {
        clahe.monitor.sync();
    }
    copy_monitor.sync();
    if (flow) {
        flow_monitor.sync();
    }

    previous_frame = img;
    return host_format.pixel_count();
}

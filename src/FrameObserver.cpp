/*
 * Turns a filled SDK buffer into a frame the pipeline owns: the sizes are checked, the pixels
 * copied, and the buffer queued again while later stages work on the copy. Both the normal path
 * and the error path end in QueueFrame.
 */
#include "FrameObserver.h"

#include <cstring>
#include <exception>
#include <stdexcept>

#include "Log.h"
#include "OpticalFlowImage.h"
#include "PinnedImageOwned.h"
#include "VimbaError.h"
#include "VimbaSource.h"

FrameObserver::FrameObserver(VmbCPP::CameraPtr camera, VimbaSource* source)
    : VmbCPP::IFrameObserver(std::move(camera)), source(source) {}

void FrameObserver::FrameReceived(const VmbCPP::FramePtr frame) {
    // Nothing may escape to the SDK: a frame that fails is logged and its buffer goes back
    // into circulation, so the acquisition keeps all of its buffers.
    try {
        VmbUint32_t width = 0;
        VmbUint32_t height = 0;
        VmbUchar_t* buffer = nullptr;
        VMB_CHECK(frame->GetWidth(width));
        VMB_CHECK(frame->GetHeight(height));
        VMB_CHECK(frame->GetBuffer(buffer));
        VmbUint32_t buffer_size = 0;
        VMB_CHECK(frame->GetBufferSize(buffer_size));
        uint64_t pixels = uint64_t(width) * uint64_t(height);
        // One byte is needed per pixel: 1920x1080 needs 2,073,600 bytes, and a larger buffer
        // passes. The product is taken in 64 bits so it cannot wrap below the buffer size.
        if (pixels > buffer_size) {
            throw std::runtime_error("vimba frame of " + std::to_string(width) + "x" + std::to_string(height) +
                                     " does not fit its buffer of " + std::to_string(buffer_size) + " bytes");
        }

        source->monitor.start();
        auto image = std::make_shared<OpticalFlowImage>();
        ImageFormat format(width, height, PixelFormat::U8, width);
        image->host_image = std::make_shared<PinnedImageOwned>(format);
        std::memcpy(image->host_image->data, buffer, pixels);
        image->frame_number = next_frame_number++;
        source->try_send(image);
        // Only after the copy, since a queued buffer may be filled again by the SDK.
        m_pCamera->QueueFrame(frame);
        source->monitor.stop(pixels);
    } catch (const std::exception& e) {
        LogLine() << "vimba frame callback error: " << e.what();
        m_pCamera->QueueFrame(frame);
    }
}

/*
 * Pulls images from one camera, copies each into pinned host memory and sends it on as a numbered
 * OpticalFlowImage. The loop in run goes on until running is cleared or an exception leaves it.
 * SDK failures there and in the descriptive texts pass through neoapi_call.
 */
#include "NeoAPISource.h"

#include <cstring>

#include "NeoAPIError.h"
#include "OpticalFlowImage.h"
#include "PinnedImageOwned.h"

NeoAPISource::NeoAPISource(const NeoAPI::CamInfo& info) : info(info) {}

NeoAPISource::~NeoAPISource() {
    // Has to happen in this destructor: run uses cam and info, which are already destroyed when
    // the base class destructors execute.
    stop_on_destroy();
}

std::string NeoAPISource::display_name() {
    return neoapi_call("neoapi camera info failed", [&] {
        return std::string(info.GetVendorName().c_str()) + " " + info.GetModelName().c_str();
    });
}

std::string NeoAPISource::description() {
    return neoapi_call("neoapi camera info failed", [&] {
        std::string model = info.GetModelName().c_str();
        std::string vendor = info.GetVendorName().c_str();
        std::string tl_type = info.GetTLType().c_str();
        std::string serial = info.GetSerialNumber().c_str();
        std::string id = info.GetId().c_str();
        return "ID: " + id + "\nSerial: " + serial + "\nTransport Layer Type: " + tl_type + "\nVendor: " + vendor +
               "\nModel: " + model;
    });
}

std::string NeoAPISource::name() const {
    return "NeoAPISource";
}

void NeoAPISource::run() {
    neoapi_call("neoapi camera failed", [&] {
        cam.Connect(info.GetId());
        NeoAPI::Image image;
        while (running.load()) {
            image = cam.GetImage(image_wait_ms);
            // Going round again rereads running, so a stop request is noticed even while no images
            // arrive.
            if (image.IsEmpty()) {
                continue;
            }
            // Started after the wait, so a sample covers copying and sending but not the time
            // spent waiting for the camera.
            monitor.start();
            auto frame = std::make_shared<OpticalFlowImage>();
            ImageFormat format(uint32_t(image.GetWidth()), uint32_t(image.GetHeight()), PixelFormat::U8);
            frame->host_image = std::make_shared<PinnedImageOwned>(format);
            // Copies one byte per pixel, matching U8, so the source rows must be 8-bit and
            // contiguous.
            std::memcpy(frame->host_image->data, image.GetImageData(), format.pixel_count());
            frame->frame_number = next_frame_number++;
            try_send(frame);
            monitor.stop(format.pixel_count());
        }
    });
}

void NeoAPISource::after_stop() {
    PipelineElement::after_stop();
}

/*
 * Streams images from one Vimba X camera. run() opens the camera, announces a set of frame
 * buffers, starts the capture engine, queues the buffers and finally tells the camera to send;
 * images then arrive through a FrameObserver on a thread of the SDK. after_stop() takes this down
 * in roughly the reverse order. Failures to open or to start capturing are shown to the user,
 * while other checked SDK calls throw.
 */
#include "VimbaSource.h"

#include "Dialog.h"
#include "FrameObserver.h"
#include "Log.h"
#include "VimbaError.h"

namespace {

// Reports a camera that cannot be used to the user; the run then ends without frames.
void warn(const std::string& log_text, const std::string& box_text) {
    LogLine() << log_text;
    Dialog::message("Warning", box_text, DialogChoice::ok, DialogIcon::warning);
}

// A camera without the feature is passed over and nothing is thrown, so after_stop() can go on
// with its remaining steps.
void run_command(VmbCPP::Camera& camera, const char* name) {
    VmbCPP::FeaturePtr feature;
    if (camera.GetFeatureByName(name, feature) == VmbErrorSuccess && feature) {
        feature->RunCommand();
    }
}

}  // namespace

VimbaSource::VimbaSource(VmbCPP::CameraPtr camera) : camera(std::move(camera)) {}

VimbaSource::~VimbaSource() {
    // Has to come first, while the frames and the camera still exist; by the time a base class
    // destructor runs, both members are gone.
    stop_on_destroy();
    frames.clear();
    camera.reset();
}

std::string VimbaSource::display_name() {
    return vmb_read_string([&](char* buffer, VmbUint32_t& length) { return camera->GetName(buffer, length); },
                           VMB_LOCATION);
}

std::string VimbaSource::description() {
    VmbCPP::TransportLayerPtr layer;
    VMB_CHECK(camera->GetTransportLayer(layer));
    std::string layer_name =
        vmb_read_string([&](char* buffer, VmbUint32_t& length) { return layer->GetName(buffer, length); }, VMB_LOCATION);
    std::string id = vmb_read_string(
        [&](char* buffer, VmbUint32_t& length) { return camera->GetID(buffer, length, false); }, VMB_LOCATION);
    // Cameras reached without an interface (some transport layers have none) still get a
    // description.
    std::string interface_id = "[no interface]";
    VmbCPP::InterfacePtr interface;
    // Deliberately not wrapped in VMB_CHECK, since a missing interface is a normal case and not an
    // error.
    if (camera->GetInterface(interface) == VmbErrorSuccess && interface) {
        interface_id = vmb_read_string(
            [&](char* buffer, VmbUint32_t& length) { return interface->GetID(buffer, length); }, VMB_LOCATION);
    }
    std::string serial = vmb_read_string(
        [&](char* buffer, VmbUint32_t& length) { return camera->GetSerialNumber(buffer, length); }, VMB_LOCATION);
    return "Transport Layer: " + layer_name + "\nSerial: " + serial + "\n" + "Interface: " + interface_id + "\n" +
           "ID: " + id;
}

std::string VimbaSource::name() const {
    return "VimbaSource";
}

void VimbaSource::run() {
    LogLine() << "vimba open " << display_name();
    VmbErrorType result = camera->Open(VmbAccessModeFull);
    if (result != VmbErrorSuccess) {
        warn("vimba open error " + vmb_error_text(result), "Failed to open Vimba camera: " + vmb_error_text(result));
        return;
    }
    LogLine() << "vimba open camera success";

    VmbCPP::FeaturePtr payload_feature;
    // Read at every start, after opening, because the payload size follows from the camera's
    // current image settings.
    VMB_CHECK(camera->GetFeatureByName("PayloadSize", payload_feature));
    VmbInt64_t payload = 0;
    VMB_CHECK(payload_feature->GetValue(payload));
    LogLine() << "payload size " << payload;

    frames.clear();
    // One observer serves all frames. It holds a plain pointer to this source, so the source must
    // outlive the last callback.
    VmbCPP::IFrameObserverPtr observer(new FrameObserver(camera, this));
    for (uint64_t i = 0; i < frame_count; ++i) {
        VmbCPP::FramePtr frame(new VmbCPP::Frame(payload, VmbCPP::FrameAllocation_AnnounceFrame, 1));
        frame->RegisterObserver(observer);
        camera->AnnounceFrame(frame);
        // The list keeps the frames alive while the SDK works with them, until after_stop() has
        // revoked them.
        frames.push_back(frame);
    }

    LogLine() << "vimba StartCapture";
    result = camera->StartCapture();
    if (result != VmbErrorSuccess) {
        // Without a running capture engine no frame would ever arrive; say so instead of
        // showing a camera that silently streams nothing.
        warn("vimba StartCapture error " + vmb_error_text(result),
             "Failed to start Vimba capture: " + vmb_error_text(result));
        return;
    }
    // Queued before the camera starts sending, so that the first images already have buffers to
    // land in.
    for (const auto& frame : frames) {
        camera->QueueFrame(frame);
    }

    LogLine() << "vimba AcquisitionStart";
    run_command(*camera, "AcquisitionStart");
    // Not reached after a failed open or capture start, so the flag marks a camera that was told
    // to send.
    acquiring = true;
}

void VimbaSource::after_stop() {
    if (acquiring) {
        LogLine() << "vimba AcquisitionStop";
        // The camera is told to stop before the capture engine ends, so it does not keep sending
        // to a host that no longer listens.
        run_command(*camera, "AcquisitionStop");
        acquiring = false;
    }
    LogLine() << "vimba EndCapture";
    // The order matters: end the capture, take the waiting frames out of the queue, then revoke
    // them, and only after that let go of their memory.
    camera->EndCapture();
    camera->FlushQueue();
    camera->RevokeAllFrames();
    for (const auto& frame : frames) {
        frame->UnregisterObserver();
    }
    frames.clear();
    // Only now that no frame callback can run any more may the monitor be reset: the
    // callbacks record into it from the SDK's thread.
    PipelineElement::after_stop();
    camera->Close();
    LogLine() << "vimba closed";
}

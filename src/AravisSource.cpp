#include "AravisSource.h"

#include <arv.h>

#include <cstring>
#include <sstream>
#include <stdexcept>

#include "AravisError.h"
#include "Log.h"
#include "OpticalFlowImage.h"
#include "PinnedImageOwned.h"

namespace {

std::string or_null(const std::optional<std::string>& text) {
    return text ? *text : std::string("null");
}

// The camera and stream of one run. Released in the order the normal end of a run uses
// (stream, acquisition, camera) also when the run ends with an exception.
class Session {
public:
    ArvCamera* camera = nullptr;
    ArvStream* stream = nullptr;
    bool acquiring = false;

    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The normal end: a failure to stop the acquisition is reported once everything is released.
    void close() {
        release_stream();
        GError* error = nullptr;
        if (acquiring) {
            acquiring = false;
            arv_camera_stop_acquisition(camera, &error);
        }
        release_camera();
        CHECK_ARV(error);
    }

    ~Session() {
        release_stream();
        if (acquiring) {
            GError* error = nullptr;
            arv_camera_stop_acquisition(camera, &error);
            g_clear_error(&error);  // the run is already ending with an error
        }
        release_camera();
    }

private:
    void release_stream() {
        if (stream != nullptr) {
            g_object_unref(stream);  // also frees the buffers the stream owns
            stream = nullptr;
        }
    }
    void release_camera() {
        if (camera != nullptr) {
            g_object_unref(camera);
            camera = nullptr;
        }
    }
};

}  // namespace

void check_arv(const char* file, int line, GError*& error) {
    if (error == nullptr) {
        return;
    }
    int32_t code = error->code;
    std::string message = error->message != nullptr ? error->message : "";
    g_clear_error(&error);
    LogLine() << "Aravis error at " << file << ":" << line << " code = " << code << " (" << message << ")";
    throw AravisError(code, message);
}

AravisSource::AravisSource(AravisDeviceInfo info) : info(std::move(info)) {
    if (this->info.id.empty()) {
        throw std::invalid_argument("aravis device without id");
    }
}

AravisSource::~AravisSource() {
    stop_on_destroy();
}

std::string AravisSource::display_name() {
    return or_null(info.vendor) + " " + or_null(info.model);
}

std::string AravisSource::description() {
    return "Vendor: " + or_null(info.vendor) + "\nModel: " + or_null(info.model) + "\n" +
           "Protocol: " + or_null(info.protocol) + "\n" + "Serial Number: " + or_null(info.serial_number);
}

std::string AravisSource::name() const {
    return "AravisSource";
}

std::string AravisSource::buffer_problem(int status, uint32_t pixel_format, const void* data, size_t size, int width,
                                         int height) {
    if (status != ARV_BUFFER_STATUS_SUCCESS) {
        return "status " + std::to_string(status);
    }
    if (pixel_format != ARV_PIXEL_FORMAT_MONO_8) {
        std::ostringstream text;
        text << "pixel format 0x" << std::hex << pixel_format << ", only Mono8 is supported";
        return text.str();
    }
    if (data == nullptr || width <= 0 || height <= 0 || size < uint64_t(width) * uint64_t(height)) {
        return std::to_string(size) + " bytes for a " + std::to_string(width) + "x" + std::to_string(height) +
               " image";
    }
    return std::string();
}

void AravisSource::run() {
    LogLine() << "open camera " << info.id;
    Session session;
    GError* error = nullptr;
    session.camera = arv_camera_new(info.id.c_str(), &error);
    CHECK_ARV(error);
    if (session.camera == nullptr || !ARV_IS_CAMERA(session.camera)) {
        LogLine() << "device " << info.id << " is not a camera";
        return;
    }

    LogLine() << "set acquisition mode";
    arv_camera_set_acquisition_mode(session.camera, ARV_ACQUISITION_MODE_CONTINUOUS, &error);
    CHECK_ARV(error);

    LogLine() << "create stream";
    session.stream = arv_camera_create_stream(session.camera, nullptr, nullptr, &error);
    CHECK_ARV(error);

    uint32_t payload = arv_camera_get_payload(session.camera, &error);
    CHECK_ARV(error);
    for (int i = 0; i < 2; ++i) {
        arv_stream_push_buffer(session.stream, arv_buffer_new(payload, nullptr));
    }

    LogLine() << "start acquistion";
    arv_camera_start_acquisition(session.camera, &error);
    CHECK_ARV(error);
    session.acquiring = true;

    bool reported_problem = false;
    while (running.load()) {
        LogLine() << "wait for buf";
        // A bounded wait, so that a stop is seen even when the camera delivers nothing.
        ArvBuffer* buffer = nullptr;
        while (buffer == nullptr && running.load()) {
            buffer = arv_stream_timeout_pop_buffer(session.stream, buffer_wait_us);
        }
        if (buffer == nullptr) {
            break;
        }
        LogLine() << "got buf";
        if (!ARV_IS_BUFFER(buffer)) {
            continue;
        }

        // The image getters are asked only what the buffer can answer: a failed buffer may
        // carry no image description at all.
        ArvBufferStatus status = arv_buffer_get_status(buffer);
        ArvPixelFormat pixel_format = 0;
        size_t size = 0;
        const void* data = nullptr;
        int width = 0;
        int height = 0;
        if (status == ARV_BUFFER_STATUS_SUCCESS) {
            pixel_format = arv_buffer_get_image_pixel_format(buffer);
        }
        if (pixel_format == ARV_PIXEL_FORMAT_MONO_8) {
            data = arv_buffer_get_data(buffer, &size);
            width = arv_buffer_get_image_width(buffer);
            height = arv_buffer_get_image_height(buffer);
        }
        std::string problem = buffer_problem(status, pixel_format, data, size, width, height);
        if (!problem.empty()) {
            // Said once per run: a camera in the wrong mode would otherwise flood the log.
            if (!reported_problem) {
                LogLine() << "skipping aravis buffer: " << problem;
                reported_problem = true;
            }
            arv_stream_push_buffer(session.stream, buffer);
            continue;
        }
        uint64_t pixels = uint64_t(width) * uint64_t(height);

        monitor.start();
        auto frame = std::make_shared<OpticalFlowImage>();
        ImageFormat format(uint32_t(width), uint32_t(height), PixelFormat::U8);
        frame->host_image = std::make_shared<PinnedImageOwned>(format);
        std::memcpy(frame->host_image->data, data, pixels);
        frame->frame_number = next_frame_number++;
        // Never waits: with the next queue full the frame is dropped and its number stays used.
        try_send(frame);
        arv_stream_push_buffer(session.stream, buffer);
        monitor.stop(pixels);
    }

    session.close();
}

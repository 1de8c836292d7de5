#pragma once

#include <cstddef>
#include <cstdint>

#include "AravisDeviceInfo.h"
#include "CameraSource.h"

typedef struct _GError GError;

// Streams Mono8 frames from one aravis device. The device is named by the id it had when it
// was listed, and opened on the element's thread.
class AravisSource : public CameraSource {
public:
    AravisDeviceInfo info;
    uint64_t next_frame_number = 0;

    // Throws std::invalid_argument when the info has no device id.
    explicit AravisSource(AravisDeviceInfo info);
    ~AravisSource() override;

    std::string display_name() override;
    std::string description() override;
    std::string name() const override;
    void run() override;

    // Why a delivered buffer cannot become a frame (status not success, pixel format not
    // Mono8, or fewer bytes than width * height), or an empty text when it can.
    static std::string buffer_problem(int status, uint32_t pixel_format, const void* data, size_t size, int width,
                                      int height);

    // How long one wait for a buffer lasts before the running flag is looked at again.
    static constexpr uint64_t buffer_wait_us = 100000;
};

// When error is set: logs "Aravis error at " file ":" line " code = " code " (" message ")",
// frees the error and throws AravisError with its code and message.
void check_arv(const char* file, int line, GError*& error);
#define CHECK_ARV(error) check_arv(__FILE__, __LINE__, error)

#pragma once

#include <neoapi/neoapi.hpp>

#include <cstdint>

#include "CameraSource.h"

// Streams from one Baumer camera: run connects it and pulls images on the element's thread,
// waiting at most 400 ms for each. The camera stays connected until the source is
// destroyed, so its features can be used while the pipeline is stopped.
class NeoAPISource : public CameraSource {
public:
    uint64_t next_frame_number = 0;  // never reset: numbers go on across runs
    NeoAPI::CamInfo info;
    NeoAPI::Cam cam;

    explicit NeoAPISource(const NeoAPI::CamInfo& info);
    ~NeoAPISource() override;

    std::string display_name() override;
    std::string description() override;
    std::string name() const override;
    // SDK failures are raised as std::runtime_error, so the element's error report names them.
    void run() override;
    void after_stop() override;

    static constexpr uint32_t image_wait_ms = 400;
};

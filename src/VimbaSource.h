#pragma once

#include <VmbCPP/VmbCPP.h>

#include <cstdint>
#include <vector>

#include "CameraSource.h"

// Streams from one Vimba X camera. run opens the camera and starts acquisition, then
// returns: frames arrive on the SDK's thread through a FrameObserver. after_stop stops
// acquisition and closes the camera.
class VimbaSource : public CameraSource {
public:
    VmbCPP::CameraPtr camera;
    uint64_t frame_count = 10;  // SDK buffers announced per acquisition
    std::vector<VmbCPP::FramePtr> frames;
    bool acquiring = false;

    explicit VimbaSource(VmbCPP::CameraPtr camera);
    ~VimbaSource() override;

    std::string display_name() override;
    std::string description() override;
    std::string name() const override;
    void run() override;
    void after_stop() override;
};

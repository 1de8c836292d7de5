#pragma once

#include <VmbCPP/VmbCPP.h>

#include <cstdint>

class VimbaSource;

// Registered on every SDK frame of one acquisition: copies each filled frame into pinned
// memory, offers it to the pipeline without waiting and queues the SDK frame again.
class FrameObserver : public VmbCPP::IFrameObserver {
public:
    VimbaSource* source;  // not owned; outlives every registration
    uint64_t next_frame_number = 0;

    FrameObserver(VmbCPP::CameraPtr camera, VimbaSource* source);
    void FrameReceived(const VmbCPP::FramePtr frame) override;
    ~FrameObserver() override = default;
};

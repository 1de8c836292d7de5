#pragma once

#include "CameraAPI.h"

// Cameras of the Allied Vision Vimba X SDK. The SDK is started once per process, on the
// first listing; without GENICAM_GENTL64_PATH, or when the start-up fails, the back-end
// lists no cameras for the rest of the process.
class VimbaAPI : public CameraAPI {
public:
    std::string name() override;
    std::vector<std::shared_ptr<CameraSource>> find_cameras() override;
};

// True once the SDK start-up has succeeded.
bool vimba_is_available();

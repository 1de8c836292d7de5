#pragma once

#include "CameraAPI.h"

// GigE Vision and USB3 Vision cameras through aravis.
class AravisAPI : public CameraAPI {
public:
    std::string name() override;
    // One source per listed device; a device that reports no id is left out, since it
    // could not be opened by name.
    std::vector<std::shared_ptr<CameraSource>> find_cameras() override;
};

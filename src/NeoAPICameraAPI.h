#pragma once

#include "CameraAPI.h"

// Baumer cameras through neoAPI. One SDK camera list serves the process; it is made on the
// first listing and released at exit.
class NeoAPICameraAPI : public CameraAPI {
public:
    std::string name() override;
    // SDK failures while listing are raised as std::runtime_error.
    std::vector<std::shared_ptr<CameraSource>> find_cameras() override;
};

#pragma once

#include <memory>
#include <string>

#include "CameraSource.h"
#include "simcam/StreamSettings.h"

// The two SDK stand-ins seen the same way, so that one table of streaming tests covers both.
struct SimulatedBackEnd {
    std::string name;
    // Vimba X numbers frames per acquisition; neoAPI goes on across runs.
    bool numbering_restarts;

    // Sets the number of simulated cameras and what they stream, and clears every failure.
    void configure(unsigned cameras, const simcam::StreamSettings& stream) const;
    std::vector<std::shared_ptr<CameraSource>> find_cameras() const;
};

const SimulatedBackEnd& vimba_back_end();
const SimulatedBackEnd& neoapi_back_end();

// Vimba X is offered only with a transport-layer path; the stand-in needs none to exist.
void offer_vimba();

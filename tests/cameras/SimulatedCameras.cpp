/*
 * Lets tests drive the simulated Vimba and neoAPI cameras through one interface that chooses the
 * back-end by name. Tests configure the simulation first and then ask for its cameras.
 */
#include "SimulatedCameras.h"

#include <cstdlib>

#include "NeoAPICameraAPI.h"
#include "VimbaAPI.h"
#include "neoapi_sim/NeoAPISimulation.h"
#include "vimba_sim/VimbaSimulation.h"

void SimulatedBackEnd::configure(unsigned cameras, const simcam::StreamSettings& stream) const {
    // A name other than "Vimba" selects neoAPI, here and in find_cameras().
    if (name == "Vimba") {
        vimba_sim::reset_controls();
        vimba_sim::set_camera_count(cameras);
        vimba_sim::set_stream_settings(stream);
    } else {
        neoapi_sim::reset_controls();
        neoapi_sim::set_camera_count(cameras);
        neoapi_sim::set_stream_settings(stream);
    }
}

std::vector<std::shared_ptr<CameraSource>> SimulatedBackEnd::find_cameras() const {
    // Both API objects are created on the first call, whichever back-end asks, and live until the
    // process ends.
    static VimbaAPI vimba;
    static NeoAPICameraAPI neoapi;
    return name == "Vimba" ? vimba.find_cameras() : neoapi.find_cameras();
}

const SimulatedBackEnd& vimba_back_end() {
    static const SimulatedBackEnd back_end{"Vimba", true};
    return back_end;
}

const SimulatedBackEnd& neoapi_back_end() {
    static const SimulatedBackEnd back_end{"NeoAPI", false};
    return back_end;
}

void offer_vimba() {
    // The final 1 replaces a value already set in the environment.
    setenv("GENICAM_GENTL64_PATH", "/usr/lib/morvalen-simulated-gentl", 1);
}

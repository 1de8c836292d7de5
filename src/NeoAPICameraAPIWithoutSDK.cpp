// The neoAPI back-end of a build without Baumer's neoAPI: it stays in the camera list and
// finds no cameras.
#include "NeoAPICameraAPI.h"

#include <mutex>

#include "Log.h"

std::string NeoAPICameraAPI::name() {
    return "NeoAPI";
}

std::vector<std::shared_ptr<CameraSource>> NeoAPICameraAPI::find_cameras() {
    static std::once_flag logged;
    std::call_once(logged, [] { LogLine() << "neoapi: this build has no neoAPI SDK, no cameras"; });
    return {};
}

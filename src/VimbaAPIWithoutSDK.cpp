// The Vimba X back-end of a build without the Vimba X SDK: it stays in the camera list
// and finds no cameras.
#include "VimbaAPI.h"

#include <mutex>

#include "Log.h"

bool vimba_is_available() {
    return false;
}

std::string VimbaAPI::name() {
    return "Vimba";
}

std::vector<std::shared_ptr<CameraSource>> VimbaAPI::find_cameras() {
    static std::once_flag logged;
    std::call_once(logged, [] { LogLine() << "vimba: this build has no Vimba X SDK, no cameras"; });
    return {};
}

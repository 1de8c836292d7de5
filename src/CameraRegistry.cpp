#include "CameraRegistry.h"

#include <new>

#include "AravisAPI.h"
#include "CameraSource.h"
#include "NeoAPICameraAPI.h"
#include "VimbaAPI.h"

namespace {

// Builds a T in static storage that is never destroyed: the back-ends own process-wide SDK
// state whose own exit handlers may still run after the registry's vector is gone.
template <typename T>
T* never_destroyed() {
    alignas(T) static unsigned char storage[sizeof(T)];
    return new (storage) T();
}

}  // namespace

std::vector<CameraAPI*>& camera_apis() {
    static std::vector<CameraAPI*> apis;
    if (apis.empty()) {
        apis.push_back(never_destroyed<VimbaAPI>());
        apis.push_back(never_destroyed<AravisAPI>());
        apis.push_back(never_destroyed<NeoAPICameraAPI>());
    }
    return apis;
}

void list_cameras(std::ostream& out) {
    for (CameraAPI* api : camera_apis()) {
        out << api->name() << "\n";
        auto cameras = api->find_cameras();
        if (cameras.empty()) {
            out << "- [no cameras found for this API]\n";
        }
        for (size_t i = 0; i < cameras.size(); ++i) {
            out << "- " << i << ": " << cameras[i]->display_name() << "\n";
        }
    }
    out.flush();
}

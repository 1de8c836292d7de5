#include "CameraRegistry.h"

#include "AravisAPI.h"
#include "CameraSource.h"
#include "NeoAPICameraAPI.h"
#include "VimbaAPI.h"

std::vector<CameraAPI*>& camera_apis() {
    // The back-ends are deliberately never destroyed: they own process-wide SDK state
    // whose own exit handlers run after this vector is gone.
    static std::vector<CameraAPI*> apis;
    if (apis.empty()) {
        apis.push_back(new VimbaAPI());
        apis.push_back(new AravisAPI());
        apis.push_back(new NeoAPICameraAPI());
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

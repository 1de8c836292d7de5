/*
 * Lists cameras by refreshing one SDK list and wrapping each entry in a new NeoAPISource, without
 * connecting to it.
 */
#include "NeoAPICameraAPI.h"

#include <memory>

#include "NeoAPIError.h"
#include "NeoAPISource.h"

std::string NeoAPICameraAPI::name() {
    return "NeoAPI";
}

std::vector<std::shared_ptr<CameraSource>> NeoAPICameraAPI::find_cameras() {
    static std::unique_ptr<NeoAPI::CamInfoList> list;
    std::vector<std::shared_ptr<CameraSource>> sources;
    neoapi_call("neoapi camera listing failed", [&] {
        // If construction throws, list stays null and the next call tries again.
        if (!list) {
            list = std::make_unique<NeoAPI::CamInfoList>();
        }
        list->Refresh();
        for (auto it = list->begin(); it != list->end(); ++it) {
            sources.push_back(std::make_shared<NeoAPISource>(*it));
        }
    });
    return sources;
}

#include "AravisAPI.h"

#include <arv.h>

#include "AravisSource.h"
#include "Log.h"

namespace {

std::optional<std::string> optional_text(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    return std::string(text);
}

}  // namespace

std::string AravisAPI::name() {
    return "Aravis";
}

std::vector<std::shared_ptr<CameraSource>> AravisAPI::find_cameras() {
    arv_update_device_list();
    unsigned int n = arv_get_n_devices();
    std::vector<std::shared_ptr<CameraSource>> sources;
    for (unsigned int i = 0; i < n; ++i) {
        const char* id = arv_get_device_id(i);
        if (id == nullptr || *id == '\0') {
            LogLine() << "aravis device " << i << " has no id, skipped";
            continue;
        }
        AravisDeviceInfo info{id, optional_text(arv_get_device_vendor(i)), optional_text(arv_get_device_model(i)),
                              optional_text(arv_get_device_protocol(i)), optional_text(arv_get_device_serial_nbr(i))};
        sources.push_back(std::make_shared<AravisSource>(std::move(info)));
    }
    return sources;
}

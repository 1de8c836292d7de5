#pragma once

#include <optional>
#include <string>

// What aravis's device list says about one device when it is listed. Kept with the source
// so that later texts and the open do not depend on the list's order at that later time.
struct AravisDeviceInfo {
    std::string id;  // never empty
    std::optional<std::string> vendor;
    std::optional<std::string> model;
    std::optional<std::string> protocol;
    std::optional<std::string> serial_number;
};

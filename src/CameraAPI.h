#pragma once

#include <memory>
#include <string>
#include <vector>

class CameraSource;

// One camera back-end (one camera library). Back-ends live until the process ends and are
// never destroyed through this interface.
class CameraAPI {
public:
    virtual std::string name() = 0;
    // The cameras visible now, one new unopened source each, in the library's order; empty
    // when there are none or the back-end cannot work.
    virtual std::vector<std::shared_ptr<CameraSource>> find_cameras() = 0;

protected:
    CameraAPI() = default;
    ~CameraAPI() = default;
};

#pragma once

#include <string>

#include "ImageSource.h"

// A source that streams 8-bit grey frames from one camera. The camera is opened on the
// element's own thread when the pipeline runs the source, never when it is listed.
class CameraSource : public ImageSource {
public:
    ~CameraSource() override = default;
    // One line naming the camera in lists.
    virtual std::string display_name() = 0;
    // Several lines describing the camera, without a final newline.
    virtual std::string description() = 0;
};

#pragma once

#include <string>

#include "ImageSink.h"

// Sink of the headless run: counts every frame in its monitor and discards it. A disabled
// one takes nothing from its queue.
class DummyImageSink : public ImageSink {
public:
    bool enabled;

    explicit DummyImageSink(bool enabled);
    ~DummyImageSink() override;
    void run() override;
    std::string name() const override;
};

#pragma once

#include <string>

#include "ImageSource.h"

// A source that sends nothing; its thread returns at once.
class DummyImageSource : public ImageSource {
public:
    ~DummyImageSource() override;
    void run() override;
    std::string name() const override;
};

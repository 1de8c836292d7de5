/*
 * Supplies an empty run; destruction still goes through stop_on_destroy.
 */
#include "DummyImageSource.h"

DummyImageSource::~DummyImageSource() {
    stop_on_destroy();
}

void DummyImageSource::run() {}

std::string DummyImageSource::name() const {
    return "DummyImageSource";
}

#pragma once

#include <filesystem>
#include <string>

#include "synthetic/Vec2.h"

// A temporary folder of numbered 8-bit PNG particle images moved by a uniform shift; removed
// with the object.
class SampleFolder {
public:
    SampleFolder(unsigned frames, unsigned width, unsigned height, synthetic::Vec2 shift);
    ~SampleFolder();
    SampleFolder(const SampleFolder&) = delete;
    SampleFolder& operator=(const SampleFolder&) = delete;

    const std::filesystem::path& path() const { return folder; }
    std::filesystem::path output() const { return folder / "out"; }

private:
    std::filesystem::path folder;
};

#pragma once

#include <atomic>
#include <cstdint>

// Settings of the normalised median test, shared with the pipeline manager and the
// post-processing panel, which changes them while the step runs; read once per frame.
struct UniversalOutlierDetectorSettings {
    std::atomic<uint32_t> radius{1};     // neighbourhood radius: 1 (3 x 3) or 2 (5 x 5)
    std::atomic<float> threshold{2.0f};  // limit of the normalised residual (compared squared)
    std::atomic<float> noise{0.1f};      // noise level added to the median residual, in pixels
    std::atomic<float> alpha{0.5f};      // weight of the new frame in the exponential moving average
};

#pragma once

#include <atomic>

// Settings of the forward-backward consistency check, shared with the pipeline manager and
// the post-processing panel, which changes them while the step runs; read once per frame.
struct NVOFAOutlierDetectorSettings {
    std::atomic<float> threshold{0.75f};  // largest forward-backward disagreement in pixels (compared squared)
    std::atomic<float> alpha{0.5f};       // weight of the new frame in the exponential moving average
};

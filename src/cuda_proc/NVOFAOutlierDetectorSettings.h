#pragma once

// Settings of the forward-backward consistency check, shared with the pipeline manager and
// the post-processing panel; read once per frame.
struct NVOFAOutlierDetectorSettings {
    float threshold = 0.75f;  // largest forward-backward disagreement in pixels (compared squared)
    float alpha = 0.5f;       // weight of the new frame in the exponential moving average
};

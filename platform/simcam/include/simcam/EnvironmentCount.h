#pragma once

namespace simcam {

// Reads a non-negative camera count from the environment variable `name`; unset, empty or
// malformed values give 0, so no simulated camera appears unless asked for.
unsigned environment_count(const char* name);

}  // namespace simcam

#pragma once

#include <mutex>
#include <string>

// What the MAT-file saver writes; shared by the pipeline manager, the saver and the saver
// panel. The saver's writers read it while the window edits it, so an editor on another thread
// changes fields while holding `mutex`; the writers read a snapshot taken under it.
class OpticalFlowSaverSettings {
public:
    std::string output_directory;  // used as given
    bool enabled = false;          // read by the pipeline manager only
    bool save_processed_vecs = true;
    bool save_raw_vecs = false;
    bool save_processed_images = false;
    bool save_raw_images = false;
    bool save_vorticity = false;
    bool compression = true;  // zlib for every variable but "image_number"

    mutable std::mutex mutex;

    OpticalFlowSaverSettings() = default;
    // Copies the fields under the source's mutex; the copy has a mutex of its own.
    OpticalFlowSaverSettings(const OpticalFlowSaverSettings& other);
    OpticalFlowSaverSettings& operator=(const OpticalFlowSaverSettings& other);

    OpticalFlowSaverSettings snapshot() const { return *this; }
};

/*
 * Copies the settings field by field under lock, so a snapshot never mixes values from either side
 * of an edit made under the mutex.
 */
#include "cuda_proc/OpticalFlowSaverSettings.h"

namespace {

// Callers hold the locks; a field missing here would silently keep its default in a snapshot.
void copy_fields(OpticalFlowSaverSettings& to, const OpticalFlowSaverSettings& from) {
    to.output_directory = from.output_directory;
    to.enabled = from.enabled;
    to.save_processed_vecs = from.save_processed_vecs;
    to.save_raw_vecs = from.save_raw_vecs;
    to.save_processed_images = from.save_processed_images;
    to.save_raw_images = from.save_raw_images;
    to.save_vorticity = from.save_vorticity;
    to.compression = from.compression;
}

}  // namespace

OpticalFlowSaverSettings::OpticalFlowSaverSettings(const OpticalFlowSaverSettings& other) {
    std::lock_guard lock(other.mutex);
    copy_fields(*this, other);
}

OpticalFlowSaverSettings& OpticalFlowSaverSettings::operator=(const OpticalFlowSaverSettings& other) {
    // Locking the same mutex twice below would be undefined.
    if (this == &other) return *this;
    std::scoped_lock lock(mutex, other.mutex);
    copy_fields(*this, other);
    return *this;
}

/*
 * Lists the cameras that the Vimba X SDK can see and wraps each one in a VimbaSource. The first
 * find_cameras() call starts the SDK; its outcome is kept in vimba_available, which later listings
 * and vimba_is_available() read.
 */
#include "VimbaAPI.h"

#include <cstdlib>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "Log.h"
#include "VimbaError.h"
#include "VimbaSource.h"

namespace {

bool vimba_available = false;
std::once_flag vimba_init_flag;

void vimba_shutdown() {
    LogLine() << "vimba shutdown";
    // Runs at process exit, where no exception may escape.
    try {
        VMB_CHECK(VmbCPP::VmbSystem::GetInstance().Shutdown());
    } catch (const std::exception& e) {
        LogLine() << "vimba shutdown failed: " << e.what();
    }
}

// Returns normally on the failures it handles, which marks the once flag as done; that is why a
// failed start is not tried again.
void vimba_init() {
    LogLine() << "vimba init";
    if (std::getenv("GENICAM_GENTL64_PATH") == nullptr) {
        LogLine() << "missing GENICAM_GENTL64_PATH, disabling vimba";
        return;
    }
    try {
        VMB_CHECK(VmbCPP::VmbSystem::GetInstance().Startup(nullptr));
    } catch (const std::runtime_error& e) {
        LogLine() << "vimba init failed: " << e.what();
        return;
    }
    // Registered only after a successful start, so Shutdown() is never called for an SDK that did
    // not start.
    std::atexit(vimba_shutdown);
    vimba_available = true;
}

}  // namespace

// Does not start the SDK itself, so it stays false until find_cameras() has run.
bool vimba_is_available() {
    return vimba_available;
}

std::string VimbaAPI::name() {
    return "Vimba";
}

std::vector<std::shared_ptr<CameraSource>> VimbaAPI::find_cameras() {
    std::call_once(vimba_init_flag, vimba_init);
    std::vector<std::shared_ptr<CameraSource>> sources;
    if (!vimba_available) {
        return sources;
    }
    VmbCPP::VmbSystem& system = VmbCPP::VmbSystem::GetInstance();

    VmbUint32_t layer_count = 0;
    // A null buffer asks for the count alone; the second call fills the array and updates the
    // count, to which the vector is then cut.
    VMB_CHECK(system.GetTransportLayers(nullptr, layer_count));
    std::vector<VmbCPP::TransportLayerPtr> layers(layer_count);
    if (layer_count > 0) {
        VMB_CHECK(system.GetTransportLayers(layers.data(), layer_count));
        layers.resize(layer_count);
    }
    LogLine() << "vimba found " << layers.size() << " transport layers";
    for (const auto& layer : layers) {
        std::string name = vmb_read_string(
            [&](char* buffer, VmbUint32_t& length) { return layer->GetName(buffer, length); }, VMB_LOCATION);
        LogLine() << "found transport layer " << name;
    }

    VmbUint32_t camera_count = 0;
    VMB_CHECK(system.GetCameras(nullptr, camera_count));
    std::vector<VmbCPP::CameraPtr> cameras(camera_count);
    if (camera_count > 0) {
        VMB_CHECK(system.GetCameras(cameras.data(), camera_count));
        cameras.resize(camera_count);  // the second call may report fewer
    }
    for (const auto& camera : cameras) {
        sources.push_back(std::make_shared<VimbaSource>(camera));
    }
    return sources;
}

#include "VmbCPP/VmbSystem.h"

#include <cstdio>
#include <string>

#include "SimulationState.h"
#include "VmbCPP/Camera.h"
#include "VmbCPP/TransportLayer.h"
#include "vimba_sim/VimbaSimulation.h"

namespace VmbCPP {

VmbSystem& VmbSystem::GetInstance() {
  static VmbSystem system;
  return system;
}

VmbSystem::VmbSystem()
    : transport_layer_(std::make_shared<TransportLayer>("VimbaSimTL", "Vimba Simulated Transport Layer")) {}

VmbSystem::~VmbSystem() = default;

VmbErrorType VmbSystem::Startup(const VmbFilePathChar_t*) {
  if (VmbErrorType e = vimba_sim::detail::startup_error(); e != VmbErrorSuccess) {
    return e;
  }
  std::lock_guard lock(mutex_);
  started_ = true;
  return VmbErrorSuccess;
}

VmbErrorType VmbSystem::Shutdown() {
  std::map<std::string, CameraPtr> cameras;
  {
    std::lock_guard lock(mutex_);
    if (!started_) {
      return VmbErrorApiNotStarted;
    }
    started_ = false;
    cameras.swap(cameras_);
  }
  for (auto& [id, camera] : cameras) {
    camera->Close();
  }
  return VmbErrorSuccess;
}

VmbErrorType VmbSystem::GetTransportLayers(TransportLayerPtr* transport_layers, VmbUint32_t& size) {
  std::lock_guard lock(mutex_);
  if (!started_) {
    return VmbErrorApiNotStarted;
  }
  if (transport_layers == nullptr) {
    size = 1;
    return VmbErrorSuccess;
  }
  if (size == 0) {
    return VmbErrorMoreData;
  }
  transport_layers[0] = transport_layer_;
  size = 1;
  return VmbErrorSuccess;
}

VmbErrorType VmbSystem::GetCameras(CameraPtr* cameras, VmbUint32_t& size) {
  std::vector<CameraPtr> current = current_cameras();
  std::lock_guard lock(mutex_);
  if (!started_) {
    return VmbErrorApiNotStarted;
  }
  if (cameras == nullptr) {
    size = static_cast<VmbUint32_t>(current.size());
    return VmbErrorSuccess;
  }
  VmbUint32_t n = std::min<VmbUint32_t>(size, static_cast<VmbUint32_t>(current.size()));
  for (VmbUint32_t i = 0; i < n; ++i) {
    cameras[i] = current[i];
  }
  size = n;
  return VmbErrorSuccess;
}

std::vector<CameraPtr> VmbSystem::current_cameras() {
  unsigned count = vimba_sim::camera_count();
  std::lock_guard lock(mutex_);
  std::vector<CameraPtr> result;
  for (unsigned i = 0; i < count; ++i) {
    std::string index = std::to_string(i);
    std::string id = "DEV_SIM_" + index;
    auto it = cameras_.find(id);
    if (it == cameras_.end()) {
      char serial[16];
      std::snprintf(serial, sizeof serial, "SIM%05u", i);
      Camera::Identity identity{id, "Allied Vision Sim-" + index, serial, "SimNet0", transport_layer_};
      simcam::StreamSettings stream;
      stream.seed = i;
      it = cameras_.emplace(id, std::make_shared<Camera>(identity, stream)).first;
    }
    result.push_back(it->second);
  }
  return result;
}

}  // namespace VmbCPP

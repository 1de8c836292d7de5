#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "VmbC/VmbCommonTypes.h"
#include "VmbCPP/SharedPointer.h"

namespace VmbCPP {

// The SDK's single entry point: start-up, shutdown and the lists of transport layers and
// cameras. The simulated cameras are those the simulation controls ask for (none by default).
class VmbSystem {
 public:
  static VmbSystem& GetInstance();

  VmbErrorType Startup(const VmbFilePathChar_t* path_configuration);
  VmbErrorType Shutdown();

  // A null array asks for the count only; otherwise at most `size` handles are written and
  // `size` becomes the number written.
  VmbErrorType GetTransportLayers(TransportLayerPtr* transport_layers, VmbUint32_t& size);
  VmbErrorType GetCameras(CameraPtr* cameras, VmbUint32_t& size);

  VmbSystem(const VmbSystem&) = delete;
  VmbSystem& operator=(const VmbSystem&) = delete;

 private:
  VmbSystem();
  ~VmbSystem();
  std::vector<CameraPtr> current_cameras();

  std::mutex mutex_;
  bool started_ = false;
  TransportLayerPtr transport_layer_;
  std::map<std::string, CameraPtr> cameras_;
};

}  // namespace VmbCPP

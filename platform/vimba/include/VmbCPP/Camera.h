#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VmbC/VmbCommonTypes.h"
#include "VmbCPP/FeatureContainer.h"
#include "VmbCPP/SharedPointer.h"
#include "simcam/StreamSettings.h"

namespace simcam {
class FrameStreamer;
struct StreamedFrame;
}  // namespace simcam

namespace VmbCPP {

// A simulated camera: opened with an access mode, it streams particle images into the frames
// queued on it while its capture engine runs and acquisition has been started.
class Camera : public FeatureContainer, public std::enable_shared_from_this<Camera> {
 public:
  struct Identity {
    std::string id;
    std::string name;
    std::string serial;
    std::string interface_id;  // empty: the camera has no interface
    TransportLayerPtr transport_layer;
  };

  // `stream.seed` tells this camera's images from the others'; size and rate are taken at Open.
  Camera(Identity identity, const simcam::StreamSettings& stream);
  ~Camera() override;

  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  VmbErrorType GetID(char* id, VmbUint32_t& length, bool extended) const;
  VmbErrorType GetName(char* name, VmbUint32_t& length) const;
  VmbErrorType GetSerialNumber(char* serial, VmbUint32_t& length) const;
  VmbErrorType GetTransportLayer(TransportLayerPtr& transport_layer) const;
  // VmbErrorNotAvailable when the camera is not reached through an interface.
  VmbErrorType GetInterface(InterfacePtr& interface) const;

  VmbErrorType Open(VmbAccessModeType access_mode);
  VmbErrorType Close();

  VmbErrorType AnnounceFrame(const FramePtr& frame);
  VmbErrorType RevokeFrame(const FramePtr& frame);
  VmbErrorType RevokeAllFrames();
  VmbErrorType StartCapture();
  VmbErrorType EndCapture();
  VmbErrorType QueueFrame(const FramePtr& frame);
  VmbErrorType FlushQueue();

 private:
  simcam::FrameStreamer* open_streamer();
  VmbErrorType acquisition_start();
  VmbErrorType acquisition_stop();
  void deliver(const simcam::StreamedFrame& image);
  void end_capture_locked(std::unique_lock<std::mutex>& lock);

  Identity identity_;
  simcam::StreamSettings stream_;  // its seed offsets the seed of the settings in force at Open
  std::unique_ptr<simcam::FrameStreamer> streamer_;
  std::mutex mutex_;
  std::condition_variable callbacks_done_;
  bool open_ = false;
  bool capturing_ = false;
  int callbacks_in_flight_ = 0;
  std::vector<FramePtr> announced_;
  std::deque<FramePtr> queued_;
};

}  // namespace VmbCPP

#pragma once

#include "VmbCPP/SharedPointer.h"

namespace VmbCPP {

// Receives filled frames on the SDK's delivery thread.
class IFrameObserver {
 public:
  virtual void FrameReceived(const FramePtr frame) = 0;
  virtual ~IFrameObserver() = default;

 protected:
  explicit IFrameObserver(CameraPtr camera) : m_pCamera(std::move(camera)) {}

  CameraPtr m_pCamera;
};

}  // namespace VmbCPP

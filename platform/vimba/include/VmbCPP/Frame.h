#pragma once

#include <mutex>
#include <vector>

#include "VmbC/VmbCommonTypes.h"
#include "VmbCPP/SharedPointer.h"

namespace VmbCPP {

enum FrameAllocationMode {
  FrameAllocation_AnnounceFrame = 0,        // the frame allocates its own buffer
  FrameAllocation_AllocAndAnnounceFrame = 1,
};

// An image buffer that the camera fills while it is queued.
class Frame {
 public:
  Frame(VmbInt64_t buffer_size, FrameAllocationMode allocation_mode = FrameAllocation_AnnounceFrame,
        VmbUint32_t buffer_alignment = 1);

  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // VmbErrorResources when an observer is already registered.
  VmbErrorType RegisterObserver(const IFrameObserverPtr& observer);
  VmbErrorType UnregisterObserver();

  VmbErrorType GetWidth(VmbUint32_t& width) const;
  VmbErrorType GetHeight(VmbUint32_t& height) const;
  VmbErrorType GetBuffer(VmbUchar_t*& buffer);
  VmbErrorType GetBufferSize(VmbUint32_t& size) const;
  VmbErrorType GetFrameID(VmbUint64_t& id) const;
  VmbErrorType GetReceiveStatus(VmbFrameStatusType& status) const;

  // Used by the simulated camera while it owns the frame.
  IFrameObserverPtr observer() const;
  void fill(VmbUint64_t id, VmbUint32_t width, VmbUint32_t height, const VmbUchar_t* data);

 private:
  mutable std::mutex mutex_;
  std::vector<VmbUchar_t> buffer_;
  IFrameObserverPtr observer_;
  VmbUint32_t width_ = 0;
  VmbUint32_t height_ = 0;
  VmbUint64_t frame_id_ = 0;
  VmbFrameStatusType status_ = VmbFrameStatusInvalid;
};

}  // namespace VmbCPP

#include "VmbCPP/Frame.h"

#include <cstring>

#include "SimulationState.h"

namespace VmbCPP {

Frame::Frame(VmbInt64_t buffer_size, FrameAllocationMode, VmbUint32_t)
    : buffer_(buffer_size > 0 ? static_cast<std::size_t>(buffer_size) : 0) {}

VmbErrorType Frame::RegisterObserver(const IFrameObserverPtr& observer) {
  vimba_sim::detail::record_call("RegisterObserver");
  if (!observer) {
    return VmbErrorBadParameter;
  }
  std::lock_guard lock(mutex_);
  if (observer_) {
    return VmbErrorResources;
  }
  observer_ = observer;
  return VmbErrorSuccess;
}

VmbErrorType Frame::UnregisterObserver() {
  vimba_sim::detail::record_call("UnregisterObserver");
  std::lock_guard lock(mutex_);
  if (!observer_) {
    return VmbErrorNotFound;
  }
  observer_.reset();
  return VmbErrorSuccess;
}

VmbErrorType Frame::GetWidth(VmbUint32_t& width) const {
  if (VmbErrorType e = vimba_sim::detail::take_frame_read_error(); e != VmbErrorSuccess) {
    return e;
  }
  std::lock_guard lock(mutex_);
  width = width_;
  return VmbErrorSuccess;
}

VmbErrorType Frame::GetHeight(VmbUint32_t& height) const {
  if (VmbErrorType e = vimba_sim::detail::take_frame_read_error(); e != VmbErrorSuccess) {
    return e;
  }
  std::lock_guard lock(mutex_);
  height = height_;
  return VmbErrorSuccess;
}

VmbErrorType Frame::GetBuffer(VmbUchar_t*& buffer) {
  if (VmbErrorType e = vimba_sim::detail::take_frame_read_error(); e != VmbErrorSuccess) {
    return e;
  }
  std::lock_guard lock(mutex_);
  buffer = buffer_.data();
  return VmbErrorSuccess;
}

VmbErrorType Frame::GetBufferSize(VmbUint32_t& size) const {
  std::lock_guard lock(mutex_);
  size = static_cast<VmbUint32_t>(buffer_.size());
  return VmbErrorSuccess;
}

VmbErrorType Frame::GetFrameID(VmbUint64_t& id) const {
  std::lock_guard lock(mutex_);
  id = frame_id_;
  return VmbErrorSuccess;
}

VmbErrorType Frame::GetReceiveStatus(VmbFrameStatusType& status) const {
  std::lock_guard lock(mutex_);
  status = status_;
  return VmbErrorSuccess;
}

IFrameObserverPtr Frame::observer() const {
  std::lock_guard lock(mutex_);
  return observer_;
}

void Frame::fill(VmbUint64_t id, VmbUint32_t width, VmbUint32_t height, const VmbUchar_t* data) {
  std::lock_guard lock(mutex_);
  std::size_t size = static_cast<std::size_t>(width) * height;
  frame_id_ = id;
  width_ = width;
  height_ = height;
  if (size > buffer_.size()) {
    status_ = VmbFrameStatusTooSmall;
    return;
  }
  std::memcpy(buffer_.data(), data, size);
  status_ = VmbFrameStatusComplete;
}

}  // namespace VmbCPP

/*
 * Passes images from a FrameStreamer into frames the application has queued and hands each filled
 * frame to its observer. A frame must be announced on an open camera and queued after
 * StartCapture; AcquisitionStart then makes the streamer call deliver, which takes frames from the
 * front of the queue. An observer queues its frame again to get another image. mutex_ guards the
 * open and capture flags, both frame lists and the count of running callbacks, and is released
 * while an observer runs.
 */
#include "VmbCPP/Camera.h"

#include <algorithm>
#include <thread>

#include "SimulationState.h"
#include "VmbCPP/Feature.h"
#include "VmbCPP/Frame.h"
#include "VmbCPP/IFrameObserver.h"
#include "VmbCPP/Interface.h"
#include "simcam/FrameStreamer.h"

namespace VmbCPP {

namespace {

using vimba_sim::detail::record_call;

// Set while the current thread runs a frame callback: calls made from there must neither
// wait for the callbacks to end nor be recorded as the application's own.
thread_local bool in_delivery = false;

}  // namespace

// Registers the features. Their callbacks look up streamer_ when they are called and not here,
// because it does not exist before Open and each Open replaces it.
Camera::Camera(Identity identity, const simcam::StreamSettings& stream)
    : identity_(std::move(identity)), stream_(stream) {
  // Integer features readable while the camera is open, from the stream it opened with.
  auto open_int = [this](auto value_of) {
    return [this, value_of](VmbInt64_t& out) {
      std::lock_guard lock(mutex_);
      // streamer_ is null until the first Open, so this test must come before the dereference.
      if (!open_) {
        return VmbErrorDeviceNotOpen;
      }
      out = value_of(*streamer_);
      return VmbErrorSuccess;
    };
  };
  auto int_feature = [this](const char* name, auto get) {
    add_feature(name, std::make_shared<Feature>(name, Feature::Kind::Integer, Feature::Access{.get_int = get}));
  };
  // One byte per pixel. Widening the width first makes the multiplication 64-bit.
  int_feature("PayloadSize", open_int([](const simcam::FrameStreamer& s) {
                return static_cast<VmbInt64_t>(s.width()) * s.height();
              }));
  int_feature("Width", open_int([](const simcam::FrameStreamer& s) { return VmbInt64_t{s.width()}; }));
  int_feature("Height", open_int([](const simcam::FrameStreamer& s) { return VmbInt64_t{s.height()}; }));
  add_feature("AcquisitionFrameRate",
              std::make_shared<Feature>(
                  "AcquisitionFrameRate", Feature::Kind::Float,
                  Feature::Access{.get_float = [this](double& out) {
                                    simcam::FrameStreamer* s = open_streamer();
                                    if (s == nullptr) {
                                      return VmbErrorDeviceNotOpen;
                                    }
                                    out = s->frame_rate();
                                    return VmbErrorSuccess;
                                  },
                                  .set_float = [this](double value) {
                                    simcam::FrameStreamer* s = open_streamer();
                                    if (s == nullptr) {
                                      return VmbErrorDeviceNotOpen;
                                    }
                                    // Both limits are themselves accepted.
                                    if (value < 0.0 || value > 10000.0) {
                                      return VmbErrorInvalidValue;
                                    }
                                    s->set_frame_rate(value);
                                    return VmbErrorSuccess;
                                  }}));
  add_feature("AcquisitionStart",
              std::make_shared<Feature>("AcquisitionStart", Feature::Kind::Command,
                                        Feature::Access{.run = [this] { return acquisition_start(); }}));
  add_feature("AcquisitionStop",
              std::make_shared<Feature>("AcquisitionStop", Feature::Kind::Command,
                                        Feature::Access{.run = [this] { return acquisition_stop(); }}));
}

// Stops the stream while the members that deliver uses still exist: mutex_ and the frame lists are
// declared after streamer_, so they are destroyed before it.
Camera::~Camera() {
  if (streamer_) {
    streamer_->stop();
  }
}

simcam::FrameStreamer* Camera::open_streamer() {
  // The streamer is replaced only by Open on a closed camera, so the pointer stays valid
  // while the camera is open.
  std::lock_guard lock(mutex_);
  return open_ ? streamer_.get() : nullptr;
}

// The extended flag makes no difference: the same ID is returned either way.
VmbErrorType Camera::GetID(char* id, VmbUint32_t& length, bool) const {
  return vimba_sim::detail::read_string(identity_.id, id, length);
}

VmbErrorType Camera::GetName(char* name, VmbUint32_t& length) const {
  return vimba_sim::detail::read_string(identity_.name, name, length);
}

VmbErrorType Camera::GetSerialNumber(char* serial, VmbUint32_t& length) const {
  return vimba_sim::detail::read_string(identity_.serial, serial, length);
}

VmbErrorType Camera::GetTransportLayer(TransportLayerPtr& transport_layer) const {
  if (!identity_.transport_layer) {
    return VmbErrorNotAvailable;
  }
  transport_layer = identity_.transport_layer;
  return VmbErrorSuccess;
}

// Builds a new Interface on each call, so two handles for the same camera hold equal IDs but do
// not compare equal as pointers.
VmbErrorType Camera::GetInterface(InterfacePtr& interface) const {
  if (identity_.interface_id.empty() || vimba_sim::detail::without_interface()) {
    return VmbErrorNotAvailable;
  }
  interface = std::make_shared<Interface>(identity_.interface_id, "Simulated network interface");
  return VmbErrorSuccess;
}

// The call is recorded even when it fails. An error set through the simulation controls comes
// before the checks of mode and state, and a camera that is already open gives
// VmbErrorInvalidAccess.
VmbErrorType Camera::Open(VmbAccessModeType access_mode) {
  record_call("Open");
  if (VmbErrorType e = vimba_sim::detail::open_error(); e != VmbErrorSuccess) {
    return e;
  }
  if (access_mode != VmbAccessModeFull && access_mode != VmbAccessModeExclusive &&
      access_mode != VmbAccessModeRead) {
    return VmbErrorBadParameter;
  }
  std::lock_guard lock(mutex_);
  if (open_) {
    return VmbErrorInvalidAccess;
  }
  // A camera opened again streams with the settings in force now.
  simcam::StreamSettings stream = vimba_sim::detail::stream_settings();
  // Adding the camera's own seed keeps cameras apart under shared settings: with a common seed of
  // 100, cameras seeded 1 and 2 stream with 101 and 102.
  stream.seed += stream_.seed;
  streamer_ = std::make_unique<simcam::FrameStreamer>(stream);
  open_ = true;
  return VmbErrorSuccess;
}

// Stops acquisition before taking mutex_, because a delivery under way needs that mutex to finish.
// From a frame callback this returns VmbErrorInvalidCall and on a closed camera
// VmbErrorDeviceNotOpen; in both cases nothing else changes.
VmbErrorType Camera::Close() {
  record_call("Close");
  if (VmbErrorType e = acquisition_stop(); e != VmbErrorSuccess) {
    return e;
  }
  std::unique_lock lock(mutex_);
  end_capture_locked(lock);
  // Drops the camera's references to the frames; a frame lives on only while someone else holds a
  // handle.
  queued_.clear();
  announced_.clear();
  open_ = false;
  return VmbErrorSuccess;
}

VmbErrorType Camera::AnnounceFrame(const FramePtr& frame) {
  record_call("AnnounceFrame");
  if (!frame) {
    return VmbErrorBadParameter;
  }
  std::lock_guard lock(mutex_);
  if (!open_) {
    return VmbErrorDeviceNotOpen;
  }
  // Frames are compared by handle, so two frames with equal contents count as different.
  if (std::find(announced_.begin(), announced_.end(), frame) != announced_.end()) {
    return VmbErrorAlready;
  }
  announced_.push_back(frame);
  return VmbErrorSuccess;
}

VmbErrorType Camera::RevokeFrame(const FramePtr& frame) {
  record_call("RevokeFrame");
  std::lock_guard lock(mutex_);
  auto it = std::find(announced_.begin(), announced_.end(), frame);
  if (it == announced_.end()) {
    return VmbErrorNotFound;
  }
  // Frames can be withdrawn only when capture is off. An unknown frame is reported as
  // VmbErrorNotFound even during capture, since that test comes first.
  if (capturing_) {
    return VmbErrorInvalidCall;
  }
  announced_.erase(it);
  queued_.erase(std::remove(queued_.begin(), queued_.end(), frame), queued_.end());
  return VmbErrorSuccess;
}

VmbErrorType Camera::RevokeAllFrames() {
  record_call("RevokeAllFrames");
  std::lock_guard lock(mutex_);
  if (capturing_) {
    return VmbErrorInvalidCall;
  }
  announced_.clear();
  queued_.clear();
  return VmbErrorSuccess;
}

VmbErrorType Camera::StartCapture() {
  record_call("StartCapture");
  if (VmbErrorType e = vimba_sim::detail::start_capture_error(); e != VmbErrorSuccess) {
    return e;
  }
  std::lock_guard lock(mutex_);
  if (!open_) {
    return VmbErrorDeviceNotOpen;
  }
  if (capturing_) {
    return VmbErrorAlready;
  }
  // Only opens the gate in deliver; images flow once AcquisitionStart has started the streamer.
  capturing_ = true;
  return VmbErrorSuccess;
}

VmbErrorType Camera::EndCapture() {
  record_call("EndCapture");
  std::unique_lock lock(mutex_);
  if (!capturing_) {
    return VmbErrorInvalidCall;
  }
  end_capture_locked(lock);
  return VmbErrorSuccess;
}

// Accepts an announced frame that is not yet queued, and only during capture. A callback that
// outlasts the end of capture therefore gets VmbErrorInvalidCall here and its frame stays out of
// the queue.
VmbErrorType Camera::QueueFrame(const FramePtr& frame) {
  if (!in_delivery) {
    record_call("QueueFrame");
  } else if (auto delay = vimba_sim::detail::requeue_delay(); delay.count() > 0) {
    // Sleeps before mutex_ is taken, so another thread can end the capture in the meantime.
    std::this_thread::sleep_for(delay);
  }
  if (!frame) {
    return VmbErrorBadParameter;
  }
  std::lock_guard lock(mutex_);
  if (!capturing_) {
    return VmbErrorInvalidCall;
  }
  if (std::find(announced_.begin(), announced_.end(), frame) == announced_.end()) {
    return VmbErrorInvalidValue;
  }
  if (std::find(queued_.begin(), queued_.end(), frame) != queued_.end()) {
    return VmbErrorAlready;
  }
  queued_.push_back(frame);
  return VmbErrorSuccess;
}

VmbErrorType Camera::FlushQueue() {
  record_call("FlushQueue");
  std::lock_guard lock(mutex_);
  // Frames stay announced and can be queued again. One being delivered has already left the queue
  // and is not affected.
  queued_.clear();
  return VmbErrorSuccess;
}

// Does not require StartCapture: until capture is on, deliver drops the images without counting
// them as lost.
VmbErrorType Camera::acquisition_start() {
  simcam::FrameStreamer* streamer = open_streamer();
  if (streamer == nullptr) {
    return VmbErrorDeviceNotOpen;
  }
  streamer->start([this](const simcam::StreamedFrame& image) { deliver(image); });
  return VmbErrorSuccess;
}

VmbErrorType Camera::acquisition_stop() {
  // A frame callback runs inside the streamer's own call to deliver, so stopping the streamer from
  // there is refused.
  if (in_delivery) {
    return VmbErrorInvalidCall;
  }
  simcam::FrameStreamer* streamer = open_streamer();
  if (streamer == nullptr) {
    return VmbErrorDeviceNotOpen;
  }
  streamer->stop();
  return VmbErrorSuccess;
}

// Works in three steps: take a frame under the lock, fill it and call the observer without the
// lock, then lock again to sign off. FrameReceived may call QueueFrame, which locks the same
// non-recursive mutex and would deadlock if it were still held.
void Camera::deliver(const simcam::StreamedFrame& image) {
  FramePtr frame;
  {
    std::lock_guard lock(mutex_);
    if (!capturing_) {
      return;
    }
    if (queued_.empty()) {
      vimba_sim::detail::count_lost();
      return;
    }
    frame = queued_.front();
    queued_.pop_front();
    // Raised under the same lock as the capturing_ test, so a thread ending capture either sees
    // this callback in the count or makes deliver return early.
    ++callbacks_in_flight_;
  }
  frame->fill(image.index, image.width, image.height, image.data);
  // Without an observer the frame is still filled and leaves the queue, but is not counted as
  // delivered.
  if (IFrameObserverPtr observer = frame->observer()) {
    in_delivery = true;
    vimba_sim::detail::callback_entered();
    try {
      observer->FrameReceived(frame);
      // Reached only if the observer returns normally; one that throws is counted as an exception
      // instead.
      vimba_sim::detail::count_delivered();
    } catch (...) {
      // Like the real SDK, the delivery thread survives an observer that throws.
      vimba_sim::detail::count_callback_exception();
    }
    vimba_sim::detail::callback_left();
    // Runs after an exception too, since the catch above lets none through; otherwise later calls
    // on this thread would be taken for calls from a callback.
    in_delivery = false;
  }
  {
    std::lock_guard lock(mutex_);
    --callbacks_in_flight_;
  }
  // Wakes a thread waiting in end_capture_locked, which tests the count again.
  callbacks_done_.notify_all();
}

// The caller must hold lock. capturing_ is cleared first so that no new callback can start while
// the wait releases the mutex.
void Camera::end_capture_locked(std::unique_lock<std::mutex>& lock) {
  capturing_ = false;
  // Once capture has ended no callback may still be running, unless it is the caller itself.
  if (!in_delivery) {
    callbacks_done_.wait(lock, [this] { return callbacks_in_flight_ == 0; });
  }
}

}  // namespace VmbCPP

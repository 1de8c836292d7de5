/*
 * Runs one simulated camera. The streamer's callback turns each frame into an image and queues it,
 * and wait_image hands the oldest one to the caller. One mutex guards both the queue and the
 * feature values.
 */
#include "Device.h"

#include <chrono>
#include <cstring>

#include "neoapi/NeoException.hpp"

namespace neoapi_sim::detail {

Device::Device(std::string id, const simcam::StreamSettings& stream)
    : id_(std::move(id)),
      features_{
          {"AcquisitionFrameRate", {stream.frame_rate, 0.0, 1000.0, "Hz", "Acquisition Frame Rate"}},
          {"ExposureTime", {5000.0, 10.0, 1.0e6, "us", "Exposure Time"}},
          {"Gain", {1.0, 1.0, 16.0, "", "Gain"}},
          {"DeviceLinkThroughputLimit", {125.0e6, 10.0e6, 125.0e6, "B/s", "Device Link Throughput Limit"}},
          {"DeviceClockFrequency", {74.25e6, 1.0e6, 1.0e8, "Hz", "Device Clock Frequency"}},
      },
      streamer_(stream) {
  // Starting comes last, when the members that the callback uses have been built.
  streamer_.start([this](const simcam::StreamedFrame& frame) {
    auto data = std::make_shared<NeoAPI::Image::Data>();
    data->id = frame.index;
    data->width = frame.width;
    data->height = frame.height;
    // The pixels are copied so that the image does not depend on the streamer's buffer, and before
    // locking so that readers are not held up.
    data->pixels.assign(frame.data, frame.data + static_cast<std::size_t>(frame.width) * frame.height);
    {
      std::lock_guard lock(mutex_);
      // With four images waiting, a fifth pushes out the oldest, so a slow reader loses images
      // instead of growing the queue.
      if (images_.size() == buffer_count) {
        images_.pop_front();
      }
      images_.push_back(std::move(data));
    }
    image_ready_.notify_one();
    count_streamed();
  });
}

// Stops the streamer while the mutex and queue its callback uses still exist.
Device::~Device() { streamer_.stop(); }

NeoAPI::Image Device::wait_image(std::uint32_t timeout_ms) {
  std::unique_lock lock(mutex_);
  // The condition is tested before sleeping, so a buffered image is returned at once even with a
  // timeout of 0.
  if (!image_ready_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return !images_.empty(); })) {
    return NeoAPI::Image();
  }
  NeoAPI::Image image(std::move(images_.front()));
  images_.pop_front();
  return image;
}

Device::FeatureValue Device::feature(const char* name) const {
  std::lock_guard lock(mutex_);
  auto it = features_.find(name);
  if (it == features_.end()) {
    throw NeoAPI::FeatureAccessException(std::string("feature ") + name + " not found");
  }
  return it->second;
}

void Device::set_feature(const char* name, double value) {
  {
    std::lock_guard lock(mutex_);
    auto it = features_.find(name);
    if (it == features_.end()) {
      throw NeoAPI::FeatureAccessException(std::string("feature ") + name + " not found");
    }
    // Both limits are themselves allowed: a frame rate of 1000.0 is accepted, 1000.1 is not.
    if (value < it->second.min || value > it->second.max) {
      throw NeoAPI::FeatureAccessException(std::string("value out of range for feature ") + name);
    }
    it->second.value = value;
  }
  // Done after the lock is released, since the streamer's callback takes the same mutex.
  if (std::strcmp(name, "AcquisitionFrameRate") == 0) {
    streamer_.set_frame_rate(value);
  }
}

}  // namespace neoapi_sim::detail

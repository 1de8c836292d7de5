#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "neoapi/CamInfo.hpp"
#include "neoapi/Image.hpp"
#include "simcam/FrameStreamer.h"

namespace neoapi_sim::detail {

// One connected simulated camera: it streams into a few image buffers, dropping the oldest
// when the application does not keep up, and holds its feature values.
class Device {
 public:
  struct FeatureValue {
    double value;
    double min;
    double max;
    const char* unit;
    const char* display_name;
  };

  Device(std::string id, const simcam::StreamSettings& stream);
  ~Device();

  const std::string& id() const { return id_; }
  NeoAPI::Image wait_image(std::uint32_t timeout_ms);

  // Feature values by name; throw NeoAPI::FeatureAccessException for unknown names and
  // values out of range.
  FeatureValue feature(const char* name) const;
  void set_feature(const char* name, double value);

 private:
  static constexpr std::size_t buffer_count = 4;

  std::string id_;
  mutable std::mutex mutex_;
  std::condition_variable image_ready_;
  std::deque<std::shared_ptr<const NeoAPI::Image::Data>> images_;
  std::map<std::string, FeatureValue> features_;
  simcam::FrameStreamer streamer_;  // last: stopped first on destruction
};

// Connection bookkeeping: one camera object at a time holds a device.
std::shared_ptr<Device> connect_device(const std::string& id);

// Control state shared by the SDK classes.
bool refresh_fails();
bool connect_fails();
bool feature_writes_fail();
bool feature_reads_fail();
bool take_get_image_failure();
bool feature_available(const std::string& name);
bool feature_writable(const std::string& name);
std::string feature_representation(const std::string& name);
void count_streamed();
// The cameras a refresh of the camera list finds; throws NeoAPI::NeoException when refreshing
// is made to fail.
std::vector<NeoAPI::CamInfo> listed_cameras();

}  // namespace neoapi_sim::detail

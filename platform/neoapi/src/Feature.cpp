/*
 * Turns feature calls on a camera object into lookups by name on its device. Each call first asks
 * the camera for that device, which throws when there is none. Value access then passes the
 * simulation's controls before it reaches the device, which stores every value as a double.
 */
#include "neoapi/Feature.hpp"

#include <cmath>

#include "Device.h"
#include "neoapi/CamBase.hpp"
#include "neoapi/NeoException.hpp"

namespace NeoAPI {

namespace {

using neoapi_sim::detail::Device;

// Reads of the value and its limits pass through here. The display name and unit do not, so they
// can still be read while a feature is unavailable.
Device::FeatureValue readable_value(const std::shared_ptr<Device>& device, const char* name) {
  if (!neoapi_sim::detail::feature_available(name)) {
    throw FeatureAccessException(std::string("feature ") + name + " is not available");
  }
  if (neoapi_sim::detail::feature_reads_fail()) {
    throw FeatureAccessException(std::string("reading feature ") + name + " failed");
  }
  return device->feature(name);
}

// A refusal comes before the device is touched and leaves the old value in place; the range check
// follows in set_feature.
void write_value(const std::shared_ptr<Device>& device, const char* name, double value) {
  if (!neoapi_sim::detail::feature_available(name) || !neoapi_sim::detail::feature_writable(name) ||
      neoapi_sim::detail::feature_writes_fail()) {
    throw FeatureAccessException(std::string("writing feature ") + name + " refused");
  }
  device->set_feature(name, value);
}

}  // namespace

NeoString BaseFeature::GetDisplayName() const { return camera_->device()->feature(name_).display_name; }

NeoString BaseFeature::GetUnit() const { return camera_->device()->feature(name_).unit; }

bool BaseFeature::IsAvailable() const {
  // Called only for its exception when unconnected, since the availability table knows nothing of
  // connections.
  camera_->device();
  return neoapi_sim::detail::feature_available(name_);
}

// Failures switched on with fail_feature_reads do not show here, so a feature can report readable
// and still throw from Get.
bool BaseFeature::IsReadable() const { return IsAvailable(); }

bool BaseFeature::IsWritable() const {
  return IsAvailable() && neoapi_sim::detail::feature_writable(name_);
}

double DoubleFeature::Get() const { return readable_value(camera_->device(), name_).value; }

DoubleFeature& DoubleFeature::Set(double value) {
  write_value(camera_->device(), name_, value);
  return *this;
}

double DoubleFeature::GetMin() const { return readable_value(camera_->device(), name_).min; }

double DoubleFeature::GetMax() const { return readable_value(camera_->device(), name_).max; }

NeoString DoubleFeature::GetRepresentation() const {
  camera_->device();
  return neoapi_sim::detail::feature_representation(name_);
}

std::int64_t IntegerFeature::Get() const {
  // Rounds to the nearest integer instead of cutting off the fraction, so 124999999.6 reads as
  // 125000000.
  return std::llround(readable_value(camera_->device(), name_).value);
}

IntegerFeature& IntegerFeature::Set(std::int64_t value) {
  // A double holds whole numbers exactly up to 2^53, far above the 125000000 that the device
  // accepts for its throughput limit.
  write_value(camera_->device(), name_, static_cast<double>(value));
  return *this;
}

std::int64_t IntegerFeature::GetMin() const {
  return std::llround(readable_value(camera_->device(), name_).min);
}

std::int64_t IntegerFeature::GetMax() const {
  return std::llround(readable_value(camera_->device(), name_).max);
}

}  // namespace NeoAPI

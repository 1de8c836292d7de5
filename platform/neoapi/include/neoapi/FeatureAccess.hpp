/*
 * Groups the features of one camera object, giving each the same camera pointer and a literal name
 * that later serves as its lookup key in the device.
 */
#pragma once

#include "neoapi/Feature.hpp"

namespace NeoAPI {

// The camera's features by their GenICam names.
class FeatureAccess {
 public:
  // The features only store the pointer, so CamBase can pass its own this during construction.
  explicit FeatureAccess(const CamBase* camera)
      : AcquisitionFrameRate(camera, "AcquisitionFrameRate"),
        ExposureTime(camera, "ExposureTime"),
        Gain(camera, "Gain"),
        DeviceLinkThroughputLimit(camera, "DeviceLinkThroughputLimit"),
        DeviceClockFrequency(camera, "DeviceClockFrequency") {}

  DoubleFeature AcquisitionFrameRate;
  DoubleFeature ExposureTime;
  DoubleFeature Gain;
  IntegerFeature DeviceLinkThroughputLimit;
  DoubleFeature DeviceClockFrequency;
};

}  // namespace NeoAPI

#pragma once

#include <cstdint>

#include "neoapi/NeoString.hpp"

namespace NeoAPI {

class CamBase;

// A named feature of a connected camera. Every access throws NotConnectedException while the
// camera is not connected and FeatureAccessException when the camera refuses it.
class BaseFeature {
 public:
  BaseFeature(const CamBase* camera, const char* name) : camera_(camera), name_(name) {}

  NeoString GetName() const { return name_; }
  NeoString GetDisplayName() const;
  NeoString GetUnit() const;
  bool IsAvailable() const;
  bool IsReadable() const;
  bool IsWritable() const;

 protected:
  const CamBase* camera_;
  const char* name_;
};

class DoubleFeature : public BaseFeature {
 public:
  using BaseFeature::BaseFeature;

  double Get() const;
  DoubleFeature& Set(double value);
  double GetMin() const;
  double GetMax() const;
  // "Linear", "Logarithmic", "PureNumber" ...
  NeoString GetRepresentation() const;
};

class IntegerFeature : public BaseFeature {
 public:
  using BaseFeature::BaseFeature;

  std::int64_t Get() const;
  IntegerFeature& Set(std::int64_t value);
  std::int64_t GetMin() const;
  std::int64_t GetMax() const;
};

}  // namespace NeoAPI

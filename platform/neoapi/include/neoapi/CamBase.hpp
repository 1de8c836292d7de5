#pragma once

#include <cstdint>
#include <memory>

#include "neoapi/FeatureAccess.hpp"
#include "neoapi/Image.hpp"
#include "neoapi/NeoString.hpp"

namespace neoapi_sim::detail {
class Device;
}

namespace NeoAPI {

// A camera object; connected, it streams into its image buffers from the moment of Connect.
class CamBase {
 public:
  CamBase();
  virtual ~CamBase();

  CamBase(const CamBase&) = delete;
  CamBase& operator=(const CamBase&) = delete;

  bool IsConnected() const;
  // The oldest buffered image, waiting at most `timeout` milliseconds; an empty image when
  // none arrived in time. Throws NotConnectedException when not connected.
  Image GetImage(std::uint32_t timeout = 400);
  FeatureAccess& f() const { return features_; }

 protected:
  void connect(const NeoString& id);
  void disconnect();

 private:
  friend class BaseFeature;
  friend class DoubleFeature;
  friend class IntegerFeature;
  std::shared_ptr<neoapi_sim::detail::Device> device() const;

  std::shared_ptr<neoapi_sim::detail::Device> device_;
  mutable FeatureAccess features_;
};

class Cam : public CamBase {
 public:
  Cam() = default;
  ~Cam() override;

  // Connects the camera with this ID; throws NotConnectedException when it cannot be
  // reached and NoAccessException when another camera object holds it.
  Cam& Connect(const NeoString& id);
  Cam& Disconnect();
};

}  // namespace NeoAPI

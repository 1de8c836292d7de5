/*
 * Ties a camera object to at most one shared device, which image and feature access reach through
 * device(), so that one check covers the unconnected case.
 */
#include "neoapi/CamBase.hpp"

#include "Device.h"
#include "neoapi/NeoException.hpp"

namespace NeoAPI {

CamBase::CamBase() : features_(this) {}

CamBase::~CamBase() = default;

bool CamBase::IsConnected() const { return device_ != nullptr; }

Image CamBase::GetImage(std::uint32_t timeout) {
  // The connection check comes first, so a call on an unconnected camera does not use up one of
  // the requested failures.
  std::shared_ptr<neoapi_sim::detail::Device> device = this->device();
  if (neoapi_sim::detail::take_get_image_failure()) {
    throw NoImageBufferException("no image buffer available");
  }
  return device->wait_image(timeout);
}

void CamBase::connect(const NeoString& id) {
  if (device_ && device_->id() == id.c_str()) {
    return;  // already connected to this camera: it keeps streaming
  }
  // The old device is let go before the new one is requested, so a failed connect leaves the
  // object disconnected.
  device_.reset();
  device_ = neoapi_sim::detail::connect_device(id.c_str());
}

void CamBase::disconnect() { device_.reset(); }

std::shared_ptr<neoapi_sim::detail::Device> CamBase::device() const {
  if (!device_) {
    throw NotConnectedException("camera not connected");
  }
  return device_;
}

Cam::~Cam() { disconnect(); }

Cam& Cam::Connect(const NeoString& id) {
  connect(id);
  return *this;
}

Cam& Cam::Disconnect() {
  disconnect();
  return *this;
}

}  // namespace NeoAPI

/*
 * Holds five strings describing one camera, set by the constructor and handed out as copies, so an
 * entry that a caller has copied stays usable after the list it came from is refreshed.
 */
#pragma once

#include "neoapi/NeoString.hpp"

namespace NeoAPI {

// What the camera list knows about one camera.
class CamInfo {
 public:
  CamInfo(NeoString id, NeoString model, NeoString vendor, NeoString serial, NeoString tl_type);
  CamInfo(const CamInfo& other) = default;
  CamInfo& operator=(const CamInfo& other) = default;

  NeoString GetId() const { return id_; }
  NeoString GetModelName() const { return model_; }
  NeoString GetVendorName() const { return vendor_; }
  NeoString GetSerialNumber() const { return serial_; }
  NeoString GetTLType() const { return tl_type_; }

 private:
  NeoString id_;
  NeoString model_;
  NeoString vendor_;
  NeoString serial_;
  NeoString tl_type_;
};

}  // namespace NeoAPI

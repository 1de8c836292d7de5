#pragma once

#include <string>

#include "VmbC/VmbCommonTypes.h"

namespace VmbCPP {

// The identity common to transport layers and interfaces.
class NamedModule {
 public:
  NamedModule(std::string id, std::string name) : id_(std::move(id)), name_(std::move(name)) {}

  // String reads follow the SDK's two-call form: a null buffer yields the length including
  // the terminator, then a buffer of that length receives the text.
  VmbErrorType GetID(char* id, VmbUint32_t& length) const;
  VmbErrorType GetName(char* name, VmbUint32_t& length) const;

 private:
  std::string id_;
  std::string name_;
};

}  // namespace VmbCPP

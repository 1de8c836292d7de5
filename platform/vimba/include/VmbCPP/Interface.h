#pragma once

#include "VmbCPP/NamedModule.h"
#include "VmbCPP/SharedPointer.h"

namespace VmbCPP {

// A physical interface (network card, USB host) of a transport layer.
class Interface : public NamedModule {
 public:
  using NamedModule::NamedModule;
};

}  // namespace VmbCPP

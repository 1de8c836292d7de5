#pragma once

#include "VmbCPP/NamedModule.h"
#include "VmbCPP/SharedPointer.h"

namespace VmbCPP {

// A GenTL producer loaded by the system.
class TransportLayer : public NamedModule {
 public:
  using NamedModule::NamedModule;
};

}  // namespace VmbCPP

#include "VmbCPP/NamedModule.h"

#include "SimulationState.h"

namespace VmbCPP {

VmbErrorType NamedModule::GetID(char* id, VmbUint32_t& length) const {
  return vimba_sim::detail::read_string(id_, id, length);
}

VmbErrorType NamedModule::GetName(char* name, VmbUint32_t& length) const {
  return vimba_sim::detail::read_string(name_, name, length);
}

}  // namespace VmbCPP

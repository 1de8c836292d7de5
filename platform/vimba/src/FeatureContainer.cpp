#include "VmbCPP/FeatureContainer.h"

#include "SimulationState.h"

namespace VmbCPP {

VmbErrorType FeatureContainer::GetFeatureByName(const char* name, FeaturePtr& feature) {
  if (name == nullptr) {
    return VmbErrorBadParameter;
  }
  vimba_sim::detail::record_call(std::string("GetFeatureByName ") + name);
  auto it = features_.find(name);
  if (it == features_.end()) {
    return VmbErrorNotFound;
  }
  feature = it->second;
  return VmbErrorSuccess;
}

void FeatureContainer::add_feature(const std::string& name, FeaturePtr feature) {
  features_[name] = std::move(feature);
}

}  // namespace VmbCPP

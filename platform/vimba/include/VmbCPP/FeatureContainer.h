#pragma once

#include <map>
#include <string>

#include "VmbC/VmbCommonTypes.h"
#include "VmbCPP/SharedPointer.h"

namespace VmbCPP {

// Something that offers features by name (cameras, in this program).
class FeatureContainer {
 public:
  virtual ~FeatureContainer() = default;

  // VmbErrorNotFound when no feature has that name.
  VmbErrorType GetFeatureByName(const char* name, FeaturePtr& feature);

 protected:
  void add_feature(const std::string& name, FeaturePtr feature);

 private:
  std::map<std::string, FeaturePtr> features_;
};

}  // namespace VmbCPP

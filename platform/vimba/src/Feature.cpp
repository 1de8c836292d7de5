#include "VmbCPP/Feature.h"

#include "SimulationState.h"

namespace VmbCPP {

Feature::Feature(std::string name, Kind kind, Access access)
    : name_(std::move(name)), kind_(kind), access_(std::move(access)) {}

VmbErrorType Feature::GetName(char* name, VmbUint32_t& length) const {
  return vimba_sim::detail::read_string(name_, name, length);
}

VmbErrorType Feature::GetValue(VmbInt64_t& value) const {
  if (kind_ != Kind::Integer || !access_.get_int) {
    return VmbErrorWrongType;
  }
  return access_.get_int(value);
}

VmbErrorType Feature::GetValue(double& value) const {
  if (kind_ != Kind::Float || !access_.get_float) {
    return VmbErrorWrongType;
  }
  return access_.get_float(value);
}

VmbErrorType Feature::SetValue(VmbInt64_t value) {
  if (kind_ != Kind::Integer) {
    return VmbErrorWrongType;
  }
  if (VmbErrorType e = vimba_sim::detail::feature_write_error(); e != VmbErrorSuccess) {
    return e;
  }
  return access_.set_int ? access_.set_int(value) : VmbErrorInvalidAccess;
}

VmbErrorType Feature::SetValue(double value) {
  if (kind_ != Kind::Float) {
    return VmbErrorWrongType;
  }
  if (VmbErrorType e = vimba_sim::detail::feature_write_error(); e != VmbErrorSuccess) {
    return e;
  }
  return access_.set_float ? access_.set_float(value) : VmbErrorInvalidAccess;
}

VmbErrorType Feature::RunCommand() {
  if (kind_ != Kind::Command) {
    return VmbErrorWrongType;
  }
  vimba_sim::detail::record_call("RunCommand " + name_);
  if (VmbErrorType e = vimba_sim::detail::feature_write_error(); e != VmbErrorSuccess) {
    return e;
  }
  return access_.run ? access_.run() : VmbErrorInvalidAccess;
}

}  // namespace VmbCPP

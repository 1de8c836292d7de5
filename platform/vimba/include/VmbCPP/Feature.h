/*
 * Presents a named value or command whose behaviour is supplied as callbacks, so the object that
 * owns the state decides how it is read, written or run.
 */
#pragma once

#include <functional>
#include <string>

#include "VmbC/VmbCommonTypes.h"
#include "VmbCPP/SharedPointer.h"

namespace VmbCPP {

// One named camera feature: an integer value, a float value or a command.
class Feature {
 public:
  enum class Kind { Integer, Float, Command };

  // The empty defaults let a creator name only the operations it offers; a read-only integer sets
  // get_int and nothing else.
  struct Access {
    std::function<VmbErrorType(VmbInt64_t&)> get_int{};
    std::function<VmbErrorType(double&)> get_float{};
    std::function<VmbErrorType(VmbInt64_t)> set_int{};
    std::function<VmbErrorType(double)> set_float{};
    std::function<VmbErrorType()> run{};
  };

  Feature(std::string name, Kind kind, Access access);

  VmbErrorType GetName(char* name, VmbUint32_t& length) const;
  VmbErrorType GetValue(VmbInt64_t& value) const;
  VmbErrorType GetValue(double& value) const;
  VmbErrorType SetValue(VmbInt64_t value);
  VmbErrorType SetValue(double value);
  VmbErrorType RunCommand();

 private:
  std::string name_;
  Kind kind_;
  Access access_;
};

}  // namespace VmbCPP

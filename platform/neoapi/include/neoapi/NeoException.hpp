/*
 * Defines a base exception that carries a description and a set of subclasses that add nothing but
 * their type, so a handler can pick out one kind of failure or catch NeoException for all of them.
 */
#pragma once

#include "neoapi/NeoString.hpp"

namespace NeoAPI {

// The SDK reports failures with these; they do not derive from std::exception.
class NeoException {
 public:
  explicit NeoException(NeoString description) : description_(std::move(description)) {}
  virtual ~NeoException() = default;

  NeoString GetDescription() const { return description_; }

 private:
  NeoString description_;
};

// Each use expands to a complete class with its closing semicolon, which is why the uses below
// have none.
#define NEOAPI_SIM_EXCEPTION(Name)                                           \
  class Name : public NeoException {                                         \
   public:                                                                   \
    explicit Name(NeoString description) : NeoException(std::move(description)) {} \
  };

NEOAPI_SIM_EXCEPTION(NotConnectedException)
NEOAPI_SIM_EXCEPTION(NoAccessException)
NEOAPI_SIM_EXCEPTION(FeatureAccessException)
NEOAPI_SIM_EXCEPTION(InvalidArgumentException)
NEOAPI_SIM_EXCEPTION(NoImageBufferException)
NEOAPI_SIM_EXCEPTION(FileAccessException)
NEOAPI_SIM_EXCEPTION(NotImplementedException)

#undef NEOAPI_SIM_EXCEPTION

}  // namespace NeoAPI

/*
 * Wraps std::string with implicit conversions from and to C strings.
 */
#pragma once

#include <string>

namespace NeoAPI {

// The SDK's string type.
class NeoString {
 public:
  NeoString() = default;
  // Null becomes an empty string, because std::string must not be built from a null pointer.
  NeoString(const char* text) : text_(text != nullptr ? text : "") {}
  NeoString(std::string text) : text_(std::move(text)) {}

  const char* c_str() const { return text_.c_str(); }
  operator const char*() const { return text_.c_str(); }
  std::size_t size() const { return text_.size(); }
  bool operator==(const NeoString& other) const { return text_ == other.text_; }

 private:
  std::string text_;
};

}  // namespace NeoAPI

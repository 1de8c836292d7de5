#pragma once

#include <cstddef>
#include <vector>

#include "neoapi/CamInfo.hpp"

namespace NeoAPI {

class CamInfoList;

class CamInfoListIterator {
 public:
  CamInfoListIterator(const std::vector<CamInfo>* entries, std::size_t index)
      : entries_(entries), index_(index) {}

  bool operator!=(const CamInfoListIterator& other) const { return index_ != other.index_; }
  const CamInfo& operator*() const { return (*entries_)[index_]; }
  CamInfoListIterator& operator++() {
    ++index_;
    return *this;
  }

 private:
  const std::vector<CamInfo>* entries_;
  std::size_t index_;
};

// The cameras the producers report; Refresh brings it up to date.
class CamInfoList {
 public:
  CamInfoList() = default;

  // Returns true when the list changed.
  bool Refresh();

  CamInfoListIterator begin() const { return {&entries_, 0}; }
  CamInfoListIterator end() const { return {&entries_, entries_.size()}; }
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<CamInfo> entries_;
};

}  // namespace NeoAPI

/*
 * Replaces the whole list on refresh; listed cameras are numbered from 0, so comparing sizes is
 * enough to notice a change.
 */
#include "neoapi/CamInfoList.hpp"

#include "Device.h"

namespace NeoAPI {

bool CamInfoList::Refresh() {
  std::vector<CamInfo> entries = neoapi_sim::detail::listed_cameras();
  bool changed = entries.size() != entries_.size();
  entries_ = std::move(entries);
  return changed;
}

}  // namespace NeoAPI

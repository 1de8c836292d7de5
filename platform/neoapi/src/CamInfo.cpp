/*
 * Takes each string by value and moves it into place, so temporaries are not copied.
 */
#include "neoapi/CamInfo.hpp"

namespace NeoAPI {

CamInfo::CamInfo(NeoString id, NeoString model, NeoString vendor, NeoString serial, NeoString tl_type)
    : id_(std::move(id)),
      model_(std::move(model)),
      vendor_(std::move(vendor)),
      serial_(std::move(serial)),
      tl_type_(std::move(tl_type)) {}

}  // namespace NeoAPI

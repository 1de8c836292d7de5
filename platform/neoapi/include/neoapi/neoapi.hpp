#pragma once

// The parts of the Baumer neoAPI C++ interface that this program uses.

#include "neoapi/CamBase.hpp"
#include "neoapi/CamInfo.hpp"
#include "neoapi/CamInfoList.hpp"
#include "neoapi/Feature.hpp"
#include "neoapi/FeatureAccess.hpp"
#include "neoapi/Image.hpp"
#include "neoapi/NeoException.hpp"
#include "neoapi/NeoString.hpp"

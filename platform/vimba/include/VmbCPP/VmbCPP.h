#pragma once

// The parts of the Vimba X C++ API (VmbCPP) that this program uses.

#include "VmbC/VmbCommonTypes.h"
#include "VmbCPP/Camera.h"
#include "VmbCPP/Feature.h"
#include "VmbCPP/FeatureContainer.h"
#include "VmbCPP/Frame.h"
#include "VmbCPP/IFrameObserver.h"
#include "VmbCPP/Interface.h"
#include "VmbCPP/NamedModule.h"
#include "VmbCPP/SharedPointer.h"
#include "VmbCPP/TransportLayer.h"
#include "VmbCPP/VmbSystem.h"

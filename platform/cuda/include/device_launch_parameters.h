// Host platform: the built-in indices are declared with the rest of the device code.
#pragma once
#include "host_platform/Device.h"

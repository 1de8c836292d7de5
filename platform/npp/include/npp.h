// Host platform: NPP's umbrella header.
#pragma once
#include "nppcore.h"
#include "nppdefs.h"
#include "nppi.h"

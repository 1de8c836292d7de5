#pragma once
#include "nppi.h"

// Host platform: the make_ functions live beside the vector types.
#pragma once
#include "vector_types.h"

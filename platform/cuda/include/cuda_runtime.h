// Host platform: the CUDA runtime header as kernels and host code include it.
#pragma once

#include <cmath>
#include <cstdio>

#include "cuda_runtime_api.h"
#include "driver_types.h"
#include "host_platform/Device.h"
#include "host_platform/KernelLaunch.h"
#include "vector_functions.h"
#include "vector_types.h"

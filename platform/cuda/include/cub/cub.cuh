// Host platform: the CUB block primitives kernels use.
#pragma once
#include "block/block_reduce.cuh"
#include "block/block_scan.cuh"

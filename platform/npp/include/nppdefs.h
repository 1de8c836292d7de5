// Host platform: NPP's basic types and enumerations (the subset this program uses), with
// the values of NPP's public documentation.
#pragma once

#include "cuda_runtime_api.h"

typedef unsigned char Npp8u;
// Spelt out as signed because plain char is unsigned on some platforms.
typedef signed char Npp8s;
typedef unsigned short Npp16u;
typedef short Npp16s;
typedef unsigned int Npp32u;
typedef int Npp32s;
// Uses long long because long has only 32 bits on some platforms.
typedef unsigned long long Npp64u;
typedef long long Npp64s;
typedef float Npp32f;
typedef double Npp64f;

// Errors are negative and warnings positive, so a failure test should be status < 0; comparing
// with NPP_SUCCESS would also catch warnings.
typedef enum {
  NPP_NOT_SUPPORTED_MODE_ERROR = -9999,
  NPP_INVALID_HOST_POINTER_ERROR = -1032,
  NPP_INVALID_DEVICE_POINTER_ERROR = -1031,
  NPP_CUDA_KERNEL_EXECUTION_ERROR = -1000,
  NPP_WRONG_INTERSECTION_ROI_ERROR = -1020,
  NPP_RECTANGLE_ERROR = -57,
  NPP_COEFFICIENT_ERROR = -56,
  NPP_STEP_ERROR = -14,
  NPP_SCALE_RANGE_ERROR = -13,
  NPP_INTERPOLATION_ERROR = -22,
  NPP_MASK_SIZE_ERROR = -33,
  NPP_NULL_POINTER_ERROR = -8,
  NPP_SIZE_ERROR = -6,
  NPP_BAD_ARGUMENT_ERROR = -5,
  NPP_NO_MEMORY_ERROR = -4,
  NPP_NOT_IMPLEMENTED_ERROR = -3,
  NPP_ERROR = -2,
  // Both names have the value 0, so a switch cannot have a case for each.
  NPP_NO_ERROR = 0,
  NPP_SUCCESS = 0,
  NPP_NO_OPERATION_WARNING = 1,
  NPP_WRONG_INTERSECTION_ROI_WARNING = 29,
} NppStatus;

typedef struct {
  int width;
  int height;
} NppiSize;

typedef struct {
  int x;
  int y;
} NppiPoint;

// The far edges are exclusive: x = 10 with width = 4 covers columns 10 to 13.
typedef struct {
  int x;
  int y;
  int width;
  int height;
} NppiRect;

// Entries without a number continue from the one above, so 1_X_5 is 1, 5_X_1 is 101 and 5_X_5 is
// 201; inserting an entry between them would shift these values.
typedef enum {
  NPP_MASK_SIZE_1_X_3 = 0,
  NPP_MASK_SIZE_1_X_5,
  NPP_MASK_SIZE_3_X_1 = 100,
  NPP_MASK_SIZE_5_X_1,
  NPP_MASK_SIZE_3_X_3 = 200,
  NPP_MASK_SIZE_5_X_5,
  NPP_MASK_SIZE_7_X_7 = 400,
  NPP_MASK_SIZE_9_X_9 = 500,
  NPP_MASK_SIZE_11_X_11 = 600,
  NPP_MASK_SIZE_13_X_13 = 700,
  NPP_MASK_SIZE_15_X_15 = 800,
} NppiMaskSize;

typedef enum {
  NPP_BORDER_UNDEFINED = 0,
  // Shares the value 0 with UNDEFINED, so the two cannot be told apart.
  NPP_BORDER_NONE = NPP_BORDER_UNDEFINED,
  NPP_BORDER_CONSTANT = 1,
  NPP_BORDER_REPLICATE = 2,
  NPP_BORDER_WRAP = 3,
  NPP_BORDER_MIRROR = 4,
} NppiBorderType;

// The modes after the first two double each time, so the values have gaps and cannot serve as a
// dense table index.
typedef enum {
  NPPI_INTER_UNDEFINED = 0,
  NPPI_INTER_NN = 1,
  NPPI_INTER_LINEAR = 2,
  NPPI_INTER_CUBIC = 4,
  NPPI_INTER_SUPER = 8,
  NPPI_INTER_LANCZOS = 16,
} NppiInterpolationMode;

// The _Ctx functions take this by value, so changing a context affects later calls only.
typedef struct {
  cudaStream_t hStream;
  int nCudaDeviceId;
  int nMultiProcessorCount;
  int nMaxThreadsPerMultiProcessor;
  int nMaxThreadsPerBlock;
  size_t nSharedMemPerBlock;
  int nCudaDevAttrComputeCapabilityMajor;
  int nCudaDevAttrComputeCapabilityMinor;
  unsigned int nStreamFlags;
  int nReserved0;
} NppStreamContext;

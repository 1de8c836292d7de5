/*
 * Declares the plain C data that passes between callers and the optical-flow library; there is no
 * executable code. An instance is described by the init block, buffers by a descriptor, and each
 * run by an input and an output block that refer to buffers through opaque handles. Calls report
 * their outcome as a status, where zero means success. The enum values, field order and field
 * widths form the binary interface, so both sides must be built with the same definitions.
 */
#pragma once

// Types shared by every flavour of the optical-flow library interface: status codes, enums,
// and the parameter blocks of the C entry points.

#include <stdint.h>

#define NVOFAPI

#define NV_OF_API_MAJOR_VERSION 5
#define NV_OF_API_MINOR_VERSION 0
// The minor number takes the low four bits and so must stay below 16; 5.0 gives 5 << 4 | 0 = 80.
#define NV_OF_API_VERSION (uint16_t)((NV_OF_API_MAJOR_VERSION << 4) | NV_OF_API_MINOR_VERSION)

// Pointers to distinct incomplete structs, so the compiler rejects an instance handle where a
// buffer handle is expected. The private-data handle is a void pointer and has no such protection.
typedef struct NvOFHandle_st* NvOFHandle;
typedef struct NvOFGPUBufferHandle_st* NvOFGPUBufferHandle;
typedef void* NvOFPrivDataHandle;

// Values after the first are implicit and run up to 11, so inserting a status in the middle would
// renumber those after it.
typedef enum _NV_OF_STATUS {
  NV_OF_SUCCESS = 0,
  NV_OF_ERR_OF_NOT_AVAILABLE,
  NV_OF_ERR_UNSUPPORTED_DEVICE,
  NV_OF_ERR_DEVICE_DOES_NOT_EXIST,
  NV_OF_ERR_INVALID_PTR,
  NV_OF_ERR_INVALID_PARAM,
  NV_OF_ERR_INVALID_CALL,
  NV_OF_ERR_INVALID_VERSION,
  NV_OF_ERR_OUT_OF_MEMORY,
  NV_OF_ERR_NOT_INITIALIZED,
  NV_OF_ERR_UNSUPPORTED_FEATURE,
  NV_OF_ERR_GENERIC,
} NV_OF_STATUS;

typedef enum _NV_OF_BOOL { NV_OF_FALSE = 0, NV_OF_TRUE = 1 } NV_OF_BOOL;

typedef enum _NV_OF_MODE {
  NV_OF_MODE_UNDEFINED = 0,
  NV_OF_MODE_OPTICALFLOW = 1,
  NV_OF_MODE_STEREODISPARITY = 2,
  NV_OF_MODE_MAX,
} NV_OF_MODE;

typedef enum _NV_OF_PERF_LEVEL {
  NV_OF_PERF_LEVEL_UNDEFINED = 0,
  NV_OF_PERF_LEVEL_SLOW = 5,
  NV_OF_PERF_LEVEL_MEDIUM = 10,
  NV_OF_PERF_LEVEL_FAST = 20,
  NV_OF_PERF_LEVEL_MAX,
} NV_OF_PERF_LEVEL;

// Each defined size equals its number of pixels per vector along one axis. MAX follows as 5, so
// being below MAX does not prove a value valid: 3 passes that test but is not a grid size.
typedef enum _NV_OF_OUTPUT_VECTOR_GRID_SIZE {
  NV_OF_OUTPUT_VECTOR_GRID_SIZE_UNDEFINED = 0,
  NV_OF_OUTPUT_VECTOR_GRID_SIZE_1 = 1,
  NV_OF_OUTPUT_VECTOR_GRID_SIZE_2 = 2,
  NV_OF_OUTPUT_VECTOR_GRID_SIZE_4 = 4,
  NV_OF_OUTPUT_VECTOR_GRID_SIZE_MAX,
} NV_OF_OUTPUT_VECTOR_GRID_SIZE;

typedef enum _NV_OF_HINT_VECTOR_GRID_SIZE {
  NV_OF_HINT_VECTOR_GRID_SIZE_UNDEFINED = 0,
  NV_OF_HINT_VECTOR_GRID_SIZE_1 = 1,
  NV_OF_HINT_VECTOR_GRID_SIZE_2 = 2,
  NV_OF_HINT_VECTOR_GRID_SIZE_4 = 4,
  NV_OF_HINT_VECTOR_GRID_SIZE_8 = 8,
  NV_OF_HINT_VECTOR_GRID_SIZE_MAX,
} NV_OF_HINT_VECTOR_GRID_SIZE;

typedef enum _NV_OF_BUFFER_USAGE {
  NV_OF_BUFFER_USAGE_UNDEFINED = 0,
  NV_OF_BUFFER_USAGE_INPUT = 1,
  NV_OF_BUFFER_USAGE_OUTPUT = 2,
  NV_OF_BUFFER_USAGE_HINT = 3,
  NV_OF_BUFFER_USAGE_COST = 4,
  NV_OF_BUFFER_USAGE_GLOBAL_FLOW = 5,
  NV_OF_BUFFER_USAGE_MAX,
} NV_OF_BUFFER_USAGE;

typedef enum _NV_OF_BUFFER_FORMAT {
  NV_OF_BUFFER_FORMAT_UNDEFINED = 0,
  NV_OF_BUFFER_FORMAT_GRAYSCALE8 = 1,  // one 8-bit grey sample
  NV_OF_BUFFER_FORMAT_NV12 = 2,
  NV_OF_BUFFER_FORMAT_ABGR8 = 3,
  NV_OF_BUFFER_FORMAT_SHORT = 4,   // one 16-bit value (disparity)
  NV_OF_BUFFER_FORMAT_SHORT2 = 5,  // two signed 16-bit values (flow vectors)
  NV_OF_BUFFER_FORMAT_UINT = 6,
  NV_OF_BUFFER_FORMAT_UINT8 = 7,  // one unsigned 8-bit value (cost)
  NV_OF_BUFFER_FORMAT_MAX,
} NV_OF_BUFFER_FORMAT;

// Numbered by position from 0; new entries belong directly before the final one to keep the
// existing numbers.
typedef enum _NV_OF_CAPS {
  NV_OF_CAPS_SUPPORTED_OUTPUT_GRID_SIZES = 0,
  NV_OF_CAPS_SUPPORTED_HINT_GRID_SIZES,
  NV_OF_CAPS_SUPPORT_HINT_WITH_OF_MODE,
  NV_OF_CAPS_SUPPORT_HINT_WITH_ST_MODE,
  NV_OF_CAPS_WIDTH_MIN,
  NV_OF_CAPS_WIDTH_MAX,
  NV_OF_CAPS_HEIGHT_MIN,
  NV_OF_CAPS_HEIGHT_MAX,
  NV_OF_CAPS_SUPPORT_ROI,
  NV_OF_CAPS_SUPPORT_ROI_MAX_NUM,
  NV_OF_CAPS_SUPPORT_MAX,
} NV_OF_CAPS;

typedef enum _NV_OF_PRED_DIRECTION {
  NV_OF_PRED_DIRECTION_FORWARD = 0,
  NV_OF_PRED_DIRECTION_BOTH = 1,
  NV_OF_PRED_DIRECTION_MAX,
} NV_OF_PRED_DIRECTION;

// One flow vector in the library's fixed point: 1/32 pixel per unit, x right, y down.
typedef struct _NV_OF_FLOW_VECTOR {
  // Divide by 32 for pixels: 48 is 1.5 pixels right and -16 is half a pixel left. The 16-bit range
  // limits a component to -1024 up to just under 1024 pixels.
  int16_t flowx;
  int16_t flowy;
} NV_OF_FLOW_VECTOR;

typedef struct _NV_OF_ROI_RECT {
  uint32_t start_x;
  uint32_t start_y;
  uint32_t width;
  uint32_t height;
} NV_OF_ROI_RECT;

typedef struct _NV_OF_INIT_PARAMS {
  uint32_t width;
  uint32_t height;
  NV_OF_OUTPUT_VECTOR_GRID_SIZE outGridSize;
  NV_OF_HINT_VECTOR_GRID_SIZE hintGridSize;
  NV_OF_MODE mode;
  NV_OF_PERF_LEVEL perfLevel;
  NV_OF_BOOL enableExternalHints;
  NV_OF_BOOL enableOutputCost;
  NvOFPrivDataHandle hPrivData;
  uint32_t disparityRange;
  NV_OF_BOOL enableRoi;
  NV_OF_PRED_DIRECTION predDirection;
  NV_OF_BOOL enableGlobalFlow;
  NV_OF_BUFFER_FORMAT inputBufferFormat;
} NV_OF_INIT_PARAMS;

// Sizes count elements, not bytes. For a 1920 x 1080 frame with a grid of 4, an output field of
// one vector per cell is 480 x 270.
typedef struct _NV_OF_BUFFER_DESCRIPTOR {
  uint32_t width;
  uint32_t height;
  NV_OF_BUFFER_USAGE bufferUsage;
  NV_OF_BUFFER_FORMAT bufferFormat;
} NV_OF_BUFFER_DESCRIPTOR;

typedef struct _NV_OF_EXECUTE_INPUT_PARAMS {
  NvOFGPUBufferHandle inputFrame;
  NvOFGPUBufferHandle referenceFrame;
  NvOFGPUBufferHandle externalHints;
  NV_OF_BOOL disableTemporalHints;
  // Together with the four-byte field before it this fills eight bytes, so on a 64-bit target the
  // pointer that follows is aligned without an implicit gap; padding2 and numRois do the same for
  // roiData.
  uint32_t padding;
  NvOFPrivDataHandle hPrivData;
  uint32_t padding2;
  // Number of rectangles in the array roiData points to; the two have to be set together.
  uint32_t numRois;
  NV_OF_ROI_RECT* roiData;
} NV_OF_EXECUTE_INPUT_PARAMS;

typedef struct _NV_OF_EXECUTE_OUTPUT_PARAMS {
  NvOFGPUBufferHandle outputBuffer;
  NvOFGPUBufferHandle outputCostBuffer;
  NvOFPrivDataHandle hPrivData;
  NvOFGPUBufferHandle bwdOutputBuffer;
  NvOFGPUBufferHandle bwdOutputCostBuffer;
  NvOFGPUBufferHandle globalFlowBuffer;
} NV_OF_EXECUTE_OUTPUT_PARAMS;

#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

#include "NvOFBuffer.h"
#include "NvOFException.h"
#include "nvOpticalFlowCommon.h"

class NvOF;
using NvOFObj = std::unique_ptr<NvOF>;
using NvOFBufferObj = std::unique_ptr<NvOFBuffer>;

// Checks the status of a library call; on failure throws NvOFException with the call's text.
#define NVOF_API_CALL(nvOFAPI)                                                                       \
  do {                                                                                               \
    NV_OF_STATUS errorCode = nvOFAPI;                                                                \
    if (errorCode != NV_OF_SUCCESS) {                                                                \
      throw NvOFException::makeNvOFException(#nvOFAPI, errorCode, __FUNCTION__, __FILE__, __LINE__); \
    }                                                                                                \
  } while (0)

// One optical-flow instance of a fixed frame size, independent of the device API beneath.
// Create it through a device flavour (NvOFCuda::Create), then Init once, create buffers and
// Execute pairs. Every failure raises NvOFException.
class NvOF {
 public:
  virtual ~NvOF() = default;
  NvOF(const NvOF&) = delete;
  NvOF& operator=(const NvOF&) = delete;

  // Sets up the instance for the output grid (1, 2 or 4 pixels per vector). Hints and regions
  // of interest are refused.
  void Init(uint32_t nOutGridSize, uint32_t nHintGridSize = NV_OF_HINT_VECTOR_GRID_SIZE_UNDEFINED,
            bool bEnableHints = false, bool bEnableRoi = false);

  // numBuffers buffers for the given use at the instance's sizes: input buffers are the frame
  // size in the input format, output buffers one vector per grid cell. Only after Init.
  std::vector<NvOFBufferObj> CreateBuffers(NV_OF_BUFFER_USAGE usage, uint32_t numBuffers);
  // The same with explicit element counts.
  std::vector<NvOFBufferObj> CreateBuffers(uint32_t nWidth, uint32_t nHeight, NV_OF_BUFFER_USAGE usage,
                                           uint32_t numBuffers);

  // Queues the flow from image1 (input frame) towards image2 (reference frame) into
  // outputBuffer: for every grid cell the displacement d with image1(p) ~ image2(p + d).
  void Execute(NvOFBuffer* image1, NvOFBuffer* image2, NvOFBuffer* outputBuffer,
               NvOFBuffer* hintBuffer = nullptr, NvOFBuffer* costBuffer = nullptr, uint32_t numROIs = 0,
               NV_OF_ROI_RECT* ROIData = nullptr);

  // Whether the device supports this output grid size.
  bool CheckGridSize(uint32_t nOutGridSize);
  // The smallest supported grid size not below nOutGridSize; false when there is none.
  bool GetNextMinGridSize(uint32_t nOutGridSize, uint32_t& nextMinOutGridSize);

  uint32_t GetWidth() const { return m_nWidth; }
  uint32_t GetHeight() const { return m_nHeight; }
  uint32_t GetOutGridSize() const { return m_nOutGridSize; }

 protected:
  NvOF(uint32_t nWidth, uint32_t nHeight, NV_OF_BUFFER_FORMAT eInBufFmt, NV_OF_MODE eMode,
       NV_OF_PERF_LEVEL preset);

  virtual void DoGetOutputGridSizes(uint32_t* vals, uint32_t* size) = 0;
  virtual void DoInit(const NV_OF_INIT_PARAMS& initParams) = 0;
  virtual void DoExecute(const NV_OF_EXECUTE_INPUT_PARAMS& executeInParams,
                         NV_OF_EXECUTE_OUTPUT_PARAMS& executeOutParams) = 0;
  virtual std::vector<NvOFBufferObj> DoAllocBuffers(NV_OF_BUFFER_DESCRIPTOR ofBufferDesc,
                                                    uint32_t elementSize, uint32_t numBuffers) = 0;

  uint32_t m_nWidth;
  uint32_t m_nHeight;
  uint32_t m_nOutGridSize = NV_OF_OUTPUT_VECTOR_GRID_SIZE_UNDEFINED;
  NV_OF_BUFFER_FORMAT m_eInBufFmt;
  NV_OF_MODE m_ofMode;
  NV_OF_PERF_LEVEL m_preset;
  bool m_initialised = false;
};

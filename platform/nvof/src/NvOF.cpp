/*
 * Turns a frame size, format and mode into the parameter structs of the optical-flow API and
 * leaves the calls themselves to the Do methods of a derived class. Init comes first: both
 * CreateBuffers overloads refuse to run before it, and the grid size it stores decides how large
 * output buffers are. Execute then takes such buffers as plain pointers and forwards their
 * handles. Failures are raised through NVOF_THROW_ERROR.
 */
#include "NvOF.h"

#include <algorithm>

NvOF::NvOF(uint32_t nWidth, uint32_t nHeight, NV_OF_BUFFER_FORMAT eInBufFmt, NV_OF_MODE eMode,
           NV_OF_PERF_LEVEL preset)
    : m_nWidth(nWidth), m_nHeight(nHeight), m_eInBufFmt(eInBufFmt), m_ofMode(eMode), m_preset(preset) {}

void NvOF::Init(uint32_t nOutGridSize, uint32_t nHintGridSize, bool bEnableHints, bool bEnableRoi) {
  if (m_initialised) NVOF_THROW_ERROR("the instance is already initialised", NV_OF_ERR_INVALID_CALL);
  // Checked before anything is sent, so a rejected size leaves the instance uninitialised and Init
  // can be called again with another one.
  if (!CheckGridSize(nOutGridSize))
    NVOF_THROW_ERROR("unsupported output grid size " + std::to_string(nOutGridSize),
                     NV_OF_ERR_UNSUPPORTED_FEATURE);

  NV_OF_INIT_PARAMS params{};
  params.width = m_nWidth;
  params.height = m_nHeight;
  params.outGridSize = static_cast<NV_OF_OUTPUT_VECTOR_GRID_SIZE>(nOutGridSize);
  params.hintGridSize = static_cast<NV_OF_HINT_VECTOR_GRID_SIZE>(nHintGridSize);
  params.mode = m_ofMode;
  params.perfLevel = m_preset;
  params.enableExternalHints = bEnableHints ? NV_OF_TRUE : NV_OF_FALSE;
  params.enableOutputCost = NV_OF_FALSE;
  params.hPrivData = nullptr;
  params.enableRoi = bEnableRoi ? NV_OF_TRUE : NV_OF_FALSE;
  params.predDirection = NV_OF_PRED_DIRECTION_FORWARD;
  params.enableGlobalFlow = NV_OF_FALSE;
  params.inputBufferFormat = m_eInBufFmt;
  DoInit(params);
  // Reached only when DoInit has not thrown, so a failed attempt does not trip the guard at the
  // top of the next one.
  m_nOutGridSize = nOutGridSize;
  m_initialised = true;
}

std::vector<NvOFBufferObj> NvOF::CreateBuffers(NV_OF_BUFFER_USAGE usage, uint32_t numBuffers) {
  if (!m_initialised) NVOF_THROW_ERROR("buffers need an initialised instance", NV_OF_ERR_NOT_INITIALIZED);
  uint32_t width = m_nWidth;
  uint32_t height = m_nHeight;
  if (usage == NV_OF_BUFFER_USAGE_OUTPUT || usage == NV_OF_BUFFER_USAGE_COST) {
    // Rounds up so that a partial cell at the edge still gets a vector: 1921 pixels at grid 4 give
    // (1921 + 3) / 4 = 481 columns.
    width = (m_nWidth + m_nOutGridSize - 1) / m_nOutGridSize;
    height = (m_nHeight + m_nOutGridSize - 1) / m_nOutGridSize;
  }
  return CreateBuffers(width, height, usage, numBuffers);
}

// Takes the size in elements as it stands, so for output buffers the caller passes grid cells, not
// pixels.
std::vector<NvOFBufferObj> NvOF::CreateBuffers(uint32_t nWidth, uint32_t nHeight, NV_OF_BUFFER_USAGE usage,
                                               uint32_t numBuffers) {
  if (!m_initialised) NVOF_THROW_ERROR("buffers need an initialised instance", NV_OF_ERR_NOT_INITIALIZED);
  NV_OF_BUFFER_DESCRIPTOR desc{};
  desc.width = nWidth;
  desc.height = nHeight;
  desc.bufferUsage = usage;
  uint32_t elementSize = 0;
  switch (usage) {
    case NV_OF_BUFFER_USAGE_INPUT:
      desc.bufferFormat = m_eInBufFmt;
      elementSize = 1;
      break;
    case NV_OF_BUFFER_USAGE_OUTPUT:
    case NV_OF_BUFFER_USAGE_HINT:
      desc.bufferFormat = NV_OF_BUFFER_FORMAT_SHORT2;
      elementSize = sizeof(NV_OF_FLOW_VECTOR);
      break;
    case NV_OF_BUFFER_USAGE_COST:
      desc.bufferFormat = NV_OF_BUFFER_FORMAT_UINT8;
      elementSize = 1;
      break;
    default:
      NVOF_THROW_ERROR("unsupported buffer usage " + std::to_string(static_cast<int>(usage)),
                       NV_OF_ERR_INVALID_PARAM);
  }
  return DoAllocBuffers(desc, elementSize, numBuffers);
}

void NvOF::Execute(NvOFBuffer* image1, NvOFBuffer* image2, NvOFBuffer* outputBuffer, NvOFBuffer* hintBuffer,
                   NvOFBuffer* costBuffer, uint32_t numROIs, NV_OF_ROI_RECT* ROIData) {
  if (!image1 || !image2 || !outputBuffer)
    NVOF_THROW_ERROR("input, reference and output buffers are required", NV_OF_ERR_INVALID_PTR);
  NV_OF_EXECUTE_INPUT_PARAMS in{};
  in.inputFrame = image1->getOFBufferHandle();
  in.referenceFrame = image2->getOFBufferHandle();
  // Hint and cost buffers are optional; a null handle says that there is none.
  in.externalHints = hintBuffer ? hintBuffer->getOFBufferHandle() : nullptr;
  in.disableTemporalHints = NV_OF_FALSE;
  in.numRois = numROIs;
  in.roiData = ROIData;
  NV_OF_EXECUTE_OUTPUT_PARAMS out{};
  out.outputBuffer = outputBuffer->getOFBufferHandle();
  out.outputCostBuffer = costBuffer ? costBuffer->getOFBufferHandle() : nullptr;
  DoExecute(in, out);
}

bool NvOF::CheckGridSize(uint32_t nOutGridSize) {
  uint32_t size = 0;
  // The first call, without an array, only fetches the count; the second fills the array and takes
  // size as its capacity.
  DoGetOutputGridSizes(nullptr, &size);
  std::vector<uint32_t> vals(size);
  DoGetOutputGridSizes(vals.data(), &size);
  return std::find(vals.begin(), vals.begin() + size, nOutGridSize) != vals.begin() + size;
}

bool NvOF::GetNextMinGridSize(uint32_t nOutGridSize, uint32_t& nextMinOutGridSize) {
  uint32_t size = 0;
  DoGetOutputGridSizes(nullptr, &size);
  std::vector<uint32_t> vals(size);
  DoGetOutputGridSizes(vals.data(), &size);
  // Sorting makes the first match the smallest one: with sizes 1, 2 and 4, a request for 3 yields
  // 4, while 5 returns false and leaves nextMinOutGridSize untouched.
  std::sort(vals.begin(), vals.begin() + size);
  for (uint32_t i = 0; i < size; ++i) {
    if (vals[i] >= nOutGridSize) {
      nextMinOutGridSize = vals[i];
      return true;
    }
  }
  return false;
}

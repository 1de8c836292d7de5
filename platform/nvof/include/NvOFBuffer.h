#pragma once

#include <stdint.h>

#include "nvOpticalFlowCommon.h"

// A buffer of the optical-flow library: an input image, an output vector field, a hint or a
// cost field. Its rows lie at the stride the library chose, which is usually larger than a
// row of elements.
class NvOFBuffer {
 public:
  virtual ~NvOFBuffer() = default;
  NvOFBuffer(const NvOFBuffer&) = delete;
  NvOFBuffer& operator=(const NvOFBuffer&) = delete;

  uint32_t getWidth() const { return m_width; }
  uint32_t getHeight() const { return m_height; }
  uint32_t getElementSize() const { return m_elementSize; }
  NV_OF_BUFFER_FORMAT getBufferFormat() const { return m_bufferFormat; }
  NV_OF_BUFFER_USAGE getBufferUsage() const { return m_bufferUsage; }
  NvOFGPUBufferHandle getOFBufferHandle() const { return m_hGPUBuffer; }

  // Copy width x height elements from or to dense host rows (width x element size bytes each).
  virtual void UploadData(const void* pData) = 0;
  virtual void DownloadData(void* pData) = 0;

 protected:
  NvOFBuffer(const NV_OF_BUFFER_DESCRIPTOR& desc, uint32_t elementSize)
      : m_width(desc.width),
        m_height(desc.height),
        m_elementSize(elementSize),
        m_bufferFormat(desc.bufferFormat),
        m_bufferUsage(desc.bufferUsage) {}

  NvOFGPUBufferHandle m_hGPUBuffer = nullptr;

 private:
  uint32_t m_width;
  uint32_t m_height;
  uint32_t m_elementSize;
  NV_OF_BUFFER_FORMAT m_bufferFormat;
  NV_OF_BUFFER_USAGE m_bufferUsage;
};

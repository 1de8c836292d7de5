#pragma once

#include <stdexcept>
#include <string>

#include "nvOpticalFlowCommon.h"

// Failure of an optical-flow library call, with the library's status and its text.
class NvOFException : public std::runtime_error {
 public:
  NvOFException(const std::string& errorStr, NV_OF_STATUS errorCode);

  NV_OF_STATUS getErrorCode() const { return m_errorCode; }
  const std::string& getErrorString() const { return m_errorString; }

  // The message names the failing call and where it was made: "<call> returned error <code>
  // at <file>:<line>: <text>".
  static NvOFException makeNvOFException(const std::string& errorStr, NV_OF_STATUS errorCode,
                                         const std::string& functionName, const std::string& fileName,
                                         int lineNo);

 private:
  std::string m_errorString;
  NV_OF_STATUS m_errorCode;
};

#define NVOF_THROW_ERROR(errorStr, errorCode) \
  throw NvOFException::makeNvOFException(errorStr, errorCode, __FUNCTION__, __FILE__, __LINE__)

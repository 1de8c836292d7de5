/*
 * Builds exceptions that carry the library status beside a readable message.
 */
#include "NvOFException.h"

NvOFException::NvOFException(const std::string& errorStr, NV_OF_STATUS errorCode)
    : std::runtime_error(errorStr), m_errorString(errorStr), m_errorCode(errorCode) {}

NvOFException NvOFException::makeNvOFException(const std::string& errorStr, NV_OF_STATUS errorCode,
                                               const std::string& functionName, const std::string& fileName,
                                               int lineNo) {
  std::string text = functionName + " returned error " + std::to_string(static_cast<int>(errorCode)) +
                     " at " + fileName + ":" + std::to_string(lineNo);
  if (!errorStr.empty()) text += ": " + errorStr;
  // The composed text becomes both what() and m_errorString, so call and location appear in
  // either; the library's own text is not kept separately.
  return NvOFException(text, errorCode);
}

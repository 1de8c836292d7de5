/*
 * Gives the fixed-width integer aliases, result codes, access modes and frame states that the C++
 * classes pass around. Each enum has a fixed 32-bit underlying type, so its size does not depend
 * on the compiler.
 */
#pragma once

// Basic types and result codes of the Vimba X C layer, as far as this program uses them.

#include <cstdint>

typedef std::int32_t VmbInt32_t;
typedef std::uint32_t VmbUint32_t;
typedef std::int64_t VmbInt64_t;
typedef std::uint64_t VmbUint64_t;
typedef unsigned char VmbUchar_t;
typedef char VmbFilePathChar_t;

// Zero is success and the named failures are negative, except VmbErrorCustom, which is positive.
// Test for failure with != VmbErrorSuccess, since < 0 would miss it. The numbering skips -38.
enum VmbErrorType : VmbInt32_t {
  VmbErrorSuccess = 0,
  VmbErrorInternalFault = -1,
  VmbErrorApiNotStarted = -2,
  VmbErrorNotFound = -3,
  VmbErrorBadHandle = -4,
  VmbErrorDeviceNotOpen = -5,
  VmbErrorInvalidAccess = -6,
  VmbErrorBadParameter = -7,
  VmbErrorStructSize = -8,
  VmbErrorMoreData = -9,
  VmbErrorWrongType = -10,
  VmbErrorInvalidValue = -11,
  VmbErrorTimeout = -12,
  VmbErrorOther = -13,
  VmbErrorResources = -14,
  VmbErrorInvalidCall = -15,
  VmbErrorNoTL = -16,
  VmbErrorNotImplemented = -17,
  VmbErrorNotSupported = -18,
  VmbErrorIncomplete = -19,
  VmbErrorIO = -20,
  VmbErrorValidValueSetNotPresent = -21,
  VmbErrorGenTLUnspecified = -22,
  VmbErrorUnspecified = -23,
  VmbErrorBusy = -24,
  VmbErrorNoData = -25,
  VmbErrorParsingChunkData = -26,
  VmbErrorInUse = -27,
  VmbErrorUnknown = -28,
  VmbErrorXml = -29,
  VmbErrorNotAvailable = -30,
  VmbErrorNotInitialized = -31,
  VmbErrorInvalidAddress = -32,
  VmbErrorAlready = -33,
  VmbErrorNoChunkData = -34,
  VmbErrorUserCallbackException = -35,
  VmbErrorFeaturesUnavailable = -36,
  VmbErrorTLNotFound = -37,
  VmbErrorAmbiguous = -39,
  VmbErrorRetriesExceeded = -40,
  VmbErrorInsufficientBufferCount = -41,
  VmbErrorCustom = 1,
};
// A plain integer, so it can also carry codes that have no enumerator.
typedef VmbInt32_t VmbError_t;

// The nonzero modes are separate bits, so a set of modes fits in one value: full and read together
// make 3.
enum VmbAccessModeType : VmbUint32_t {
  VmbAccessModeNone = 0,
  VmbAccessModeFull = 1,
  VmbAccessModeRead = 2,
  VmbAccessModeUnknown = 4,
  VmbAccessModeExclusive = 8,
};

// Only a complete frame is zero; the other states are negative.
enum VmbFrameStatusType : VmbInt32_t {
  VmbFrameStatusComplete = 0,
  VmbFrameStatusIncomplete = -1,
  VmbFrameStatusTooSmall = -2,
  VmbFrameStatusInvalid = -3,
};

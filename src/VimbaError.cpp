/*
 * Translates Vimba X result codes into text and exceptions, and reads SDK strings on top of that.
 * vmb_check() is the centre: it turns every code other than success into a std::runtime_error
 * whose message comes from vmb_error_text(). vmb_read_string() passes both of its SDK calls, and a
 * failed allocation, through the same check, so callers handle one kind of error.
 */
#include "VimbaError.h"

#include <new>
#include <stdexcept>

// Being const, the map has to be searched with find() or at(), as operator[] would not compile.
// Code in another file that runs during static initialisation must not rely on it, since it may
// not be filled yet.
const std::map<VmbInt32_t, std::string> vmb_error_texts = {
    {0, "VmbErrorSuccess - No error"},
    {-1, "VmbErrorInternalFault - Unexpected fault in VmbC or driver"},
    {-2, "VmbErrorApiNotStarted - ::VmbStartup() was not called before the current command"},
    {-3, "VmbErrorNotFound - The designated instance (camera, feature etc.) cannot be found"},
    {-4, "VmbErrorBadHandle - The given handle is not valid"},
    {-5, "VmbErrorDeviceNotOpen - Device was not opened for usage"},
    {-6, "VmbErrorInvalidAccess - Operation is invalid with the current access mode"},
    {-7, "VmbErrorBadParameter - One of the parameters is invalid (usually an illegal pointer)"},
    {-8, "VmbErrorStructSize - The given struct size is not valid for this version of the API"},
    {-9, "VmbErrorMoreData - More data available in a string/list than space is provided"},
    {-10, "VmbErrorWrongType - Wrong feature type for this access function"},
    {-11, "VmbErrorInvalidValue - The value is not valid; either out of bounds or not an increment of the minimum"},
    {-12, "VmbErrorTimeout - Timeout during wait"},
    {-13, "VmbErrorOther - Other error"},
    {-14, "VmbErrorResources - Resources not available (e.g. memory)"},
    {-15, "VmbErrorInvalidCall - Call is invalid in the current context (e.g. callback)"},
    {-16, "VmbErrorNoTL - No transport layers are found"},
    {-17, "VmbErrorNotImplemented - API feature is not implemented"},
    {-18, "VmbErrorNotSupported - API feature is not supported"},
    {-19, "VmbErrorIncomplete - The current operation was not completed (e.g. a multiple registers read or write)"},
    {-20, "VmbErrorIO - Low level IO error in transport layer"},
    {-21, "VmbErrorValidValueSetNotPresent - The valid value set could not be retrieved, since the feature does not "
          "provide this property"},
    {-22, "VmbErrorGenTLUnspecified - Unspecified GenTL runtime error"},
    {-23, "VmbErrorUnspecified - Unspecified runtime error"},
    {-24, "VmbErrorBusy - The responsible module/entity is busy executing actions"},
    {-25, "VmbErrorNoData - The function has no data to work on"},
    {-26, "VmbErrorParsingChunkData - An error occurred parsing a buffer containing chunk data"},
    {-27, "VmbErrorInUse - Something is already in use"},
    {-28, "VmbErrorUnknown - Error condition unknown"},
    {-29, "VmbErrorXml - Error parsing XML"},
    {-30, "VmbErrorNotAvailable - Something is not available"},
    {-31, "VmbErrorNotInitialized - Something is not initialized"},
    {-32, "VmbErrorInvalidAddress - The given address is out of range or invalid for internal reasons"},
    {-33, "VmbErrorAlready - Something has already been done"},
    {-34, "VmbErrorNoChunkData - A frame expected to contain chunk data does not contain chunk data"},
    {-35, "VmbErrorUserCallbackException - A callback provided by the user threw an exception"},
    {-36, "VmbErrorFeaturesUnavailable - The XML for the module is currently not loaded; the module could be in the "
          "wrong state or the XML could not be retrieved or could not be parsed properly"},
    {-37, "VmbErrorTLNotFound - A required transport layer could not be found or loaded"},
    {-39, "VmbErrorAmbiguous - An entity cannot be uniquely identified based on the information provided"},
    {-40, "VmbErrorRetriesExceeded - Something could not be accomplished with a given number of retries"},
    {-41, "VmbErrorInsufficientBufferCount - The operation requires more buffers"},
    {1, "VmbErrorCustom - The minimum error code to use for user defined error codes to avoid conflict with existing "
        "error codes"},
};

// Works for any number and does not throw on an unknown one. -38 has no entry, for example, and
// gives "error -38", while -12 gives "VmbErrorTimeout - Timeout during wait".
std::string vmb_error_text(VmbInt32_t code) {
    auto it = vmb_error_texts.find(code);
    if (it != vmb_error_texts.end()) {
        return it->second;
    }
    return "error " + std::to_string(code);
}

// The location leads the message: code -4 at "a.cpp:10" throws "a.cpp:10: VmbErrorBadHandle - The
// given handle is not valid".
void vmb_check(VmbInt32_t code, const std::string& location) {
    if (code != VmbErrorSuccess) {
        throw std::runtime_error(location + ": " + vmb_error_text(code));
    }
}

// The reader is called up to twice with the same arguments apart from the buffer, so it should do
// nothing but forward to an SDK getter. The location is passed in so that an error names the
// caller's line, not one in this function.
std::string vmb_read_string(const std::function<VmbErrorType(char*, VmbUint32_t&)>& read,
                            const std::string& location) {
    VmbUint32_t length = 0;
    // With a null buffer the SDK only writes the needed size into length.
    vmb_check(read(nullptr, length), location);
    if (length == 0) {
        return std::string();
    }
    std::string text;
    try {
        text.assign(length, '\0');
    } catch (const std::bad_alloc&) {
        // Always throws, because the code is not success; the second read below is therefore never
        // reached with an unallocated buffer.
        vmb_check(VmbErrorResources, location);
    }
    // length goes in as the buffer's capacity and may come back changed.
    vmb_check(read(text.data(), length), location);
    // The SDK counts the terminator in the length.
    text.resize(text.find('\0') == std::string::npos ? std::min<size_t>(length, text.size()) : text.find('\0'));
    // By now the text ends before its first zero byte. The name "cam" is reported with length 4,
    // read into 4 characters, and cut to 3; without the cut, the stray zero would end up inside
    // log lines and comparisons.
    return text;
}

#include "Resources.h"

#include <FreeImage.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "Log.h"

namespace {

constexpr const char* display_name = "Morvalen";

// Shared by init_freeimage and load_window_icon (through init_freeimage).
std::once_flag freeimage_once;

// Where FreeImage decodes TIFF through the system's libtiff (as Debian builds it), libtiff's
// default handlers print dozens of "unknown tag" lines to the error stream for every file
// read or written. The failures that matter reach freeimage_error_handler through FreeImage
// itself, so libtiff's own output is switched off. The library is already loaded with
// FreeImage; where FreeImage carries its own copy these symbols are absent and nothing changes.
void silence_libtiff() {
    using Handler = void (*)(const char* module, const char* format, va_list arguments);
    using SetHandler = Handler (*)(Handler);
    for (const char* name : {"TIFFSetErrorHandler", "TIFFSetWarningHandler"}) {
        if (void* set = dlsym(RTLD_DEFAULT, name)) {
            reinterpret_cast<SetHandler>(set)(nullptr);
        }
    }
}

}  // namespace

std::filesystem::path executable_path() {
    char buffer[4096];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer));
    if (length < 0) {
        return {};
    }
    return std::filesystem::path(std::string(buffer, size_t(length)));
}

std::filesystem::path executable_directory() {
    return executable_path().parent_path();
}

std::filesystem::path config_directory() {
    const char* home = std::getenv("HOME");
    if (home == nullptr) {
        LogLine() << "failed to find config directory path";
        return {};
    }
    return std::filesystem::path(std::string(home) + "/." + display_name);
}

void ensure_config_directory() {
    try {
        std::filesystem::path path = config_directory();
        std::error_code error;
        bool created = std::filesystem::create_directory(path, error);
        // Streaming a path writes it quoted, with backslashes and quotes escaped.
        if (created) {
            LogLine() << "created config directory " << path;
        } else if (error.value() == 0 || error.value() == EEXIST) {
            LogLine() << "using existing config directory " << path;
        } else {
            LogLine() << "failed to create config directory " << path << ", error code " << error.value()
                      << ", message " << error.message();
        }
    } catch (const std::exception&) {
        // Only building the log text can throw (allocation); start-up goes on regardless.
    }
}

void FreeImageUnload::operator()(FIBITMAP* bitmap) const {
    FreeImage_Unload(bitmap);
}

void init_freeimage() {
    std::call_once(freeimage_once, init_freeimage_once);
}

void init_freeimage_once() {
    FreeImage_Initialise(FALSE);
    FreeImage_SetOutputMessage([](FREE_IMAGE_FORMAT format, const char* message) {
        freeimage_error_handler(int(format), message);
    });
    silence_libtiff();
}

void freeimage_error_handler(int format, const char* message) {
    // A format FreeImage has no plug-in for has no name either.
    const char* name = format == FIF_UNKNOWN ? nullptr : FreeImage_GetFormatFromFIF(FREE_IMAGE_FORMAT(format));
    throw std::invalid_argument(std::string("free image error with format ") + (name ? name : "unknown") + ": " +
                                (message ? message : ""));
}

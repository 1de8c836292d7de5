/*
 * Turns a failing status from the CUDA runtime, the CUDA driver, NPP or NVML into one log line and
 * a std::runtime_error. The exception text holds only the error's name or number, so the
 * expression and call site are found in the log alone. The four checks share no state.
 */
#include "CheckError.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "Log.h"

void check_cuda(cudaError_t status, const char* expression, const char* file, int line) {
    if (status == cudaSuccess) {
        return;
    }
    // The null test matters because building a std::string from a null pointer is undefined.
    const char* name = cudaGetErrorName(status);
    std::string text = name != nullptr ? name : "unknown CUDA error";
    LogLine() << "CUDA error at " << file << ":" << line << " code = " << static_cast<unsigned>(status) << "("
              << text << ") \"" << expression << "\"";
    throw std::runtime_error(text);
}

void check_cu(CUresult status, const char* expression, const char* file, int line) {
    if (status == CUDA_SUCCESS) {
        return;
    }
    const char* name = nullptr;
    // The driver has no name for unknown codes; report the number instead.
    if (cuGetErrorName(status, &name) != CUDA_SUCCESS || name == nullptr) {
        // Drops whatever a failed lookup may have written, so the line below chooses the numeric
        // text.
        name = nullptr;
    }
    std::string text = name != nullptr ? name : "unknown CUDA driver error " + std::to_string(static_cast<unsigned>(status));
    LogLine() << "CUDA error at " << file << ":" << line << " code = " << static_cast<unsigned>(status) << "("
              << text << ") \"" << expression << "\"";
    throw std::runtime_error(text);
}

void check_npp(int status, const char* expression, const char* file, int line) {
    // Warnings (positive codes) count as failures too.
    if (status == 0) {
        return;
    }
    LogLine() << "npp error at " << file << ":" << line << " code = " << status << " \"" << expression << "\"";
    throw std::runtime_error("npp error " + std::to_string(status));
}

// Reports the bare number, so this check calls nothing from NVML itself.
void check_nvml(int status, const char* expression, const char* file, int line) {
    if (status == 0) {
        return;
    }
    LogLine() << "nvml error at " << file << ":" << line << " code = " << status << " \"" << expression << "\"";
    throw std::runtime_error("nvml error " + std::to_string(status));
}

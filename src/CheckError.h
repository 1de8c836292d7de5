#pragma once

#include <cuda.h>
#include <cuda_runtime.h>

#include <type_traits>

// Each helper does nothing for a zero status. Otherwise it logs one line naming the code,
// the checked expression and the call site, then throws std::runtime_error
// (check_gl ends the process with exit status 1 instead).
void check_cuda(cudaError_t status, const char* expression, const char* file, int line);
void check_cu(CUresult status, const char* expression, const char* file, int line);
// NPP and NVML codes are taken as plain integers so this header needs neither library's
// headers; NppStatus and nvmlReturn_t convert implicitly.
void check_npp(int status, const char* expression, const char* file, int line);
void check_nvml(int status, const char* expression, const char* file, int line);
void check_gl(const char* file, int line);
// check_gl's loop over an error source (glGetError for check_gl): logs every pending code,
// then exits with status 1 if there was one.
void check_gl_errors(unsigned (*next_error)(), const char* file, int line);

#define CHECK_CUDA(expr) ::check_cuda((expr), #expr, __FILE__, __LINE__)
#define CHECK_CU(expr) ::check_cu((expr), #expr, __FILE__, __LINE__)
#define CHECK_NPP(expr) ::check_npp(static_cast<int>(expr), #expr, __FILE__, __LINE__)
#define CHECK_NVML(expr) ::check_nvml(static_cast<int>(expr), #expr, __FILE__, __LINE__)

// Runs a GL call and then drains OpenGL's error queue; yields the call's value, if any, so
// both `CHECK_GL(glBindTexture(...));` and `GLuint s = CHECK_GL(glCreateShader(...));` work.
template <typename Call>
decltype(auto) gl_checked_call(Call&& call, const char* file, int line) {
    if constexpr (std::is_void_v<decltype(call())>) {
        call();
        check_gl(file, line);
    } else {
        decltype(auto) result = call();
        check_gl(file, line);
        return result;
    }
}

#define CHECK_GL(expr) ::gl_checked_call([&]() -> decltype(auto) { return (expr); }, __FILE__, __LINE__)

/*
 * Feeds chosen status codes to the CUDA, driver, NPP, NVML and OpenGL checks and compares the
 * logged text and the exception text. failure_of runs a failing call and hands back both texts as
 * a pair. The table test calls the helpers directly with invented file names and positions, while
 * the macro tests let the macros supply the real ones. The OpenGL check takes the function that
 * reads errors as an argument, so small stubs can feed it codes without a graphics context.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "CaptureLog.h"
#include "CheckError.h"

namespace {

// Runs f, which must throw std::runtime_error; returns (logged text, exception text).
template <typename F>
std::pair<std::string, std::string> failure_of(F&& f) {
    // Capturing starts before f runs, and the text is read after the catch, so the pair holds what
    // was logged ahead of the throw. An exception of another type is not caught here and ends the
    // test as a failure.
    CaptureLog log;
    // The placeholder keeps "nothing was thrown" apart from an exception whose text is empty.
    std::string thrown = "<nothing thrown>";
    try {
        f();
    } catch (const std::runtime_error& e) {
        thrown = e.what();
    }
    return {log.text(), thrown};
}

// Gives CHECK_CUDA a call to wrap, so the quoted expression differs from the bare name of the
// error code.
cudaError_t returns(cudaError_t status) {
    return status;
}

}  // namespace

TEST(CheckError, SuccessDoesNothing) {
    CaptureLog log;
    EXPECT_NO_THROW(check_cuda(cudaSuccess, "x", "f.cpp", 1));
    EXPECT_NO_THROW(check_cu(CUDA_SUCCESS, "x", "f.cpp", 1));
    EXPECT_NO_THROW(check_npp(0, "x", "f.cpp", 1));
    EXPECT_NO_THROW(check_nvml(0, "x", "f.cpp", 1));
    EXPECT_EQ(log.text(), "");
}

TEST(CheckError, EachHelperLogsItsLineBeforeThrowing) {
    // The numbers are taken from the enums, so the expected lines follow the CUDA headers instead
    // of repeating their values.
    const std::string alloc_code = std::to_string(static_cast<unsigned>(cudaErrorMemoryAllocation));
    const std::string value_code = std::to_string(static_cast<unsigned>(CUDA_ERROR_INVALID_VALUE));
    struct Row {
        const char* what;
        std::function<void()> call;
        std::string line;
        std::string thrown;
    } rows[] = {
        {"runtime", [] { check_cuda(cudaErrorMemoryAllocation, "cudaMallocAsync(&p, n, s)", "src/A.cpp", 12); },
         "CUDA error at src/A.cpp:12 code = " + alloc_code + "(cudaErrorMemoryAllocation) \"cudaMallocAsync(&p, n, s)\"\n",
         "cudaErrorMemoryAllocation"},
        {"driver", [] { check_cu(CUDA_ERROR_INVALID_VALUE, "cuCtxCreate(&c, 0, d)", "src/Main.cpp", 7); },
         "CUDA error at src/Main.cpp:7 code = " + value_code + "(CUDA_ERROR_INVALID_VALUE) \"cuCtxCreate(&c, 0, d)\"\n",
         "CUDA_ERROR_INVALID_VALUE"},
        {"npp error", [] { check_npp(-4, "nppiSub_8u_C1RSfs_Ctx(...)", "src/B.cpp", 30); },
         "npp error at src/B.cpp:30 code = -4 \"nppiSub_8u_C1RSfs_Ctx(...)\"\n", "npp error -4"},
        {"npp warning counts", [] { check_npp(6, "nppiFilter(...)", "src/B.cpp", 31); },
         "npp error at src/B.cpp:31 code = 6 \"nppiFilter(...)\"\n", "npp error 6"},
        {"nvml", [] { check_nvml(13, "nvmlInit_v2()", "src/Main.cpp", 99); },
         "nvml error at src/Main.cpp:99 code = 13 \"nvmlInit_v2()\"\n", "nvml error 13"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto [logged, thrown] = failure_of(row.call);
        EXPECT_EQ(logged, row.line);
        EXPECT_EQ(thrown, row.thrown);
    }
}

TEST(CheckError, DriverCodeWithoutANameDoesNotCrash) {
    // No enumerator has the value 123456, so the text between the parentheses is left open: one
    // check pins the start of the line, the next its end.
    auto [logged, thrown] = failure_of([] { check_cu(static_cast<CUresult>(123456), "cuX()", "f.cpp", 3); });
    EXPECT_EQ(logged.rfind("CUDA error at f.cpp:3 code = 123456(", 0), 0u) << logged;
    EXPECT_NE(logged.find(") \"cuX()\"\n"), std::string::npos) << logged;
    EXPECT_FALSE(thrown.empty());
    EXPECT_NE(thrown, "<nothing thrown>");
}

TEST(CheckError, MacrosPassTheExpressionFileAndLine) {
    const std::string code = std::to_string(static_cast<unsigned>(cudaErrorInvalidValue));
    int line = 0;
    auto [logged, thrown] = failure_of([&] {
        // __LINE__ + 1 means the line directly below, so the macro must stay there. The variable
        // is captured by reference and set while failure_of runs, before the expected text is
        // built from it.
        line = __LINE__ + 1;
        CHECK_CUDA(returns(cudaErrorInvalidValue));
    });
    EXPECT_EQ(logged, "CUDA error at tests/core/test_check.cpp:" + std::to_string(line) + " code = " + code +
                          "(cudaErrorInvalidValue) \"returns(cudaErrorInvalidValue)\"\n");
    EXPECT_EQ(thrown, "cudaErrorInvalidValue");

    auto npp = failure_of([&] {
        line = __LINE__ + 1;
        // The log shows both the value, -8, and the expression as it was written, -8 + 0.
        CHECK_NPP(-8 + 0);
    });
    EXPECT_EQ(npp.first, "npp error at tests/core/test_check.cpp:" + std::to_string(line) + " code = -8 \"-8 + 0\"\n");
    auto nvml = failure_of([&] {
        line = __LINE__ + 1;
        CHECK_NVML(2);
    });
    EXPECT_EQ(nvml.first, "nvml error at tests/core/test_check.cpp:" + std::to_string(line) + " code = 2 \"2\"\n");
}

namespace {

// 0x0500 is logged as 1280 and 0x0502 as 1282. The closing 0 means no error is left; without it
// the reads would run past the array.
unsigned pending[] = {0x0500, 0x0502, 0};
int next_pending = 0;
unsigned two_errors() {
    return pending[next_pending++];
}
unsigned no_error() {
    return 0;
}

}  // namespace

TEST(CheckErrorDeathTest, OpenGLErrorsAreAllLoggedThenTheProcessExitsWithStatusOne) {
    // The statement runs in a child process, so next_pending advances there and stays 0 in the
    // test process. The text is a pattern searched for in the child's stderr, which requires both
    // lines next to each other and in this order.
    EXPECT_EXIT(check_gl_errors(two_errors, "src/GLRenderer.cpp", 42), testing::ExitedWithCode(1),
                "OpenGL error 1280 at src/GLRenderer.cpp:42\nOpenGL error 1282 at src/GLRenderer.cpp:42\n");
}

TEST(CheckError, NoPendingOpenGLErrorReturns) {
    CaptureLog log;
    check_gl_errors(no_error, "f.cpp", 1);
    EXPECT_EQ(log.text(), "");
}

TEST(CheckError, GLMacroWrapsCallsWithAndWithoutAValue) {
    // No context is current here, so OpenGL reports no error and the calls do nothing.
    CaptureLog log;
    CHECK_GL(glFlush());
    // The macro has to work as an expression that yields the call's result, and also, as above,
    // around a call that returns void.
    GLboolean blending = CHECK_GL(glIsEnabled(GL_BLEND));
    EXPECT_EQ(blending, GL_FALSE);
    EXPECT_EQ(log.text(), "");
}

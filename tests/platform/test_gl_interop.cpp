// CUDA-OpenGL interop on the host platform, against a real GL context (Mesa under Xvfb):
// what is copied into a mapped texture's array reaches the texture at unmap.

#include <glad/gl.h>
// glad first: it must see no other GL header.
#include <GLFW/glfw3.h>
#include <cuda_gl_interop.h>
#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <vector>

#include "DeviceBuffer.h"
#include "TestContext.h"

namespace {

// Gives each test a hidden window whose OpenGL context is current on the test thread, which both
// the GL calls and the registration of textures with CUDA depend on.
class GlInterop : public ::testing::Test {
protected:
    void SetUp() override {
        make_test_context_current();
        if (!glfwInit()) GTEST_SKIP() << "no display";
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        // Version 4.5 is needed for the calls that take a texture name without binding it, such as
        // glTextureStorage2D and glGetTextureImage.
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        window = glfwCreateWindow(32, 32, "interop", nullptr, nullptr);
        if (!window) GTEST_SKIP() << "no OpenGL 4.5 context";
        glfwMakeContextCurrent(window);
        // The loader looks up functions for the current context, so it must come after
        // glfwMakeContextCurrent.
        ASSERT_NE(gladLoadGL(glfwGetProcAddress), 0);
    }
    void TearDown() override {
        // TearDown also runs after a skip in SetUp, when window can still be null.
        if (window) glfwDestroyWindow(window);
        glfwTerminate();
    }

    GLuint texture(GLenum internal_format, int width, int height) {
        GLuint tex = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &tex);
        glTextureStorage2D(tex, 1, internal_format, width, height);
        return tex;
    }

    GLFWwindow* window = nullptr;
};

TEST_F(GlInterop, CopiedRowsReachTheTextureAtUnmap) {
    // The pitch is one byte larger than the row, so a copy that ignores it shifts the rows: x = 3,
    // y = 2 holds 23 and lies at 2 * 8 + 3 = 19, not at 2 * 7 + 3 = 17.
    const int w = 7, h = 5, pitch = 8;
    std::vector<unsigned char> image(size_t(pitch) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image[size_t(y) * pitch + x] = static_cast<unsigned char>(10 * y + x);
    DeviceBuffer<unsigned char> device(image);
    const GLuint tex = texture(GL_R8, w, h);

    cudaGraphicsResource_t resource = nullptr;
    ASSERT_EQ(cudaGraphicsGLRegisterImage(&resource, tex, GL_TEXTURE_2D, cudaGraphicsRegisterFlagsWriteDiscard),
              cudaSuccess);
    cudaArray_t array = nullptr;
    // The array can be had only while the resource is mapped, so asking before the map call must
    // fail.
    EXPECT_EQ(cudaGraphicsSubResourceGetMappedArray(&array, resource, 0, 0), cudaErrorNotMapped);
    ASSERT_EQ(cudaGraphicsMapResources(1, &resource, cudaStreamPerThread), cudaSuccess);
    EXPECT_EQ(cudaGraphicsMapResources(1, &resource, cudaStreamPerThread), cudaErrorAlreadyMapped);
    ASSERT_EQ(cudaGraphicsSubResourceGetMappedArray(&array, resource, 0, 0), cudaSuccess);
    // Eight bytes still fit the source pitch of 8, so the error can come only from the texture's
    // width of 7.
    EXPECT_EQ(cudaMemcpy2DToArrayAsync(array, 0, 0, device.get(), pitch, w + 1, h, cudaMemcpyDeviceToDevice,
                                       cudaStreamPerThread),
              cudaErrorInvalidValue)
        << "a row wider than the texture";
    ASSERT_EQ(cudaMemcpy2DToArrayAsync(array, 0, 0, device.get(), pitch, w, h, cudaMemcpyDeviceToDevice,
                                       cudaStreamPerThread),
              cudaSuccess);
    ASSERT_EQ(cudaGraphicsUnmapResources(1, &resource, cudaStreamPerThread), cudaSuccess);

    std::vector<unsigned char> back(size_t(w) * h, 0);
    // The default alignment of 4 would place the 7-byte rows 8 bytes apart, which does not fit the
    // 35 bytes of back.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(tex, 0, GL_RED, GL_UNSIGNED_BYTE, GLsizei(back.size()), back.data());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(back[size_t(y) * w + x], 10 * y + x) << x << "," << y;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    EXPECT_EQ(cudaGraphicsUnregisterResource(resource), cudaSuccess);
    EXPECT_EQ(cudaGraphicsUnregisterResource(resource), cudaErrorInvalidResourceHandle);
    glDeleteTextures(1, &tex);
    // Clears the error left by the calls that fail on purpose, so that it does not show up in a
    // later test.
    cudaGetLastError();
}

// Array copies take pitch and width in bytes: a pixel of four floats is 16 bytes, so a row of
// three pixels is 48.
TEST_F(GlInterop, FloatTexturesTakeWholePixels) {
    const int w = 3, h = 2;
    std::vector<float> rgba(size_t(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = float(i) * 0.25f;
    DeviceBuffer<float> device(rgba);
    const GLuint tex = texture(GL_RGBA32F, w, h);
    cudaGraphicsResource_t resource = nullptr;
    ASSERT_EQ(cudaGraphicsGLRegisterImage(&resource, tex, GL_TEXTURE_2D, cudaGraphicsRegisterFlagsWriteDiscard),
              cudaSuccess);
    ASSERT_EQ(cudaGraphicsMapResources(1, &resource, 0), cudaSuccess);
    cudaArray_t array = nullptr;
    ASSERT_EQ(cudaGraphicsSubResourceGetMappedArray(&array, resource, 0, 0), cudaSuccess);
    ASSERT_EQ(cudaMemcpy2DToArrayAsync(array, 0, 0, device.get(), w * 16, w * 16, h, cudaMemcpyDeviceToDevice, 0),
              cudaSuccess);
    ASSERT_EQ(cudaGraphicsUnmapResources(1, &resource, 0), cudaSuccess);
    // No source value is negative, so an element that the read-back leaves unwritten cannot pass
    // as correct.
    std::vector<float> back(rgba.size(), -1.0f);
    glGetTextureImage(tex, 0, GL_RGBA, GL_FLOAT, GLsizei(back.size() * sizeof(float)), back.data());
    EXPECT_EQ(back, rgba);
    cudaGraphicsUnregisterResource(resource);
    glDeleteTextures(1, &tex);
}

}  // namespace

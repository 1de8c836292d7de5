// The texture manager against Mesa: formats, re-creation, the host path, and the interop path
// of the host platform (which registers textures when told the driver is NVIDIA's).
#include <glad/gl.h>
// glad first.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CaptureLog.h"
#include "MallocImageOwned.h"
#include "RenderTestSupport.h"
#include "TextureManager.h"

namespace render_test {
namespace {

// The search restarts one character after each match, so overlapping matches count too: "aa"
// occurs twice in "aaa".
int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Byte i holds (seed + 7i) mod 256, padding included, so seed 200 gives 200, 207 and so on,
// wrapping to 0 at i = 8. Two seeds give different images, which lets a test tell from the texture
// which source was uploaded.
std::shared_ptr<MallocImageOwned> host_image(uint32_t width, uint32_t height, PixelFormat format, uint8_t seed) {
    auto image = std::make_shared<MallocImageOwned>(ImageFormat(width, height, format));
    for (uint64_t i = 0; i < image->format.total_size(); ++i) image->data[i] = uint8_t(seed + i * 7);
    return image;
}

// The size is in bytes and must cover the whole level in the given format and type. With the
// default pack alignment of 4, rows of 5 bytes would be spaced 8 apart: 3 rows would need 21
// bytes, and GL would refuse the read into a 15-byte buffer. The alignment stays at 1 in the
// context afterwards.
std::vector<uint8_t> texture_bytes(const TextureManager& manager, GLenum format, GLenum type, size_t size) {
    std::vector<uint8_t> bytes(size);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(manager.texture, 0, format, type, GLsizei(size), bytes.data());
    return bytes;
}

// Asks GL what it allocated for level 0, independently of the fields the manager keeps. A failed
// query leaves the 0 in place, which none of the expected values equals.
int level_parameter(const TextureManager& manager, GLenum name) {
    GLint value = 0;
    glGetTextureLevelParameteriv(manager.texture, 0, name, &value);
    return value;
}

// One window serves the whole suite, while the NVIDIA flag is static state of TextureManager. It
// is reset after each test, even one that a fatal assertion ended early; a manager local to the
// test body is destroyed before that, with the flag still as the test set it.
class TextureManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { window = std::make_unique<GLWindow>(16, 16); }
    static void TearDownTestSuite() { window.reset(); }
    void TearDown() override { TextureManager::set_driver_is_nvidia(false); }
    static inline std::unique_ptr<GLWindow> window;
};

TEST_F(TextureManagerTest, MesaIsNotNvidiaAndUploadsGoThroughHostMemory) {
    const std::string vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    ASSERT_EQ(vendor.find("NVIDIA"), std::string::npos) << "these tests expect Mesa: " << vendor;
    EXPECT_FALSE(TextureManager::driver_is_nvidia());
    TextureManager manager(GL_NEAREST);
    const auto image = host_image(5, 3, PixelFormat::U8, 1);
    const auto device = device_image(image->format, image->data);
    CaptureLog log;
    // From the device image (downloaded), then from the host copy.
    manager.upload(nullptr, CudaImageRef(device), true);
    EXPECT_EQ(texture_bytes(manager, GL_RED, GL_UNSIGNED_BYTE, 15), std::vector<uint8_t>(image->data, image->data + 15));
    // Another seed than the first image's, so bytes left over from the first upload cannot pass
    // for these.
    const auto other = host_image(5, 3, PixelFormat::U8, 100);
    // The device image is passed again, but with false as the last argument the host image must be
    // the one shown.
    manager.upload(other, CudaImageRef(device), false);
    EXPECT_EQ(texture_bytes(manager, GL_RED, GL_UNSIGNED_BYTE, 15), std::vector<uint8_t>(other->data, other->data + 15));
    const std::string text = log.text();
    EXPECT_EQ(manager.cuda_resource, nullptr);
    EXPECT_EQ(count(text, "register cuda resource"), 0) << text;
    // Two uploads but one creation: the second has the same size and format and reuses the
    // texture.
    EXPECT_EQ(count(text, "make texture width 5 height 3 internal format " + std::to_string(GL_R8)), 1) << text;
}

TEST_F(TextureManagerTest, TextureIsRemadeOnlyWhenSizeOrFormatChanges) {
    TextureManager manager(GL_NEAREST);
    CaptureLog log;
    struct Step {
        uint32_t width, height;
        PixelFormat format;
        int made_so_far;
    };
    // Each change alters one property alone, first height, then width, then format, and repeats in
    // between must not create anything. The last column is a running total.
    const Step steps[] = {
        {8, 4, PixelFormat::U8, 1},  {8, 4, PixelFormat::U8, 1},  {8, 5, PixelFormat::U8, 2},
        {9, 5, PixelFormat::U8, 3},  {9, 5, PixelFormat::U16, 4}, {9, 5, PixelFormat::U16, 4},
        {9, 5, PixelFormat::F16, 5}, {9, 5, PixelFormat::F16, 5},
    };
    std::string text;
    for (const Step& s : steps) {
        manager.upload(host_image(s.width, s.height, s.format, 3), CudaImageRef(), false);
    }
    text = log.text();
    // Eight uploads make five textures: 8x4 U8, 8x5 U8, 9x5 U8, 9x5 U16 and 9x5 F16.
    EXPECT_EQ(count(text, "make texture width "), steps[std::size(steps) - 1].made_so_far) << text;
    EXPECT_EQ(count(text, "make texture width 8 height 4 internal format "), 1) << text;
    EXPECT_EQ(count(text, "make texture width 9 height 5 internal format " + std::to_string(GL_R16F)), 1) << text;
    // After a release the next upload makes it again.
    manager.release();
    // A fresh capture, because the first one already holds three creations at 9 by 5. The upload
    // repeats the last size and format, so only the release can be the cause of a new texture.
    CaptureLog again;
    manager.upload(host_image(9, 5, PixelFormat::F16, 3), CudaImageRef(), false);
    EXPECT_EQ(count(again.text(), "make texture width 9 height 5"), 1);
    EXPECT_NE(manager.texture, 0u);
}

TEST_F(TextureManagerTest, EachPixelFormatGetsItsTexelFormat) {
    struct Case {
        PixelFormat format;
        GLenum internal_format;
    };
    const Case cases[] = {
        {PixelFormat::U8, GL_R8},     {PixelFormat::U16, GL_R16},     {PixelFormat::S16x2, GL_RG16_SNORM},
        {PixelFormat::F32, GL_R32F},  {PixelFormat::F32x2, GL_RG32F}, {PixelFormat::F16, GL_R16F},
        {PixelFormat::F16x2, GL_RG16F}, {PixelFormat::F16x3, GL_RGB16F},
    };
    // A single manager runs through all the formats at one size, so each upload has to notice the
    // format change by itself.
    TextureManager manager(GL_NEAREST);
    for (const Case& c : cases) {
        manager.upload(host_image(3, 2, c.format, 9), CudaImageRef(), false);
        EXPECT_EQ(manager.internal_format, c.internal_format) << uint32_t(c.format);
        // The line before checks what the manager recorded, this one what the driver really
        // allocated.
        EXPECT_EQ(level_parameter(manager, GL_TEXTURE_INTERNAL_FORMAT), int(c.internal_format)) << uint32_t(c.format);
    }
    // The colour scale's gradient: 1 x 1000 single floats.
    auto gradient = std::make_shared<MallocImageOwned>(ImageFormat(1, 1000, PixelFormat::F32));
    manager.upload(gradient, CudaImageRef(), false);
    // The extreme shape would expose swapped width and height. The pixel values are not compared,
    // so the gradient is left unfilled.
    EXPECT_EQ(level_parameter(manager, GL_TEXTURE_WIDTH), 1);
    EXPECT_EQ(level_parameter(manager, GL_TEXTURE_HEIGHT), 1000);
    EXPECT_EQ(manager.internal_format, unsigned(GL_R32F));
    // These formats have no texel format here and must raise invalid_argument with the numeric
    // format in the message. An exception of another type passes the handler and fails the test.
    for (PixelFormat bad : {PixelFormat::U32, PixelFormat::F32x3, PixelFormat::S16}) {
        try {
            manager.upload(host_image(2, 2, bad, 0), CudaImageRef(), false);
            ADD_FAILURE() << "format " << uint32_t(bad) << " uploaded";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), "opengl upload image unknown format " + std::to_string(uint32_t(bad)));
        }
    }
}

TEST_F(TextureManagerTest, PaddedHostRowsArriveWhole) {
    // 5 pixels of 1 byte in rows of 8: the padding must not shear the texture.
    auto padded = std::make_shared<MallocImageOwned>(ImageFormat(5, 3, PixelFormat::U8, 8));
    // Real pixels run from 0 to 24 and padding is 255, so the two cannot be confused. If the rows
    // were read as tightly packed, texel (0, 1) would come from byte 5 and show 255 instead of 10.
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 8; ++x) padded->data[y * 8 + x] = uint8_t(x < 5 ? 10 * y + x : 255);
    TextureManager manager(GL_NEAREST);
    manager.upload(padded, CudaImageRef(), false);
    const auto bytes = texture_bytes(manager, GL_RED, GL_UNSIGNED_BYTE, 15);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(bytes[y * 5 + x], 10 * y + x) << x << "," << y;
}

TEST_F(TextureManagerTest, InteropPathCopiesOnTheDeviceWhereTheTextureRegisters) {
    TextureManager::set_driver_is_nvidia(true);
    TextureManager manager(GL_NEAREST);
    // Padded device rows (pitch 12 for 7 bytes): the copy takes width_bytes per row.
    const ImageFormat format(7, 4, PixelFormat::U8, 12);
    // The padding keeps 0xEE (238), far above the largest pixel value, 20 * 3 + 6 = 66, so a
    // padding byte in the texture would stand out.
    std::vector<uint8_t> rows(format.total_size(), 0xEE);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 7; ++x) rows[y * 12 + x] = uint8_t(20 * y + x);
    auto device = std::make_shared<CudaImageOwned>(format, cudaStreamPerThread);
    // One flat copy, padding included, works because both buffers have the same format and pitch.
    ASSERT_EQ(cudaMemcpy(device->device_ptr, rows.data(), rows.size(), cudaMemcpyHostToDevice), cudaSuccess);
    // A host copy that differs: what the texture shows says which path ran.
    const auto stale = host_image(7, 4, PixelFormat::U8, 200);
    CaptureLog log;
    // Both sources are offered. Pixel (0, 0) is 0 in the device image and 200 in the host copy, so
    // the comparison below fails if the host path ran.
    manager.upload(stale, CudaImageRef(device), true);
    const std::string text = log.text();
    EXPECT_EQ(count(text, "register cuda resource"), 1) << text;
    EXPECT_EQ(count(text, "cuda register success"), 1) << text;
    ASSERT_NE(manager.cuda_resource, nullptr);
    const auto bytes = texture_bytes(manager, GL_RED, GL_UNSIGNED_BYTE, 28);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 7; ++x) EXPECT_EQ(bytes[y * 7 + x], 20 * y + x) << x << "," << y;

    // A new size re-registers; the old registration is given back.
    CaptureLog resize;
    const auto bigger = device_image(ImageFormat(9, 4, PixelFormat::U8), std::vector<uint8_t>(36, 5).data());
    // No host image this time: the fives can only come from the device.
    manager.upload(nullptr, CudaImageRef(bigger), true);
    EXPECT_EQ(count(resize.text(), "cuda register success"), 1);
    EXPECT_EQ(texture_bytes(manager, GL_RED, GL_UNSIGNED_BYTE, 36), std::vector<uint8_t>(36, 5));
}

TEST_F(TextureManagerTest, AFailedRegistrationFallsBackToHostMemory) {
    TextureManager::set_driver_is_nvidia(true);
    TextureManager manager(GL_NEAREST);
    // The host platform's interop has no signed-normalised formats: registration fails.
    std::vector<int16_t> vectors(4 * 2 * 2);
    // Sixteen components from -5000 to 10000, so both signs are covered.
    for (size_t i = 0; i < vectors.size(); ++i) vectors[i] = int16_t(i * 1000 - 5000);
    const auto device = device_image(ImageFormat(4, 2, PixelFormat::S16x2), vectors.data());
    CaptureLog log;
    // Without a host image the fallback has to download the device image itself.
    manager.upload(nullptr, CudaImageRef(device), true);
    const std::string text = log.text();
    EXPECT_EQ(count(text, "error registering cuda_tex_resource: cudaErrorNotSupported, will download images to CPU "
                          "before displaying"),
              1)
        << text;
    EXPECT_EQ(manager.cuda_resource, nullptr);
    // CUDA keeps the last error until it is read; left pending, it would surface in some later,
    // unrelated check.
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "the registration error is cleared";
    const auto bytes = texture_bytes(manager, GL_RG, GL_SHORT, vectors.size() * 2);
    EXPECT_EQ(std::memcmp(bytes.data(), vectors.data(), bytes.size()), 0);
}

}  // namespace
}  // namespace render_test

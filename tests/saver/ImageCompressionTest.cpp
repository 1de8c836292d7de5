// How the saver's variables are compressed: particle images with Huffman coding alone, the
// fields at zlib's fastest level, every other deflate stream in the process as zlib's default
// does it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "SaverTestSupport.h"
#include "TestContext.h"
#include "cuda_proc/DeflateStrategyScope.h"
#include "cuda_proc/OpticalFlowSaver.h"

using namespace saver_test;

namespace {

// 64 KiB whose every byte value occurs equally often and which repeats every 256 bytes:
// string matching shrinks it to a few hundred bytes, Huffman coding alone cannot shrink it.
std::vector<uint8_t> periodic_bytes() {
    std::vector<uint8_t> bytes(65536);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 7 + 3) & 255);
    return bytes;
}

// Through compress(), which starts its stream with deflateInit() as matio does.
double compressed_fraction(const std::vector<uint8_t>& bytes) {
    uLongf size = compressBound(bytes.size());
    std::vector<Bytef> out(size);
    EXPECT_EQ(compress(out.data(), &size, bytes.data(), bytes.size()), Z_OK);
    return static_cast<double>(size) / static_cast<double>(bytes.size());
}

// The sizes of the compressed elements of a MAT 5 file, in file order.
std::vector<uint32_t> compressed_element_sizes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr uint32_t mi_compressed = 15;
    std::vector<uint32_t> sizes;
    for (size_t at = 128; at + 8 <= file.size();) {
        uint32_t type = 0;
        uint32_t bytes = 0;
        std::memcpy(&type, file.data() + at, 4);
        std::memcpy(&bytes, file.data() + at + 4, 4);
        if (type == mi_compressed) sizes.push_back(bytes);
        at += 8 + (type == mi_compressed ? bytes : (bytes + 7) / 8 * 8);
    }
    return sizes;
}

}  // namespace

TEST(DeflateStrategyScope, ChoosesTheStrategyOfDeflateStreamsOnItsThreadOnly) {
    const std::vector<uint8_t> bytes = periodic_bytes();
    EXPECT_LT(compressed_fraction(bytes), 0.02);
    {
        const DeflateStrategyScope outer(Z_HUFFMAN_ONLY);
        EXPECT_GT(compressed_fraction(bytes), 0.9);
        {
            const DeflateStrategyScope inner(Z_DEFAULT_STRATEGY);
            EXPECT_LT(compressed_fraction(bytes), 0.02);
        }
        EXPECT_EQ(DeflateStrategyScope::current(), Z_HUFFMAN_ONLY);
        double elsewhere = 0.0;
        std::thread([&] { elsewhere = compressed_fraction(bytes); }).join();
        EXPECT_LT(elsewhere, 0.02);
    }
    EXPECT_EQ(DeflateStrategyScope::current(), Z_DEFAULT_STRATEGY);
    EXPECT_LT(compressed_fraction(bytes), 0.02);
}

// A scope's level replaces the caller's (level 0 stores the bytes, which then grow by the
// stream's framing); Z_DEFAULT_COMPRESSION in a scope leaves the caller's level in force.
TEST(DeflateStrategyScope, ChoosesTheLevelOfDeflateStreamsOnItsThreadOnly) {
    const std::vector<uint8_t> bytes = periodic_bytes();
    {
        const DeflateStrategyScope stored(Z_DEFAULT_STRATEGY, Z_NO_COMPRESSION);
        EXPECT_EQ(DeflateStrategyScope::current_level(), Z_NO_COMPRESSION);
        EXPECT_GT(compressed_fraction(bytes), 1.0);
        {
            const DeflateStrategyScope callers_level(Z_DEFAULT_STRATEGY);
            EXPECT_LT(compressed_fraction(bytes), 0.02);
        }
        EXPECT_GT(compressed_fraction(bytes), 1.0);
        double elsewhere = 0.0;
        std::thread([&] { elsewhere = compressed_fraction(bytes); }).join();
        EXPECT_LT(elsewhere, 0.02);
    }
    EXPECT_EQ(DeflateStrategyScope::current_level(), Z_DEFAULT_COMPRESSION);
    EXPECT_LT(compressed_fraction(bytes), 0.02);
}

// matio's own deflate streams reach the strategy: were the program's deflateInit() not the
// one the library calls, both images would shrink to a few hundred bytes.
TEST(DeflateStrategyScope, SavedImagesAreHuffmanCodedAndReadBackExactly) {
    make_test_context_current();
    TempFolder folder("image-compression");
    OpticalFlowSaverSettings settings;
    settings.output_directory = folder.path().string();
    settings.save_processed_vecs = false;
    settings.save_processed_images = true;
    settings.save_raw_images = true;
    settings.compression = true;
    FrameSpec spec;
    spec.image_width = 256;
    spec.image_height = 256;
    const std::filesystem::path path = folder.path() / "flow_1.mat";
    OpticalFlowSaver::write_file(*make_frame(spec), settings, path.string());

    const std::vector<uint32_t> sizes = compressed_element_sizes(path);
    ASSERT_EQ(sizes.size(), 2u);
    for (const uint32_t size : sizes) EXPECT_GT(size, 0.9 * 256 * 256);
    const std::vector<MatVariable> variables = read_with_matio(path);
    ASSERT_EQ(variable_names(variables), (std::vector<std::string>{"image_number", "processed_image", "raw_image"}));
    for (uint32_t y = 0; y < 256; y += 17) {
        for (uint32_t x = 0; x < 256; x += 13) {
            EXPECT_EQ(variables[1].at(y, x), processed_pixel(x, y));
            EXPECT_EQ(variables[2].at(y, x), raw_pixel(x, y));
        }
    }
}

#pragma once

#include <matio.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CudaImageOwned.h"
#include "ImageFormat.h"
#include "ImageSource.h"
#include "OpticalFlowImage.h"

// Frames with known contents and the two independent ways of reading the files back.
namespace saver_test {

// Known values at (x, y); every one is exact in half precision.
float processed_component(uint32_t x, uint32_t y, int component);
int16_t raw_component(uint32_t x, uint32_t y, int component);  // (0, 0, 0) is 32: one pixel
uint8_t processed_pixel(uint32_t x, uint32_t y);
uint8_t raw_pixel(uint32_t x, uint32_t y);

struct FrameSpec {
    uint64_t frame_number = 1;
    uint32_t field_width = 5;
    uint32_t field_height = 3;
    uint32_t image_width = 7;
    uint32_t image_height = 4;
    bool processed_vecs = true;
    bool raw_vecs = true;
    PixelFormat raw_format = PixelFormat::S16x2;  // F16x2 holds processed_component values
    uint32_t raw_rows = 0;                        // 0: field_height (twice it for a stacked frame)
    bool processed_image = true;
    bool raw_image = true;
    PixelFormat processed_image_format = PixelFormat::U8;  // other kinds for error cases
    PixelFormat processed_vecs_format = PixelFormat::F16x2;
    bool vecs_reused = false;
};

// The stream every test image lives on.
cudaStream_t test_stream();

// A device image of the given format with rows padded beyond their width, so that readers
// that ignore the pitch see wrong data; filled from packed host rows.
std::shared_ptr<CudaImageOwned> upload(const ImageFormat& packed, const void* host_rows);

std::shared_ptr<OpticalFlowImage> make_frame(const FrameSpec& spec);

// The curl of processed_component on a w x h grid as the saver's vorticity is defined:
// central differences inside, one-sided on the border, divided by the grid spacing.
float reference_vorticity(uint32_t x, uint32_t y, uint32_t w, uint32_t h, float spacing);

struct MatVariable {
    std::string name;
    matio_classes class_type = MAT_C_EMPTY;
    matio_types data_type = MAT_T_UNKNOWN;
    std::vector<size_t> dims;
    std::vector<double> data;  // column-major, as stored

    // MATLAB element (row + 1, column + 1, plane + 1).
    double at(size_t row, size_t column, size_t plane = 0) const;
};

// Every variable of the file in file order, read with matio.
std::vector<MatVariable> read_with_matio(const std::filesystem::path& path);
std::vector<std::string> variable_names(const std::vector<MatVariable>& variables);

// The file read by scipy.io.loadmat and a raw MAT 5 walk, from /usr/bin/python3.
nlohmann::json read_with_scipy(const std::filesystem::path& path);

// Sends its frames in order, then marks itself finished.
class FrameListSource : public ImageSource {
public:
    explicit FrameListSource(std::vector<std::shared_ptr<OpticalFlowImage>> frames);
    ~FrameListSource() override;
    std::string name() const override;
    void run() override;

private:
    std::vector<std::shared_ptr<OpticalFlowImage>> frames;
};

// A fresh empty folder below the system's temporary folder, removed on destruction.
class TempFolder {
public:
    explicit TempFolder(const std::string& label);
    ~TempFolder();
    const std::filesystem::path& path() const { return folder; }

private:
    std::filesystem::path folder;
};

}  // namespace saver_test

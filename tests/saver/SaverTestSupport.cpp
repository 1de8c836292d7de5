/*
 * Builds OpticalFlowImage frames whose field values and pixels follow from simple formulas of x
 * and y, and reads saved MAT-files back for comparison. make_frame turns a FrameSpec into packed
 * host rows, and upload copies those into padded device images through the one shared stream.
 * Tests then compare what read_with_matio or read_with_scipy returns with the same formulas, so
 * changing a formula changes both the input and the expectation. Device work needs a current CUDA
 * context on the calling thread. FrameListSource feeds the frames to a pipeline, and TempFolder
 * holds the files it writes.
 */
#include "SaverTestSupport.h"

#include <cuda_fp16.h>
#include <cuda_runtime.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>

#include "CheckError.h"
#include "TestContext.h"

namespace saver_test {

// The modulo terms bend an otherwise linear field, so its differences vary from point to point. At
// (2, 1) component 0 is 2 + 0.5 + 0.25 * 2 = 3 and component 1 is -1.5 + 1 - 1 + 0.5 * 1 = -1.
// Results are multiples of 0.25.
float processed_component(uint32_t x, uint32_t y, int component) {
    if (component == 0) return static_cast<float>(x) + 0.5f * y + 0.25f * ((x * y) % 3);
    return -0.75f * x + static_cast<float>(y) - 1.0f + 0.5f * ((x + 2 * y) % 3);
}

int16_t raw_component(uint32_t x, uint32_t y, int component) {
    if (component == 0) return static_cast<int16_t>(32 * (x + 1) - y);
    // The casts to int keep the subtraction signed: (1, 2) gives 3 - 32 = -29.
    return static_cast<int16_t>(3 * static_cast<int>(x) - 16 * static_cast<int>(y));
}

uint8_t processed_pixel(uint32_t x, uint32_t y) {
    // The mask keeps the low eight bits, so larger coordinates wrap around: (6, 3) gives 42 + 57 +
    // 3 = 102, while raw_pixel gives 182 there. The different factors let a test notice swapped
    // images or swapped axes.
    return static_cast<uint8_t>((x * 7 + y * 19 + 3) & 255);
}

uint8_t raw_pixel(uint32_t x, uint32_t y) {
    return static_cast<uint8_t>((x * 11 + y * 5 + 101) & 255);
}

cudaStream_t test_stream() {
    // The lambda runs on the first call only, and C++ makes that initialization thread-safe. A
    // context must already be current at that moment.
    static cudaStream_t stream = [] {
        cudaStream_t created = nullptr;
        CHECK_CUDA(cudaStreamCreate(&created));
        return created;
    }();
    return stream;
}

std::shared_ptr<CudaImageOwned> upload(const ImageFormat& packed, const void* host_rows) {
    // The padding is added to the byte width, so a row of 7 bytes gets a pitch of 31.
    const ImageFormat padded(packed.width, packed.height, packed.pixel_format,
                             static_cast<uint32_t>(packed.width_bytes() + 24));
    auto image = std::make_shared<CudaImageOwned>(padded, test_stream());
    // Filling the whole allocation first gives the padding a known non-zero pattern. Both
    // operations go through the same stream, which keeps them in order, so the copy overwrites the
    // pattern only where there are pixels.
    CHECK_CUDA(cudaMemsetAsync(image->device_ptr, 0xAB, padded.total_size(), test_stream()));
    CHECK_CUDA(cudaMemcpy2DAsync(image->device_ptr, padded.pitch, host_rows, packed.width_bytes(), packed.width_bytes(),
                                 packed.height, cudaMemcpyHostToDevice, test_stream()));
    // The callers pass buffers that are destroyed as soon as they return, so the copy has to be
    // complete before this function ends.
    CHECK_CUDA(cudaStreamSynchronize(test_stream()));
    return image;
}

namespace {

std::shared_ptr<CudaImageOwned> half_field(uint32_t width, uint32_t height, PixelFormat format) {
    const ImageFormat packed(width, height, format);
    if (format != PixelFormat::F16x2) {
        // A kind the saver must refuse: its contents do not matter.
        std::vector<uint8_t> zeros(packed.total_size());
        return upload(packed, zeros.data());
    }
    std::vector<__half2> rows(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            rows[y * width + x] = __floats2half2_rn(processed_component(x, y, 0), processed_component(x, y, 1));
    return upload(packed, rows.data());
}

// Interleaves the two components per pixel. With width 5, component 1 of (1, 2) lands at index (2
// * 5 + 1) * 2 + 1 = 23 and holds -29.
std::shared_ptr<CudaImageOwned> raw_field(uint32_t width, uint32_t height) {
    std::vector<int16_t> rows(static_cast<size_t>(width) * height * 2);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 2; ++c) rows[(y * width + x) * 2 + c] = raw_component(x, y, c);
    return upload(ImageFormat(width, height, PixelFormat::S16x2), rows.data());
}

// Writes one byte at the start of each pixel. In formats with more bytes per pixel the others keep
// the zero from the vector's construction.
std::shared_ptr<CudaImageOwned> image(uint32_t width, uint32_t height, PixelFormat format, uint8_t (*pixel)(uint32_t, uint32_t)) {
    const ImageFormat packed(width, height, format);
    std::vector<uint8_t> rows(packed.total_size());
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) rows[y * packed.pitch + x * packed.bytes_per_pixel()] = pixel(x, y);
    return upload(packed, rows.data());
}

}  // namespace

std::shared_ptr<OpticalFlowImage> make_frame(const FrameSpec& spec) {
    auto frame = std::make_shared<OpticalFlowImage>();
    frame->frame_number = spec.frame_number;
    frame->vecs_reused = spec.vecs_reused;
    // Zero falls back to field_height, which gives an unstacked frame. Any other count that
    // differs from field_height marks the frame as stacked: 6 raw rows over a field height of 3
    // do, 3 do not.
    const uint32_t raw_rows = spec.raw_rows ? spec.raw_rows : spec.field_height;
    frame->stacked = raw_rows != spec.field_height;
    if (spec.processed_vecs)
        frame->processed_vecs = half_field(spec.field_width, spec.field_height, spec.processed_vecs_format);
    if (spec.raw_vecs) {
        // Only S16x2 takes raw_component values. Other formats go through half_field, which fills
        // F16x2 with processed_component and the rest with zeros.
        if (spec.raw_format == PixelFormat::S16x2)
            frame->raw_vecs = raw_field(spec.field_width, raw_rows);
        else
            frame->raw_vecs = half_field(spec.field_width, raw_rows, spec.raw_format);
    }
    if (spec.processed_image)
        frame->processed_image = image(spec.image_width, spec.image_height, spec.processed_image_format, processed_pixel);
    if (spec.raw_image) frame->raw_image = image(spec.image_width, spec.image_height, PixelFormat::U8, raw_pixel);
    return frame;
}

float reference_vorticity(uint32_t x, uint32_t y, uint32_t w, uint32_t h, float spacing) {
    // Neighbours are clamped to the grid, and dividing by their actual distance covers both cases:
    // with w = 5, x = 2 uses columns 1 and 3 over 2, and x = 0 uses columns 0 and 1 over 1. Both w
    // and h must be at least 1, since w - 1 is unsigned.
    const uint32_t left = x > 0 ? x - 1 : 0, right = std::min(x + 1, w - 1);
    const uint32_t up = y > 0 ? y - 1 : 0, down = std::min(y + 1, h - 1);
    // A grid one column wide has left == right; the test yields 0 there instead of dividing by
    // zero. On a 5 x 3 grid at (1, 1), dv_dx is (-1 - 1) / 2 = -1 and du_dy is (2.5 - 1) / 2 =
    // 0.75, so spacing 2 returns -0.875.
    const float dv_dx = right > left ? (processed_component(right, y, 1) - processed_component(left, y, 1)) / (right - left) : 0;
    const float du_dy = down > up ? (processed_component(x, down, 0) - processed_component(x, up, 0)) / (down - up) : 0;
    return (dv_dx - du_dy) / spacing;
}

double MatVariable::at(size_t row, size_t column, size_t plane) const {
    const size_t rows = dims.at(0);
    const size_t columns = dims.size() > 1 ? dims[1] : 1;
    // Rows vary fastest, then columns, then planes: in a 3 x 5 x 2 variable, (1, 2, 1) is element
    // 1 + 3 * (2 + 5) = 22. The bounds check applies to this flat index, so callers keep each
    // subscript within its own dimension.
    return data.at(row + rows * (column + columns * plane));
}

namespace {

// T must match the variable's data_type, because the untyped buffer is reinterpreted. Doubles hold
// integers exactly up to 2^53, far above the frame numbers used in these tests.
template <typename T>
std::vector<double> widen(const matvar_t* variable, size_t count) {
    const T* values = static_cast<const T*>(variable->data);
    return std::vector<double>(values, values + count);
}

}  // namespace

std::vector<MatVariable> read_with_matio(const std::filesystem::path& path) {
    mat_t* file = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
    if (!file) throw std::runtime_error("matio cannot open " + path.string());
    std::vector<MatVariable> variables;
    while (matvar_t* variable = Mat_VarReadNext(file)) {
        MatVariable read;
        read.name = variable->name;
        read.class_type = variable->class_type;
        read.data_type = variable->data_type;
        read.dims.assign(variable->dims, variable->dims + variable->rank);
        // The product over all dimensions is the element count; a zero dimension gives an empty
        // data vector.
        size_t count = 1;
        for (size_t d : read.dims) count *= d;
        switch (variable->data_type) {
        case MAT_T_UINT64: read.data = widen<uint64_t>(variable, count); break;
        case MAT_T_SINGLE: read.data = widen<float>(variable, count); break;
        case MAT_T_INT16: read.data = widen<int16_t>(variable, count); break;
        case MAT_T_UINT8: read.data = widen<uint8_t>(variable, count); break;
        // Other types keep their name, types and dimensions but no values, so at() throws for
        // them.
        default: break;
        }
        // Name, dimensions and values have been copied into read by now, so nothing refers to the
        // matio variable after it is freed.
        Mat_VarFree(variable);
        variables.push_back(std::move(read));
    }
    Mat_Close(file);
    return variables;
}

std::vector<std::string> variable_names(const std::vector<MatVariable>& variables) {
    std::vector<std::string> names;
    for (const MatVariable& variable : variables) names.push_back(variable.name);
    return names;
}

nlohmann::json read_with_scipy(const std::filesystem::path& path) {
    const std::string command = std::string("/usr/bin/python3 ") + MORVALEN_SOURCE_DIR + "/tests/saver/read_mat.py '" +
                                path.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string output;
    std::array<char, 4096> buffer;
    size_t got;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), got);
    // The pipe has been read to its end before this waits for the child. A non-zero status is
    // reported with the command, before any partial output reaches the JSON parser.
    if (pclose(pipe) != 0) throw std::runtime_error("reader failed: " + command);
    return nlohmann::json::parse(output);
}

FrameListSource::FrameListSource(std::vector<std::shared_ptr<OpticalFlowImage>> frames) : frames(std::move(frames)) {}

FrameListSource::~FrameListSource() {
    // Called here, where frames and the run() override still exist; both are gone once a base
    // class destructor runs.
    stop_on_destroy();
}

std::string FrameListSource::name() const {
    return "FrameListSource";
}

void FrameListSource::run() {
    // A frame dropped here (a stop without draining) frees device memory.
    make_test_context_current();
    // Moving hands over this source's reference, so it does not keep device memory alive after
    // sending. The list is used up by one run.
    for (auto& frame : frames) send(std::move(frame));
    frames.clear();
    mark_finished();
}

TempFolder::TempFolder(const std::string& label) {
    static int counter = 0;
    folder = std::filesystem::temp_directory_path() /
             ("morvalen-" + label + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    // The process id and counter separate folders in use at the same time; a leftover from an
    // earlier process with the same id is cleared here.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
}

TempFolder::~TempFolder() {
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace saver_test

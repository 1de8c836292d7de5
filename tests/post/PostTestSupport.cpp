/*
 * Moves host grids to device images with padded rows and back again for the tests. The upload
 * overloads choose the pixel format and share upload_rows, the downloads share download_rows, and
 * uploads run on the one stream from test_stream().
 */
#include "PostTestSupport.h"

#include <cuda_fp16.h>

#include <cmath>
#include <cstring>

#include "CheckError.h"
#include "PinnedImageOwned.h"
#include "TestContext.h"

namespace post_test {

namespace {

// A multiple of the 4-byte vector size, so padded vector rows stay aligned: 5 vectors take 20
// bytes and get a pitch of 44.
constexpr uint32_t pad_bytes = 24;

std::shared_ptr<CudaImageOwned> upload_rows(uint32_t width, uint32_t height, PixelFormat kind, const void* rows) {
    make_test_context_current();
    const ImageFormat packed(width, height, kind);
    const ImageFormat padded(width, height, kind, static_cast<uint32_t>(packed.width_bytes()) + pad_bytes);
    auto image = std::make_shared<CudaImageOwned>(padded, test_stream());
    // Must precede the copy, which writes only width_bytes() of each row and leaves the padding
    // alone.
    CudaImageRef(*image).fill(0xA5);
    if (width > 0 && height > 0) {
        CHECK_CUDA(cudaMemcpy2DAsync(image->device_ptr, padded.pitch, rows, packed.pitch, packed.width_bytes(), height,
                                     cudaMemcpyHostToDevice, test_stream()));
    }
    // The copy is asynchronous and the caller owns rows; upload(const Field&) frees its temporary
    // halves right after this returns.
    CHECK_CUDA(cudaStreamSynchronize(test_stream()));
    return image;
}

template <typename T>
std::vector<T> download_rows(const std::shared_ptr<CudaImageOwned>& image) {
    // T must have the size of one pixel, and the single memcpy relies on the downloaded rows being
    // adjacent.
    auto host = CudaImageRef(*image).download();
    std::vector<T> values(image->format.pixel_count());
    std::memcpy(values.data(), host->data, values.size() * sizeof(T));
    return values;
}

}  // namespace

cudaStream_t test_stream() {
    // The static initialiser runs once, at first use, and makes the context current before
    // creating the stream.
    static cudaStream_t stream = [] {
        make_test_context_current();
        cudaStream_t s = nullptr;
        CHECK_CUDA(cudaStreamCreate(&s));
        return s;
    }();
    return stream;
}

std::shared_ptr<CudaImageOwned> upload(const Field& field) {
    std::vector<__half2> halves;
    halves.reserve(field.values.size());
    for (const Vec& v : field.values) halves.push_back(__floats2half2_rn(v[0], v[1]));
    return upload_rows(field.width, field.height, PixelFormat::F16x2, halves.data());
}

std::shared_ptr<CudaImageOwned> upload(const Image& image) {
    return upload_rows(image.width, image.height, PixelFormat::U8, image.values.data());
}

std::shared_ptr<CudaImageOwned> upload(const RawField& raw) {
    return upload_rows(raw.width, raw.height, PixelFormat::S16x2, raw.values.data());
}

// Both fields must have the same width, since their rows are simply appended.
std::shared_ptr<CudaImageOwned> upload_stacked(const RawField& forward, const RawField& backward) {
    RawField stacked(forward.width, forward.height + backward.height);
    std::copy(forward.values.begin(), forward.values.end(), stacked.values.begin());
    std::copy(backward.values.begin(), backward.values.end(), stacked.values.begin() + forward.values.size());
    return upload(stacked);
}

Field download_field(const std::shared_ptr<CudaImageOwned>& image) {
    Field field(image->format.width, image->format.height);
    const auto halves = download_rows<__half2>(image);
    for (size_t i = 0; i < halves.size(); ++i) field.values[i] = {__low2float(halves[i]), __high2float(halves[i])};
    return field;
}

Image download_image(const std::shared_ptr<CudaImageOwned>& image) {
    Image result(image->format.width, image->format.height);
    result.values = download_rows<uint8_t>(image);
    return result;
}

float to_half(float v) { return __half2float(__float2half(v)); }

// One NaN component is enough to mark the vector as missing.
bool is_nan(const Vec& v) { return std::isnan(v[0]) || std::isnan(v[1]); }

std::shared_ptr<OpticalFlowImage> make_frame() { return std::make_shared<OpticalFlowImage>(); }

}  // namespace post_test

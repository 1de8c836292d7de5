/*
 * Warps the frame's processed image on the GPU through NPP and puts the result in its place. The
 * constructor only stores the matrix, output size and interpolation type; process resolves that
 * type, clears a new image, queues the warp on the input's stream and swaps the image in the
 * frame.
 */
#include "PerspectiveTransform.h"

#include <stdexcept>
#include <string>

#include <npp.h>

#include "CheckError.h"
#include "CudaImageOwned.h"

int Interpolation::to_nppi_interpolation(int32_t interpolation_type) {
    switch (interpolation_type) {
    case 0:
        return NPPI_INTER_NN;
    case 1:
        return NPPI_INTER_LINEAR;
    case 2:
        return NPPI_INTER_CUBIC;
    default:
        throw std::invalid_argument("unknown interpolation type " +
                                    std::to_string(interpolation_type));
    }
}

PerspectiveTransform::PerspectiveTransform(uint32_t output_width, uint32_t output_height,
                                           int32_t interpolation_type,
                                           const std::array<double, 9>& coefficients)
    : coeffs{}, output_width(output_width), output_height(output_height),
      interpolation_type(interpolation_type) {
    for (int i = 0; i < 9; ++i) {
        // Row-major unpacking: coefficient 5 goes to row 5 / 3 = 1, column 5 % 3 = 2.
        coeffs.coeffs[i / 3][i % 3] = coefficients[i];
    }
}

uint64_t PerspectiveTransform::process(const std::shared_ptr<OpticalFlowImage>& /*previous*/,
                                       const std::shared_ptr<OpticalFlowImage>& frame) {
    std::shared_ptr<CudaImageOwned> in = frame->processed_image;
    const ImageFormat& in_format = in->format;
    // An unknown type throws here, before anything is allocated or the frame is changed.
    const int mode = Interpolation::to_nppi_interpolation(interpolation_type);

    auto out = std::make_shared<CudaImageOwned>(
        ImageFormat(output_width, output_height, PixelFormat::U8), in->stream);
    // The warp writes only pixels that map inside the source; without the fill the rest would keep
    // whatever the allocation held.
    CudaImageRef(*out).fill(0);

    NppStreamContext ctx;
    CHECK_NPP(nppGetStreamContext(&ctx));
    // Replaces NPP's current stream with the image's, so the warp runs in order after work already
    // queued there.
    ctx.hStream = in->stream;

    const int in_width = static_cast<int>(in_format.width);
    const int in_height = static_cast<int>(in_format.height);
    const NppiSize src_size{in_width, in_height};
    const NppiRect src_roi{0, 0, in_width, in_height};
    const NppiRect dst_roi{0, 0, static_cast<int>(output_width), static_cast<int>(output_height)};
    CHECK_NPP(nppiWarpPerspective_8u_C1R_Ctx(
        static_cast<const Npp8u*>(in->device_ptr), src_size, static_cast<int>(in_format.pitch),
        src_roi, static_cast<Npp8u*>(out->device_ptr), static_cast<int>(out->format.pitch),
        dst_roi, coeffs.coeffs, mode, ctx));

    frame->processed_image = out;
    return out->format.pixel_count();
}

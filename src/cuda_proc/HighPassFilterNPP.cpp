/*
 * Blurs the frame's processed image into a new 8-bit image, subtracts that blur from the source in
 * place, and puts the result on the frame. The source must be present and is read as one 8-bit
 * channel. Its pixels are not written, so other holders of that image see no change.
 */
#include "HighPassFilterNPP.h"

#include <stdexcept>

#include <npp.h>

#include "CheckError.h"
#include "CudaImageOwned.h"

HighPassFilterNPP::HighPassFilterNPP(std::shared_ptr<HighPassFilterNPPSettings> settings)
    : settings(std::move(settings)) {}

uint64_t HighPassFilterNPP::process(const std::shared_ptr<OpticalFlowImage>& /*previous*/,
                                    const std::shared_ptr<OpticalFlowImage>& frame) {
    std::shared_ptr<CudaImageOwned> in = frame->processed_image;
    const ImageFormat& in_format = in->format;
    auto out = std::make_shared<CudaImageOwned>(
        ImageFormat(in_format.width, in_format.height, PixelFormat::U8), in->stream);

    NppStreamContext ctx;
    CHECK_NPP(nppGetStreamContext(&ctx));
    // Replaces NPP's current stream with the image's own, so the filter runs after work already
    // queued there on the image.
    ctx.hStream = in->stream;

    NppiSize size{static_cast<int>(in_format.width), static_cast<int>(in_format.height)};
    const auto* src = static_cast<const Npp8u*>(in->device_ptr);
    auto* dst = static_cast<Npp8u*>(out->device_ptr);
    int src_step = static_cast<int>(in_format.pitch);
    int dst_step = static_cast<int>(out->format.pitch);
    // One read of the atomic, so the value checked is also the value used as index.
    const int32_t index = settings->filter_size;
    if (index < 0 || index >= static_cast<int32_t>(HPF_NPP_MASKS.size())) {
        throw std::invalid_argument("high-pass filter_size out of range: " + std::to_string(index));
    }
    NppiMaskSize mask = HPF_NPP_MASKS[index];

    // The region is the whole image, so the mask reaches past its edges; replicating edge pixels
    // supplies those values. In the subtraction that follows, a pixel of 90 over a blur of 60
    // becomes 30, and 40 over 60 becomes 0.
    CHECK_NPP(nppiFilterGaussBorder_8u_C1R_Ctx(src, src_step, size, NppiPoint{0, 0}, dst, dst_step,
                                               size, mask, NPP_BORDER_REPLICATE, ctx));
    // Subtracts the first source (the blur) from the second (the image), saturating at 0.
    CHECK_NPP(nppiSub_8u_C1RSfs_Ctx(dst, dst_step, src, src_step, dst, dst_step, size, 0, ctx));

    frame->processed_image = out;
    return out->format.pixel_count();
}

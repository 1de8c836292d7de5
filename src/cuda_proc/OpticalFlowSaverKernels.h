#pragma once

#include <memory>

#include "CudaImageOwned.h"
#include "CudaImageRef.h"

// Conversions of a frame's device images into MATLAB's column-major order, each into a new
// densely pitched device image allocated on the input's stream. Nothing is synchronised.
// Element (y, x) of a W x H input lands at x * H + y of the output.

// U8 or F32 image: an image of width H and height W, same pixel type. Other pixel types raise
// std::invalid_argument "unsupported pixel format <name>".
std::shared_ptr<CudaImageOwned> transpose_image(const CudaImageRef& image);

// F16x2 field: an F32 image of width H and height 2W whose row c * W + x holds component c of
// column x. Other pixel types raise std::invalid_argument "unsupported pixel format <name>".
std::shared_ptr<CudaImageOwned> half_vectors_to_planes(const CudaImageRef& image);

// S16x2 field: the same arrangement as an S16 image, values unchanged. Other pixel types raise
// std::invalid_argument "unsupported pixel format <name>".
std::shared_ptr<CudaImageOwned> raw_vectors_to_planes(const CudaImageRef& image);

// "U8", "F16x2", ...; the number for a value outside the enumeration.
std::string pixel_format_name(PixelFormat pixel_format);

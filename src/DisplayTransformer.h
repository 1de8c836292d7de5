#pragma once

#include <cstdint>
#include <memory>

#include "CudaImageOwned.h"
#include "CudaImageRef.h"

// GPU conversions of a frame's vector fields into images to show or save. Each function
// allocates a new image on the input's stream, launches one kernel there and returns at once;
// callers synchronise that stream themselves. Vectors are in pixels per frame.

// S16x2 accelerator vectors (fixed point, 32 = one pixel) to F16x2 pixels, same size.
// Any other input raises std::runtime_error "unsupported pixel format <number>".
std::shared_ptr<CudaImageOwned> raw_vectors_to_half(const CudaImageRef& image);

// One arrow per factor x factor vectors: an F32x3 image of (width / factor) x (height / factor)
// points (u, v, |(u, v)|), the vector at (x * factor, y * factor). A factor of 0 counts as 1.
// Any input other than F16x2 raises std::invalid_argument "unsupported pixel format <number>".
std::shared_ptr<CudaImageOwned> vectors_for_display(unsigned factor, const CudaImageRef& image);

// F16 images of the x component, the y component and the length of each F16x2 vector, times
// scale.
std::shared_ptr<CudaImageOwned> velocity_u(float scale, const CudaImageRef& image);
std::shared_ptr<CudaImageOwned> velocity_v(float scale, const CudaImageRef& image);
std::shared_ptr<CudaImageOwned> velocity_magnitude(float scale, const CudaImageRef& image);

// F32 curl dv/dx - du/dy of an F16x2 field per image pixel: differences on the field's grid
// (central inside, one-sided on the border) divided by the grid spacing, which is image_width
// over the field width rounded to the nearest integer.
std::shared_ptr<CudaImageOwned> vorticity(int32_t image_width, const CudaImageRef& image);

#version 450 core
// One point of the decimated field (u, v, speed) becomes the layout of one arrow in
// framebuffer pixels: from its cell's centre along (u, v) x display_scale image pixels, with
// a shaft of shaft_width (never thinner than about a pixel) and a head, coloured by speed
// over display_range. The work is done here, per point, where it runs widest; the geometry
// shader only covers the arrow. Missing (NaN), infinite and zero vectors are marked to be
// skipped.

layout(location = 0) in vec3 point;

uniform uint width_vectors;       // points per row
uniform uint downsample;          // image pixels per point
uniform mat3 pixel_space_to_ndc;  // image pixels to the view's NDC
uniform mat3 window_transform;    // the view's NDC to the framebuffer's
uniform float shaft_width;        // image pixels
uniform float display_scale;
uniform vec2 display_range;
uniform float cell_centre = 0.0;  // image pixels from a point's corner to its sampled vector
uniform vec2 framebuffer_size = vec2(1000.0, 1000.0);

out vec4 arrow_axis;   // tail (framebuffer pixels), unit direction
out vec4 arrow_shape;  // length, shaft half width, speed on the colour scale (0..1), reach to
                       // either side; a length of 0 skips the point

bool not_finite(float value) {
    // By the bits: a NaN and infinity test that no optimisation can fold away. Missing vectors
    // are NaN; an overflowed one would be an arrow without end.
    return (floatBitsToUint(value) & 0x7fffffffu) >= 0x7f800000u;
}

// Head length and half width for an arrow of this length and shaft half width (pixels).
vec2 head_size(float length_px, float half_width) {
    float head = min(max(8.0 * half_width, 6.0), 0.6 * length_px);
    return vec2(head, max(0.55 * head, 2.0 * half_width));
}

void main() {
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
    arrow_axis = vec4(0.0);
    arrow_shape = vec4(0.0);
    // Image pixels to framebuffer pixels: an affine map, so a linear part and an offset.
    mat3 to_ndc = window_transform * pixel_space_to_ndc;
    vec2 half_size = 0.5 * framebuffer_size;
    mat2 linear = mat2(to_ndc[0].xy * half_size, to_ndc[1].xy * half_size);
    vec2 offset = (to_ndc[2].xy + 1.0) * half_size;
    if (not_finite(point.x) || not_finite(point.y)) return;

    uint index = uint(gl_VertexID);
    vec2 tail_pixel = vec2(float(index % width_vectors), float(index / width_vectors)) * float(downsample) +
                      vec2(cell_centre);
    vec2 along = linear * (point.xy * display_scale);
    float length_px = length(along);
    if (!(length_px > 0.0) || not_finite(length_px)) return;

    float screen_scale = length(linear[0]);  // framebuffer pixels per image pixel
    float half_width = max(0.5 * shaft_width * screen_scale, 0.75);
    float span = display_range.y - display_range.x;
    float t = clamp(span != 0.0 ? (point.z - display_range.x) / span : 1.0, 0.0, 1.0);
    arrow_axis = vec4(linear * tail_pixel + offset, along / length_px);
    arrow_shape = vec4(length_px, half_width, t, max(half_width, head_size(length_px, half_width).y));
}

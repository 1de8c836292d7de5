#version 450 core
// Each point becomes an arrow from its cell's centre along (u, v) x display_scale image
// pixels, with a shaft of shaft_width and a head, coloured by speed over display_range. The
// arrow is laid out in framebuffer pixels, so it is never thinner than about a pixel and keeps
// its shape in any view; this stage emits an oriented box around it and the fragment stage
// cuts the shape out with smooth edges and a one-pixel outline in the theme's background
// colour, which keeps arrows readable over any image layer. Missing (NaN) and zero vectors
// draw nothing.

layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

in vec3 vector_data[];
flat in int point_index[];

uniform uint width_vectors;       // points per row
uniform uint downsample;          // image pixels per point
uniform mat3 pixel_space_to_ndc;  // image pixels to the view's NDC
uniform mat3 window_transform;    // the view's NDC to the framebuffer's
uniform float shaft_width;        // image pixels
uniform float display_scale;
uniform vec2 display_range;
uniform uint dark_mode;
uniform float cell_centre = 0.0;  // image pixels from a point's corner to its sampled vector
uniform vec2 framebuffer_size = vec2(1000.0, 1000.0);

out vec2 local;                  // framebuffer pixels along and across the arrow from its tail
flat out vec4 shape;             // length, shaft half width, neck (start of the head), head half width
flat out vec3 fill_color;
flat out vec3 outline_color;

const float margin = 2.0;  // pixels around the arrow for its outline and smooth edge

// Speed colours that stand out from the theme's background: pale on dark, deep on light.
const vec3 speed_dark[3] = vec3[](vec3(0.55, 0.85, 1.00), vec3(1.00, 0.97, 0.60), vec3(1.00, 0.45, 0.30));
const vec3 speed_light[3] = vec3[](vec3(0.05, 0.20, 0.60), vec3(0.42, 0.05, 0.48), vec3(0.72, 0.00, 0.05));

bool is_missing(float value) {
    // By the bits: a NaN test that no optimisation can fold away.
    return (floatBitsToUint(value) & 0x7fffffffu) > 0x7f800000u;
}

vec3 speed_color(float speed) {
    float span = display_range.y - display_range.x;
    float t = clamp(span != 0.0 ? (speed - display_range.x) / span : 1.0, 0.0, 1.0) * 2.0;
    int index = min(int(t), 1);
    vec3 a = dark_mode != 0u ? speed_dark[index] : speed_light[index];
    vec3 b = dark_mode != 0u ? speed_dark[index + 1] : speed_light[index + 1];
    return mix(a, b, t - float(index));
}

mat3 to_ndc;

vec2 to_screen(vec2 image_pixel) {
    vec3 p = to_ndc * vec3(image_pixel, 1.0);
    return (p.xy / p.z * 0.5 + 0.5) * framebuffer_size;
}

void emit(vec2 screen, vec2 along_across) {
    gl_Position = vec4(screen / framebuffer_size * 2.0 - 1.0, 0.0, 1.0);
    local = along_across;
    EmitVertex();
}

void main() {
    vec3 v = vector_data[0];
    if (is_missing(v.x) || is_missing(v.y)) return;
    uint index = uint(point_index[0]);
    vec2 tail_pixel = vec2(float(index % width_vectors), float(index / width_vectors)) * float(downsample) +
                      vec2(cell_centre);
    to_ndc = window_transform * pixel_space_to_ndc;
    vec2 tail = to_screen(tail_pixel);
    vec2 along = to_screen(tail_pixel + v.xy * display_scale) - tail;
    float length_px = length(along);
    if (!(length_px > 0.0) || is_missing(length_px)) return;
    vec2 direction = along / length_px;
    vec2 side = vec2(-direction.y, direction.x);

    float screen_scale = length(to_screen(tail_pixel + vec2(1.0, 0.0)) - tail);  // pixels per image pixel
    float half_width = max(0.5 * shaft_width * screen_scale, 0.75);
    float head = min(max(8.0 * half_width, 6.0), 0.6 * length_px);
    float head_half_width = max(0.55 * head, 2.0 * half_width);
    shape = vec4(length_px, half_width, length_px - head, head_half_width);
    fill_color = speed_color(v.z);
    outline_color = dark_mode != 0u ? vec3(0.0) : vec3(1.0);

    float reach = max(half_width, head_half_width) + margin;
    emit(tail - direction * margin + side * reach, vec2(-margin, reach));
    emit(tail - direction * margin - side * reach, vec2(-margin, -reach));
    emit(tail + direction * (length_px + margin) + side * reach, vec2(length_px + margin, reach));
    emit(tail + direction * (length_px + margin) - side * reach, vec2(length_px + margin, -reach));
    EndPrimitive();
}

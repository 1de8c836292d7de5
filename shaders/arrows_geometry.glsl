#version 450 core
// Each point becomes an arrow from its cell's centre along (u, v) x display_scale image
// pixels: a shaft of shaft_width and a head, coloured by speed over display_range, with a thin
// outline in the theme's background colour so it stays readable over any image layer. Missing
// (NaN) and zero vectors draw nothing.

layout(points) in;
layout(triangle_strip, max_vertices = 14) out;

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
uniform float cell_centre = 0.0;                    // image pixels from a point's corner to its vector
uniform vec2 framebuffer_size = vec2(1000.0, 1000.0);

out vec3 arrow_color;

// Speed colours that stand out from the theme's background: pale on dark, deep on light.
const vec3 speed_dark[3] = vec3[](vec3(0.55, 0.85, 1.00), vec3(1.00, 0.97, 0.60), vec3(1.00, 0.45, 0.30));
const vec3 speed_light[3] = vec3[](vec3(0.05, 0.20, 0.60), vec3(0.42, 0.05, 0.48), vec3(0.72, 0.00, 0.05));

mat3 to_ndc;

bool is_missing(float value) {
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

void emit(vec2 pixel) {
    vec3 p = to_ndc * vec3(pixel, 1.0);
    gl_Position = vec4(p.xy / p.z, 0.0, 1.0);
    EmitVertex();
}

// Shaft from tail along direction for length, half width w; head of length head and half
// width head_w ending at the tip; grown by margin all round for the outline.
void arrow(vec2 tail, vec2 direction, float length_px, float w, float head, float head_w, float margin) {
    vec2 side = vec2(-direction.y, direction.x);
    vec2 start = tail - direction * margin;
    vec2 neck = tail + direction * (length_px - head);
    vec2 tip = tail + direction * (length_px + margin * 2.0);
    emit(start + side * (w + margin));
    emit(start - side * (w + margin));
    emit(neck + side * (w + margin));
    emit(neck - side * (w + margin));
    EndPrimitive();
    emit(neck - direction * margin + side * (head_w + margin * 2.0));
    emit(neck - direction * margin - side * (head_w + margin * 2.0));
    emit(tip);
    EndPrimitive();
}

void main() {
    vec3 v = vector_data[0];
    if (is_missing(v.x) || is_missing(v.y)) return;
    vec2 along = v.xy * display_scale;
    float length_px = length(along);
    if (!(length_px > 0.0) || is_missing(length_px)) return;
    vec2 direction = along / length_px;
    uint index = uint(point_index[0]);
    vec2 tail = vec2(float(index % width_vectors), float(index / width_vectors)) * float(downsample) + vec2(cell_centre);

    to_ndc = window_transform * pixel_space_to_ndc;
    // Framebuffer pixels per image pixel, so that an arrow is never thinner than a pixel.
    float screen_scale = length((to_ndc * vec3(1.0, 0.0, 0.0)).xy * 0.5 * framebuffer_size);
    float pixel = screen_scale > 0.0 ? 1.0 / screen_scale : 0.0;
    float w = 0.5 * max(shaft_width, 1.2 * pixel);
    float head = min(8.0 * w, 0.5 * length_px);
    float head_w = max(0.55 * head, 1.5 * w);

    arrow_color = dark_mode != 0u ? vec3(0.0) : vec3(1.0);
    arrow(tail, direction, length_px, w, head, head_w, 0.6 * pixel);
    arrow_color = speed_color(v.z);
    arrow(tail, direction, length_px, w, head, head_w, 0.0);
}

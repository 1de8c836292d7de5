#version 450 core
// Cuts the arrow out of its box by its signed distance in framebuffer pixels: fill inside,
// a one-pixel outline in the theme's background colour around it, edges smoothed over a
// pixel.

in vec2 local;
flat in vec3 shape;  // length, shaft half width, speed on the colour scale (0..1)

uniform uint dark_mode;

// Speed colours that stand out from the theme's background: pale on dark, deep on light.
const vec3 speed_dark[3] = vec3[](vec3(0.55, 0.85, 1.00), vec3(1.00, 0.97, 0.60), vec3(1.00, 0.45, 0.30));
const vec3 speed_light[3] = vec3[](vec3(0.05, 0.20, 0.60), vec3(0.42, 0.05, 0.48), vec3(0.72, 0.00, 0.05));

vec3 speed_color(float t) {
    float position = t * 2.0;
    int index = min(int(position), 1);
    vec3 a = dark_mode != 0u ? speed_dark[index] : speed_light[index];
    vec3 b = dark_mode != 0u ? speed_dark[index + 1] : speed_light[index + 1];
    return mix(a, b, position - float(index));
}

// The same head as the vertex stage lays out: length and half width.
vec2 head_size(float length_px, float half_width) {
    float head = min(max(8.0 * half_width, 6.0), 0.6 * length_px);
    return vec2(head, max(0.55 * head, 2.0 * half_width));
}

out vec4 frag_color;

const float outline = 1.0;

void main() {
    float length_px = shape.x, half_width = shape.y;
    vec2 head_layout = head_size(length_px, half_width);
    float neck = length_px - head_layout.x, head_half_width = head_layout.y;
    float along = local.x, across = abs(local.y);
    // The shaft runs a little into the head so the two join without a seam.
    float shaft = max(max(-along, along - (neck + 0.5)), across - half_width);
    // The head: behind its base, or beyond its slanted edge from (neck, head half width) to the tip.
    vec2 normal = normalize(vec2(head_half_width, length_px - neck));
    float head = max(neck - along, dot(vec2(along - length_px, across), normal));
    float distance = min(shaft, head);
    float coverage = clamp(outline + 0.5 - distance, 0.0, 1.0);
    if (coverage <= 0.0) discard;
    vec3 outline_color = dark_mode != 0u ? vec3(0.0) : vec3(1.0);
    frag_color = vec4(mix(speed_color(shape.z), outline_color, clamp(distance + 0.5, 0.0, 1.0)), coverage);
}

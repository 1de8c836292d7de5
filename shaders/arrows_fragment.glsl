#version 450 core
// Cuts the arrow out of its box by its signed distance in framebuffer pixels: fill inside,
// a one-pixel outline around it, edges smoothed over a pixel.

in vec2 local;
flat in vec4 shape;  // length, shaft half width, neck, head half width
flat in vec3 fill_color;
flat in vec3 outline_color;

out vec4 frag_color;

const float outline = 1.0;

void main() {
    float length_px = shape.x, half_width = shape.y, neck = shape.z, head_half_width = shape.w;
    float along = local.x, across = abs(local.y);
    // The shaft runs a little into the head so the two join without a seam.
    float shaft = max(max(-along, along - (neck + 0.5)), across - half_width);
    // The head: behind its base, or beyond its slanted edge from (neck, head half width) to the tip.
    vec2 normal = normalize(vec2(head_half_width, length_px - neck));
    float head = max(neck - along, dot(vec2(along - length_px, across), normal));
    float distance = min(shaft, head);
    float coverage = clamp(outline + 0.5 - distance, 0.0, 1.0);
    if (coverage <= 0.0) discard;
    frag_color = vec4(mix(fill_color, outline_color, clamp(distance + 0.5, 0.0, 1.0)), coverage);
}

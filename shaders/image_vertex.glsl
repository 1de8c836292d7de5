#version 450 core
// The quad (corners at -1 / 1) placed in the framebuffer by window_transform; zoom_transform
// takes the same corners to the image's NDC, which become texture coordinates (v down).

layout(location = 0) in vec2 position;

uniform mat3 window_transform;
uniform mat3 zoom_transform;

out vec2 image_uv;

void main() {
    vec3 placed = window_transform * vec3(position, 1.0);
    gl_Position = vec4(placed.xy / placed.z, 0.0, 1.0);
    vec3 image_ndc = zoom_transform * vec3(position, 1.0);
    vec2 ndc = image_ndc.xy / image_ndc.z;
    image_uv = vec2(0.5 * ndc.x + 0.5, 0.5 - 0.5 * ndc.y);
}

#version 450 core
// Covers one arrow laid out by the vertex stage, with a margin for the outline and the smooth
// edge, by a single triangle: the rasteriser's cost is mostly per triangle, so one triangle
// twice the box's area draws faster than the box's two. The fragment stage cuts the arrow out.

layout(points) in;
layout(triangle_strip, max_vertices = 3) out;

in vec4 arrow_axis[];
in vec4 arrow_shape[];  // length, shaft half width, speed on the colour scale, reach

uniform vec2 framebuffer_size = vec2(1000.0, 1000.0);

out vec2 local;       // framebuffer pixels along and across the arrow from its tail
flat out vec3 shape;  // length, shaft half width, speed on the colour scale

const float margin = 1.5;  // the outline and half a pixel of smooth edge

void emit(vec2 screen, vec2 along_across) {
    gl_Position = vec4(screen / framebuffer_size * 2.0 - 1.0, 0.0, 1.0);
    local = along_across;
    shape = arrow_shape[0].xyz;
    EmitVertex();
}

void main() {
    if (arrow_shape[0].x == 0.0) return;
    vec2 tail = arrow_axis[0].xy, direction = arrow_axis[0].zw;
    vec2 side = vec2(-direction.y, direction.x);
    float length_px = arrow_shape[0].x;
    float reach = arrow_shape[0].w + margin;
    // The box from -margin to length + margin along the axis and reach to either side lies
    // inside the triangle whose base is twice as wide, at the back, and whose tip lies a box
    // length beyond the front.
    float box = length_px + 2.0 * margin;
    vec2 back = tail - direction * margin;
    emit(back + side * (2.0 * reach), vec2(-margin, 2.0 * reach));
    emit(back - side * (2.0 * reach), vec2(-margin, -2.0 * reach));
    emit(back + direction * (2.0 * box), vec2(2.0 * box - margin, 0.0));
    EndPrimitive();
}

#version 450 core
// One point of the decimated field (u, v, speed); the geometry shader makes the arrow.

layout(location = 0) in vec3 point;

out vec3 vector_data;
flat out int point_index;

void main() {
    vector_data = point;
    point_index = gl_VertexID;
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}

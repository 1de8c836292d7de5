#version 450 core

in vec3 arrow_color;
out vec4 frag_color;

void main() {
    frag_color = vec4(arrow_color, 1.0);
}

#version 450 core
// The first channel as grey, or through a colour map over display_range. Outside the image
// and where a value is missing (NaN: masked or rejected vectors) nothing is drawn, so the
// window's background shows.

in vec2 image_uv;
out vec4 frag_color;

uniform sampler2D texture1;
uniform uint color;       // 1: colour map, 0: grey
uniform uint color_map;   // 0 diverging, 1 sequential
uniform vec2 display_range;
uniform uint dark_mode;   // 1: dark theme
uniform float grey_gain = 1.0;

// Diverging, light theme: blue - white - red (the red-blue map of PIV and CFD plots).
const vec3 diverging_light[9] = vec3[](
    vec3(0.129, 0.400, 0.675), vec3(0.263, 0.576, 0.765), vec3(0.573, 0.773, 0.871),
    vec3(0.820, 0.898, 0.941), vec3(0.969, 0.969, 0.969), vec3(0.992, 0.859, 0.780),
    vec3(0.957, 0.647, 0.510), vec3(0.839, 0.376, 0.302), vec3(0.698, 0.094, 0.169));
// Diverging, dark theme: the same blue and red ends, dark in the middle, so that zero blends
// into the dark background and the brightness grows with the magnitude on both sides.
const vec3 diverging_dark[9] = vec3[](
    vec3(0.400, 0.750, 1.000), vec3(0.200, 0.550, 0.950), vec3(0.120, 0.360, 0.750),
    vec3(0.080, 0.180, 0.400), vec3(0.070, 0.070, 0.080), vec3(0.400, 0.100, 0.070),
    vec3(0.750, 0.200, 0.100), vec3(0.950, 0.450, 0.200), vec3(1.000, 0.780, 0.450));
// Sequential, light theme: viridis (perceptually uniform, dark blue-violet to yellow).
const vec3 sequential_light[9] = vec3[](
    vec3(0.267, 0.005, 0.329), vec3(0.279, 0.175, 0.483), vec3(0.230, 0.322, 0.546),
    vec3(0.173, 0.449, 0.558), vec3(0.128, 0.567, 0.551), vec3(0.158, 0.684, 0.502),
    vec3(0.369, 0.789, 0.383), vec3(0.678, 0.864, 0.190), vec3(0.993, 0.906, 0.144));
// Sequential, dark theme: inferno (perceptually uniform, black through red to pale yellow).
const vec3 sequential_dark[9] = vec3[](
    vec3(0.001, 0.000, 0.014), vec3(0.122, 0.047, 0.282), vec3(0.333, 0.059, 0.427),
    vec3(0.533, 0.133, 0.416), vec3(0.729, 0.212, 0.333), vec3(0.890, 0.349, 0.200),
    vec3(0.976, 0.557, 0.035), vec3(0.976, 0.796, 0.208), vec3(0.988, 1.000, 0.643));

bool is_missing(float value) {
    // By the bits: a NaN test that no optimisation can fold away.
    return (floatBitsToUint(value) & 0x7fffffffu) > 0x7f800000u;
}

vec3 lookup(const vec3 stops[9], float t) {
    float position = clamp(t, 0.0, 1.0) * 8.0;
    int index = min(int(position), 7);
    return mix(stops[index], stops[index + 1], position - float(index));
}

vec3 map_value(float value) {
    float span = display_range.y - display_range.x;
    float t = span != 0.0 ? (value - display_range.x) / span : (value < display_range.x ? 0.0 : 1.0);
    bool dark = dark_mode != 0u;
    if (color_map == 1u) return dark ? lookup(sequential_dark, t) : lookup(sequential_light, t);
    return dark ? lookup(diverging_dark, t) : lookup(diverging_light, t);
}

void main() {
    if (any(lessThan(image_uv, vec2(0.0))) || any(greaterThan(image_uv, vec2(1.0)))) discard;
    float value = texture(texture1, image_uv).r;
    if (is_missing(value)) discard;
    if (color == 1u) {
        frag_color = vec4(map_value(value), 1.0);
    } else {
        frag_color = vec4(vec3(clamp(value * grey_gain, 0.0, 1.0)), 1.0);
    }
}

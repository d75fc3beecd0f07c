#version 450
// The composition's full-screen passes, one per specialised mode: 0 copy,
// 1 bloom down-sample, 2 horizontal blur, 3 vertical blur, 4 bloom composite,
// 5 gamma ramp. The source bloom and gamma ramp compute what the OpenGL
// source look computes.

layout(constant_id = 2) const uint mode = 0u;

layout(set = 0, binding = 0) uniform sampler2D image;
layout(set = 0, binding = 2) uniform sampler2D secondImage;
layout(set = 0, binding = 3) uniform sampler2D ramp;

layout(std140, set = 0, binding = 1) uniform Globals {
    mat4 viewProjection;
    vec4 cameraPosition;
    vec4 sunDirection;
    vec4 ambient;
    vec4 sunColor;
    vec4 fogColor;
    vec4 fog;
    vec4 bloom;  // threshold, blur width, highlight, scene intensity
    float bloomGlow;
    float bloomEnabled;
    vec2 bloomSize;
    vec4 cameraAxis;
    mat4 sourceView;
    float gammaPresent;
    float pbr;
    float rayTracedShadows;
    float reserved;
} globals;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

// The source drew its bloom passes on a screen quad enlarged by half a percent.
vec2 bloom_coordinate(vec2 screen) { return (screen * 2.0 + 0.005) / 2.01; }

vec4 down_sample(vec2 p) {
    vec4 sum = texture(image, p) + texture(image, p + vec2(0.01, 0.0)) + texture(image, p + vec2(0.0, 0.01)) +
               texture(image, p + vec2(0.01, 0.01));
    vec4 result = 0.25 * sum;
    // The highlight selection lives only in alpha.
    result.a = smoothstep(globals.bloom.x, 1.0, dot(result.rgb, vec3(0.3, 0.59, 0.11)));
    return result;
}

// 21 taps of one twentieth: a blur has a gain of 1.05.
vec4 blur(vec2 p, vec2 axis) {
    vec4 sum = vec4(0.0);
    for (int tap = 0; tap <= 20; ++tap) sum += texture(image, p + axis * (float(tap - 10) * 0.015 * globals.bloom.y)) / 20.0;
    return sum;
}

vec4 composite(vec2 p) {
    vec4 original = texture(image, p);
    vec4 blurred = texture(secondImage, p);
    vec4 result = globals.bloom.w * original + globals.bloomGlow * blurred + vec4(globals.bloom.z * blurred.a);
    result.a = 1.0;
    return result;
}

vec4 gamma_ramp(vec2 p) {
    vec4 value = texture(image, p);
    vec3 index = floor(clamp(value.rgb, 0.0, 1.0) * 255.0 + 0.5);
    return vec4(texture(ramp, vec2((index.r + 0.5) / 256.0, 0.5)).r, texture(ramp, vec2((index.g + 0.5) / 256.0, 0.5)).g,
                texture(ramp, vec2((index.b + 0.5) / 256.0, 0.5)).b, value.a);
}

void main() {
    if (mode == 1u) {
        colour = down_sample(bloom_coordinate(uv));
    } else if (mode == 2u) {
        // The "horizontal" blur steps along V and the "vertical" one along U, as the source did.
        colour = blur(bloom_coordinate(uv), vec2(0.0, 1.0));
    } else if (mode == 3u) {
        colour = blur(bloom_coordinate(uv), vec2(1.0, 0.0));
    } else if (mode == 4u) {
        colour = composite(bloom_coordinate(uv));
    } else if (mode == 5u) {
        colour = gamma_ramp(uv);
    } else {
        colour = texture(image, uv);
    }
}

#version 450
// The composition's full-screen passes, one per specialised mode: 0 copy,
// 1 bloom down-sample, 2 horizontal blur, 3 vertical blur, 4 bloom composite,
// 5 gamma ramp. The source bloom and gamma ramp compute what the OpenGL
// source look computes. Modes 9 to 17 are the quality passes: 9 view normals,
// 10 ambient occlusion, 11 and 12 its bilateral blur, 13 bloom bright pass,
// 14 and 15 its blur, 16 occlusion, bloom, exposure and tone mapping, 17
// FXAA; they run the OpenGL renderer's own post library.
#extension GL_GOOGLE_include_directive : require

#define VREL_QUALITY_TEXTURE texture
#include "post_library.glsl"

layout(constant_id = 2) const uint mode = 0u;

layout(set = 0, binding = 0) uniform sampler2D image;
layout(set = 0, binding = 2) uniform sampler2D secondImage;
layout(set = 0, binding = 3) uniform sampler2D ramp;
layout(set = 0, binding = 4) uniform sampler2D depthInput;
layout(set = 0, binding = 5) uniform sampler2D normalInput;
layout(set = 0, binding = 6) uniform sampler2D occlusionInput;
layout(set = 0, binding = 7) uniform sampler2D bloomInput;

// FXAA, SSAO samples, PBR, HDR; exposure multiplier, bloom strength, ACES,
// SSAO radius; texel size, SSAO bias, cascade count.
layout(std140, set = 0, binding = 11) uniform Quality {
    vec4 group1;
    vec4 group2;
    vec4 group3;
} quality;

// The camera's projection and its inverse in Vulkan's clip conventions.
layout(std140, set = 0, binding = 14) uniform Camera {
    mat4 projection;
    mat4 inverseProjection;
} camera;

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

// The scene pass clears depth to 1 and writes depth 0 to 1.
const vec2 depthScaleBias = vec2(1.0, 0.0);
const float backgroundDepth = 1.0;

vec4 view_normal(vec2 p) {
    vec4 world = texture(normalInput, p);
    if (world.w <= 0.0) return vec4(0.5, 0.5, 1.0, 1.0);
    vec3 n = mat3(globals.sourceView) * world.xyz;
    if (dot(n, n) <= 1.0e-12) return vec4(0.5, 0.5, 1.0, 1.0);
    return vec4(normalize(n) * 0.5 + 0.5, 1.0);
}

float bilateral(vec2 p, vec2 axis) {
    float radius = quality.group2.w;
    return vrel_quality_ao_bilateral(occlusionInput, depthInput, normalInput, p, quality.group3.xy, axis,
                                     camera.inverseProjection, depthScaleBias, backgroundDepth,
                                     max(radius * 0.1, 0.001), 0.8);
}

// Occlusion and bloom only where their passes ran; tone mapping only with
// internal HDR, else the exposed colour is clamped as it is.
vec4 quality_composite(vec2 p) {
    vec4 c = texture(image, p);
    vec3 colour = c.rgb;
    if (quality.group1.y > 0.0) colour *= texture(occlusionInput, p).r;
    if (quality.group2.y > 0.0) colour += texture(bloomInput, p).rgb * quality.group2.y;
    if (quality.group1.w >= 0.5) return vec4(vrel_quality_tone_map(colour, quality.group2.x, quality.group2.z), c.a);
    return vec4(clamp(colour * quality.group2.x, 0.0, 1.0), c.a);
}

void main() {
    if (mode == 9u) {
        colour = view_normal(uv);
    } else if (mode == 10u) {
        float a = vrel_quality_ssao(depthInput, normalInput, uv, quality.group3.xy, camera.projection,
                                    camera.inverseProjection, depthScaleBias, backgroundDepth, quality.group2.w,
                                    quality.group3.z, int(quality.group1.y));
        colour = vec4(a, a, a, 1.0);
    } else if (mode == 11u) {
        float a = bilateral(uv, vec2(1.0, 0.0));
        colour = vec4(a, a, a, 1.0);
    } else if (mode == 12u) {
        float a = bilateral(uv, vec2(0.0, 1.0));
        colour = vec4(a, a, a, 1.0);
    } else if (mode == 13u) {
        colour = vec4(vrel_quality_bloom_bright(texture(image, uv).rgb, 1.0), 1.0);
    } else if (mode == 14u || mode == 15u) {
        // The bloom targets are half size: step by their own texels.
        vec2 texel = 1.0 / vec2(textureSize(image, 0));
        // A branch per axis: a vector chosen by the specialised mode in one
        // expression comes out as the wrong axis on lavapipe.
        if (mode == 14u)
            colour = vec4(vrel_quality_gaussian(image, uv, texel, vec2(1.0, 0.0)), 1.0);
        else
            colour = vec4(vrel_quality_gaussian(image, uv, texel, vec2(0.0, 1.0)), 1.0);
    } else if (mode == 16u) {
        colour = quality_composite(uv);
    } else if (mode == 17u) {
        colour = vec4(vrel_quality_fxaa(image, uv, quality.group3.xy), texture(image, uv).a);
    } else if (mode == 1u) {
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

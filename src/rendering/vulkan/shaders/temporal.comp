#version 460
// Denoising of the traced image. The first pass blends each pixel with its
// reprojected history when the previous frame saw the same surface there
// (world position, normal and material identifier agree) and stores this
// frame's surface for the next one; the later passes of high denoising are
// edge-aware spatial filters whose taps spread by the step width.
#extension GL_EXT_nonuniform_qualifier : require

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform sampler2D colourInput;
layout(set = 0, binding = 1) uniform sampler2D gPosition;
layout(set = 0, binding = 2) uniform sampler2D gNormal;
layout(set = 0, binding = 3) uniform sampler2D previousColour;    // A: denoised colour
layout(set = 0, binding = 4) uniform sampler2D previousPosition;  // B: world position, view depth
layout(set = 0, binding = 5) uniform sampler2D previousNormal;    // C: normal, material identifier
layout(set = 0, binding = 6, rgba16f) uniform writeonly image2D colourOutput;
layout(set = 0, binding = 7, rgba32f) uniform writeonly image2D currentPosition;
layout(set = 0, binding = 8, rgba16f) uniform writeonly image2D currentNormal;
layout(set = 0, binding = 9) uniform sampler2D gSurface;
layout(set = 0, binding = 10) uniform sampler2D previousMoments;  // D: luminance moments, history length
layout(set = 0, binding = 11, rgba32f) uniform writeonly image2D currentMoments;
layout(std430, set = 0, binding = 12) buffer Counters {
    uint reflectionQueries;
    uint shadowQueries;
    uint giQueries;
    uint validPixels;
    uint historyAccepted;
    uint historyRejected;
} counters;

layout(push_constant) uniform Push {
    mat4 previousViewProjection;
    uint width;
    uint height;
    uint flags;
    uint step;
} push;

shared uint groupAccepted;
shared uint groupRejected;

float luminance(vec3 c) {
    return dot(c, vec3(0.2126, 0.7152, 0.0722));
}

bool finiteColour(vec4 c) {
    return !any(isnan(c)) && !any(isinf(c));
}

void temporalPass(ivec2 pixel, inout uint accepted, inout uint rejected) {
    vec4 current = texelFetch(colourInput, pixel, 0);
    vec4 positionSample = texelFetch(gPosition, pixel, 0);
    vec4 normalSample = texelFetch(gNormal, pixel, 0);
    float material = texelFetch(gSurface, pixel, 0).w;
    bool geometry = normalSample.w > 0.5;
    vec4 result = current;
    vec4 moments = vec4(luminance(current.rgb), luminance(current.rgb) * luminance(current.rgb), 1.0, 0.0);
    if (geometry) {
        bool reuse = (push.flags & 1u) != 0u;
        float weight = (push.flags & 2u) != 0u ? 0.9 : 0.8;
        bool blended = false;
        if (reuse) {
            vec4 clip = push.previousViewProjection * vec4(positionSample.xyz, 1.0);
            if (clip.w > 0.0) {
                vec2 uv = clip.xy / clip.w * 0.5 + 0.5;
                ivec2 previous = ivec2(floor(uv * vec2(push.width, push.height)));
                if (all(greaterThanEqual(previous, ivec2(0))) &&
                    all(lessThan(previous, ivec2(push.width, push.height)))) {
                    vec4 oldPosition = texelFetch(previousPosition, previous, 0);
                    vec4 oldNormal = texelFetch(previousNormal, previous, 0);
                    float tolerance = 0.02 * max(abs(positionSample.w), 1.0);
                    bool same = distance(oldPosition.xyz, positionSample.xyz) <= tolerance &&
                                dot(oldNormal.xyz, normalize(normalSample.xyz)) > 0.9 &&
                                abs(oldNormal.w - material) < 0.5;
                    if (same) {
                        vec4 history = texelFetch(previousColour, previous, 0);
                        vec4 oldMoments = texelFetch(previousMoments, previous, 0);
                        vec4 blend = mix(current, history, weight);
                        if (finiteColour(blend) && finiteColour(oldMoments)) {
                            result = blend;
                            moments.xy = mix(moments.xy, oldMoments.xy, weight);
                            moments.z = min(oldMoments.z + 1.0, 255.0);
                            blended = true;
                        }
                    }
                }
            }
        }
        if (blended)
            accepted = 1u;
        else
            rejected = 1u;
    }
    imageStore(colourOutput, pixel, result);
    imageStore(currentPosition, pixel, geometry ? positionSample : vec4(0.0, 0.0, 0.0, -1.0));
    imageStore(currentNormal, pixel, geometry ? vec4(normalize(normalSample.xyz), material) : vec4(0.0));
    imageStore(currentMoments, pixel, moments);
}

void spatialPass(ivec2 pixel) {
    vec4 centre = texelFetch(colourInput, pixel, 0);
    vec4 normalSample = texelFetch(gNormal, pixel, 0);
    if (normalSample.w <= 0.5) {
        imageStore(colourOutput, pixel, centre);
        return;
    }
    vec3 normal = normalize(normalSample.xyz);
    float depth = texelFetch(gPosition, pixel, 0).w;
    float material = texelFetch(gSurface, pixel, 0).w;
    const float kernel[3] = float[3](0.375, 0.25, 0.0625);
    vec4 sum = vec4(0.0);
    float total = 0.0;
    int step = int(push.step);
    for (int y = -2; y <= 2; ++y) {
        for (int x = -2; x <= 2; ++x) {
            ivec2 tap = pixel + ivec2(x, y) * step;
            if (any(lessThan(tap, ivec2(0))) || any(greaterThanEqual(tap, ivec2(push.width, push.height)))) continue;
            vec4 tapNormal = texelFetch(gNormal, tap, 0);
            if (tapNormal.w <= 0.5 || abs(texelFetch(gSurface, tap, 0).w - material) >= 0.5) continue;
            float tapDepth = texelFetch(gPosition, tap, 0).w;
            float w = kernel[abs(x)] * kernel[abs(y)];
            w *= pow(max(dot(normalize(tapNormal.xyz), normal), 0.0), 32.0);
            w *= exp(-abs(tapDepth - depth) / (0.05 * max(abs(depth), 1.0) * float(step)));
            sum += texelFetch(colourInput, tap, 0) * w;
            total += w;
        }
    }
    imageStore(colourOutput, pixel, total > 0.0 ? sum / total : centre);
}

void main() {
    if (gl_LocalInvocationIndex == 0u) {
        groupAccepted = 0u;
        groupRejected = 0u;
    }
    barrier();
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    bool inside = pixel.x < int(push.width) && pixel.y < int(push.height);
    bool first = push.step == 1u;
    uint accepted = 0u, rejected = 0u;
    if (inside) {
        if (first)
            temporalPass(pixel, accepted, rejected);
        else
            spatialPass(pixel);
    }
    if (accepted != 0u) atomicAdd(groupAccepted, accepted);
    if (rejected != 0u) atomicAdd(groupRejected, rejected);
    barrier();
    // Two additions a workgroup, for the temporal pass only.
    if (gl_LocalInvocationIndex == 0u && first) {
        atomicAdd(counters.historyAccepted, groupAccepted);
        atomicAdd(counters.historyRejected, groupRejected);
    }
}

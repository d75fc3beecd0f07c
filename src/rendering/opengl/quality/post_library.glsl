#ifndef VREL_QUALITY_POST_GLSL
#define VREL_QUALITY_POST_GLSL
#ifndef VREL_QUALITY_TEXTURE
#define VREL_QUALITY_TEXTURE texture2D
#endif
// NaN fails both comparisons, so it is never finite.
bool vrel_post_finite(float x) { return x >= -1.0e10 && x <= 1.0e10; }
float vrel_post_channel(float x) { return x >= 0.0 ? min(x, 1.0e10) : 0.0; }
vec3 vrel_post_rgb(vec3 c) { return vec3(vrel_post_channel(c.r), vrel_post_channel(c.g), vrel_post_channel(c.b)); }
bool vrel_post_valid_uv(vec2 uv) { return uv.x >= 0.0 && uv.x <= 1.0 && uv.y >= 0.0 && uv.y <= 1.0; }
bool vrel_post_valid_texel(vec2 t) { return t.x > 0.0 && t.x <= 1.0 && t.y > 0.0 && t.y <= 1.0; }
vec2 vrel_post_uv(vec2 uv, vec2 t) { return clamp(uv, t * 0.5, vec2(1.0) - t * 0.5); }
vec3 vrel_post_sample(sampler2D image, vec2 uv, vec2 t) {
    return vrel_post_rgb(VREL_QUALITY_TEXTURE(image, vrel_post_uv(uv, t)).rgb);
}
float vrel_post_luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
float vrel_post_fxaa_step(int i) {
    if (i == 0) return 1.5;
    if (i <= 4) return 2.0;
    if (i <= 6) return 4.0;
    return 8.0;
}
// For display-encoded colour only; never for depth or normals.
vec3 vrel_quality_fxaa(sampler2D image, vec2 uv, vec2 t) {
    if (!vrel_post_valid_uv(uv) || !vrel_post_valid_texel(t)) return vec3(0.0);
    vec3 centre = vrel_post_sample(image, uv, t);
    float m = vrel_post_luma(centre);
    float n = vrel_post_luma(vrel_post_sample(image, uv - vec2(0.0, t.y), t));
    float s = vrel_post_luma(vrel_post_sample(image, uv + vec2(0.0, t.y), t));
    float w = vrel_post_luma(vrel_post_sample(image, uv - vec2(t.x, 0.0), t));
    float e = vrel_post_luma(vrel_post_sample(image, uv + vec2(t.x, 0.0), t));
    float low = min(m, min(min(n, s), min(w, e)));
    float high = max(m, max(max(n, s), max(w, e)));
    float contrast = high - low;
    if (contrast < max(0.0625, high * 0.125)) return centre;
    float nw = vrel_post_luma(vrel_post_sample(image, uv - t, t));
    float ne = vrel_post_luma(vrel_post_sample(image, uv + vec2(t.x, -t.y), t));
    float sw = vrel_post_luma(vrel_post_sample(image, uv + vec2(-t.x, t.y), t));
    float se = vrel_post_luma(vrel_post_sample(image, uv + t, t));
    float horizontal = abs(nw - 2.0 * w + sw) + 2.0 * abs(n - 2.0 * m + s) + abs(ne - 2.0 * e + se);
    float vertical = abs(nw - 2.0 * n + ne) + 2.0 * abs(w - 2.0 * m + e) + abs(sw - 2.0 * s + se);
    bool isHorizontal = horizontal >= vertical;
    float first = isHorizontal ? n : w;
    float second = isHorizontal ? s : e;
    float gradientFirst = abs(first - m);
    float gradientSecond = abs(second - m);
    bool firstSteeper = gradientFirst >= gradientSecond;
    float gradient = max(gradientFirst, gradientSecond);
    float edgeLuma = 0.5 * (m + (firstSteeper ? first : second));
    vec2 normalStep = isHorizontal ? vec2(0.0, t.y) : vec2(t.x, 0.0);
    if (firstSteeper) normalStep = -normalStep;
    vec2 tangentStep = isHorizontal ? vec2(t.x, 0.0) : vec2(0.0, t.y);
    vec2 edgeUv = uv + normalStep * 0.5;
    vec2 endNegative = edgeUv - tangentStep;
    vec2 endPositive = edgeUv + tangentStep;
    float deltaNegative = vrel_post_luma(vrel_post_sample(image, endNegative, t)) - edgeLuma;
    float deltaPositive = vrel_post_luma(vrel_post_sample(image, endPositive, t)) - edgeLuma;
    float threshold = gradient * 0.25;
    bool doneNegative = abs(deltaNegative) >= threshold;
    bool donePositive = abs(deltaPositive) >= threshold;
    for (int i = 0; i < 12; ++i) {
        if (doneNegative && donePositive) break;
        float len = vrel_post_fxaa_step(i);
        if (!doneNegative) {
            endNegative -= tangentStep * len;
            deltaNegative = vrel_post_luma(vrel_post_sample(image, endNegative, t)) - edgeLuma;
            doneNegative = abs(deltaNegative) >= threshold || !vrel_post_valid_uv(endNegative);
        }
        if (!donePositive) {
            endPositive += tangentStep * len;
            deltaPositive = vrel_post_luma(vrel_post_sample(image, endPositive, t)) - edgeLuma;
            donePositive = abs(deltaPositive) >= threshold || !vrel_post_valid_uv(endPositive);
        }
    }
    float distanceNegative = isHorizontal ? uv.x - endNegative.x : uv.y - endNegative.y;
    float distancePositive = isHorizontal ? endPositive.x - uv.x : endPositive.y - uv.y;
    float nearestDelta = distanceNegative <= distancePositive ? deltaNegative : deltaPositive;
    float span = distanceNegative + distancePositive;
    float edgeOffset = 0.0;
    if (span > 0.0 && ((nearestDelta < 0.0) != (m < edgeLuma)))
        edgeOffset = 0.5 - min(distanceNegative, distancePositive) / span;
    float average = (2.0 * (n + s + w + e) + nw + ne + sw + se) / 12.0;
    float f = clamp(abs(average - m) / max(contrast, 1.0e-6), 0.0, 1.0);
    f = f * f * (3.0 - 2.0 * f);
    f = f * f * 0.75;
    return vrel_post_sample(image, uv + normalStep * max(edgeOffset, f), t);
}
float vrel_post_srgb(float x) { return x <= 0.0031308 ? 12.92 * x : 1.055 * pow(x, 1.0 / 2.4) - 0.055; }
// The multiplier is 2 raised to the exposure EV; the output is display sRGB.
vec3 vrel_quality_tone_map(vec3 linearHdr, float exposureMultiplier, float aces) {
    if (!(exposureMultiplier >= 0.0) || !vrel_post_finite(exposureMultiplier)) return vec3(0.0);
    vec3 x = vrel_post_rgb(vrel_post_rgb(linearHdr) * exposureMultiplier);
    vec3 mapped = aces >= 0.5 ? x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14) : x / (1.0 + x);
    mapped = clamp(mapped, 0.0, 1.0);
    return vec3(vrel_post_srgb(mapped.r), vrel_post_srgb(mapped.g), vrel_post_srgb(mapped.b));
}
// Keeps chromaticity; the threshold is scene-linear luminance before exposure.
vec3 vrel_quality_bloom_bright(vec3 linearHdr, float threshold) {
    vec3 c = vrel_post_rgb(linearHdr);
    if (!(threshold >= 0.0) || !vrel_post_finite(threshold)) return vec3(0.0);
    float l = dot(c, vec3(0.2126, 0.7152, 0.0722));
    return c * max(l - threshold, 0.0) / max(l, 1.0e-6);
}
float vrel_post_gaussian_weight(int d) {
    if (d == 0) return 0.2270270270;
    if (d == 1) return 0.1945945946;
    if (d == 2) return 0.1216216216;
    if (d == 3) return 0.0540540541;
    return 0.0162162162;
}
// Divided by the weight sum, so a clamp at the border never darkens.
vec3 vrel_quality_gaussian(sampler2D image, vec2 uv, vec2 t, vec2 axis) {
    if (!vrel_post_valid_uv(uv) || !vrel_post_valid_texel(t) || !vrel_post_finite(axis.x) ||
        !vrel_post_finite(axis.y))
        return vec3(0.0);
    vec3 sum = vec3(0.0);
    float weights = 0.0;
    for (int i = -4; i <= 4; ++i) {
        float w = vrel_post_gaussian_weight(i < 0 ? -i : i);
        sum += vrel_post_sample(image, uv + axis * t * float(i), t) * w;
        weights += w;
    }
    return sum / max(weights, 1.0e-6);
}
bool vrel_post_view_position(sampler2D depthImage, vec2 uv, mat4 inverseProjection, vec2 clipScaleBias,
                             float backgroundDepth, out vec3 position) {
    position = vec3(0.0);
    if (!vrel_post_valid_uv(uv) || !vrel_post_finite(backgroundDepth) || !vrel_post_finite(clipScaleBias.x) ||
        !vrel_post_finite(clipScaleBias.y))
        return false;
    float depth = VREL_QUALITY_TEXTURE(depthImage, uv).r;
    if (!(depth >= 0.0 && depth <= 1.0) || abs(depth - backgroundDepth) <= 1.0e-6) return false;
    vec4 h = inverseProjection * vec4(uv * 2.0 - 1.0, depth * clipScaleBias.x + clipScaleBias.y, 1.0);
    if (!vrel_post_finite(h.w) || abs(h.w) <= 1.0e-8) return false;
    position = h.xyz / h.w;
    return vrel_post_finite(position.x) && vrel_post_finite(position.y) && vrel_post_finite(position.z) &&
           position.z < -1.0e-6;
}
bool vrel_post_view_normal(sampler2D normalImage, vec2 uv, out vec3 normal) {
    normal = vec3(0.0);
    vec3 encoded = VREL_QUALITY_TEXTURE(normalImage, uv).rgb;
    if (!(encoded.x >= 0.0 && encoded.x <= 1.0 && encoded.y >= 0.0 && encoded.y <= 1.0 && encoded.z >= 0.0 &&
          encoded.z <= 1.0))
        return false;
    vec3 decoded = encoded * 2.0 - 1.0;
    float length2 = dot(decoded, decoded);
    if (!(length2 > 1.0e-6)) return false;
    normal = decoded * inversesqrt(length2);
    return true;
}
// A back-facing or inward normal never points into the surface.
vec3 vrel_post_visible_normal(vec3 unitNormal, vec3 viewPosition) {
    return dot(unitNormal, -viewPosition) < 0.0 ? -unitNormal : unitNormal;
}
// Golden-angle spiral over the hemisphere, denser near the origin.
vec3 vrel_post_hemisphere(int index, int count) {
    float fraction = (float(index) + 0.5) / float(count);
    float z = fraction;
    float radial = sqrt(max(1.0 - z * z, 0.0));
    float angle = float(index) * 2.3999632297;
    float scale = mix(0.1, 1.0, fraction * fraction);
    return vec3(cos(angle) * radial, sin(angle) * radial, z) * scale;
}
// Visibility: unoccluded, background or invalid input answers 1.
float vrel_quality_ssao(sampler2D depthImage, sampler2D normalImage, vec2 uv, vec2 t, mat4 projection,
                       mat4 inverseProjection, vec2 clipScaleBias, float backgroundDepth, float radius, float bias,
                       int sampleCount) {
    if (!vrel_post_valid_uv(uv) || !vrel_post_valid_texel(t) || !(radius > 0.0) || !vrel_post_finite(radius) ||
        !(bias >= 0.0) || !vrel_post_finite(bias) || sampleCount <= 0)
        return 1.0;
    vec2 p = vrel_post_uv(uv, t);
    vec3 origin;
    vec3 normal;
    if (!vrel_post_view_position(depthImage, p, inverseProjection, clipScaleBias, backgroundDepth, origin)) return 1.0;
    if (!vrel_post_view_normal(normalImage, p, normal)) return 1.0;
    normal = vrel_post_visible_normal(normal, origin);
    vec3 reference = abs(normal.z) < 0.999 ? vec3(0.0, 0.0, 1.0) : vec3(0.0, 1.0, 0.0);
    vec3 tangent = normalize(cross(reference, normal));
    vec3 bitangent = cross(normal, tangent);
    int count = sampleCount > 16 ? 32 : 16;
    float low = min(clipScaleBias.y, clipScaleBias.x + clipScaleBias.y);
    float high = max(clipScaleBias.y, clipScaleBias.x + clipScaleBias.y);
    float occlusion = 0.0;
    for (int i = 0; i < 32; ++i) {
        if (i >= count) break;
        vec3 k = vrel_post_hemisphere(i, count);
        vec3 point = origin + radius * (tangent * k.x + bitangent * k.y + normal * k.z);
        if (!(point.z < -1.0e-6)) continue;
        vec4 clip = projection * vec4(point, 1.0);
        if (!(clip.w > 1.0e-8) || !vrel_post_finite(clip.w)) continue;
        vec3 ndc = clip.xyz / clip.w;
        if (!vrel_post_finite(ndc.x) || !vrel_post_finite(ndc.y) || !vrel_post_finite(ndc.z)) continue;
        if (ndc.z < low || ndc.z > high) continue;
        vec2 s = ndc.xy * 0.5 + 0.5;
        if (!vrel_post_valid_uv(s)) continue;
        s = vrel_post_uv(s, t);
        vec3 surface;
        if (!vrel_post_view_position(depthImage, s, inverseProjection, clipScaleBias, backgroundDepth, surface))
            continue;
        float range = smoothstep(0.0, 1.0, radius / max(abs(origin.z - surface.z), 1.0e-6));
        if (surface.z >= point.z + bias) occlusion += range;
    }
    return clamp(1.0 - occlusion / float(count), 0.0, 1.0);
}
// Background never bleeds into geometry: its samples fail the position test.
float vrel_quality_ao_bilateral(sampler2D aoImage, sampler2D depthImage, sampler2D normalImage, vec2 uv, vec2 t,
                                vec2 axis, mat4 inverseProjection, vec2 clipScaleBias, float backgroundDepth,
                                float depthSigma, float normalCosThreshold) {
    if (!vrel_post_valid_uv(uv) || !vrel_post_valid_texel(t) || !vrel_post_finite(axis.x) ||
        !vrel_post_finite(axis.y) || !(depthSigma > 0.0) || !vrel_post_finite(depthSigma) ||
        !(normalCosThreshold >= 0.0 && normalCosThreshold < 1.0))
        return 1.0;
    vec2 c = vrel_post_uv(uv, t);
    vec3 centre;
    vec3 centreNormal;
    if (!vrel_post_view_position(depthImage, c, inverseProjection, clipScaleBias, backgroundDepth, centre)) return 1.0;
    if (!vrel_post_view_normal(normalImage, c, centreNormal)) return 1.0;
    float sum = 0.0;
    float weights = 0.0;
    for (int i = -4; i <= 4; ++i) {
        vec2 s = c + axis * t * float(i);
        if (!vrel_post_valid_uv(s)) continue;
        s = vrel_post_uv(s, t);
        vec3 position;
        vec3 normal;
        if (!vrel_post_view_position(depthImage, s, inverseProjection, clipScaleBias, backgroundDepth, position))
            continue;
        if (!vrel_post_view_normal(normalImage, s, normal)) continue;
        float similarity = dot(centreNormal, normal);
        if (similarity <= normalCosThreshold) continue;
        float occlusion = VREL_QUALITY_TEXTURE(aoImage, s).r;
        if (!(occlusion >= 0.0 && occlusion <= 1.0)) continue;
        float d = abs(position.z - centre.z) / depthSigma;
        if (!(d < 8.0)) continue;
        float w = vrel_post_gaussian_weight(i < 0 ? -i : i) * exp(-0.5 * d * d) *
                  smoothstep(normalCosThreshold, 1.0, similarity);
        sum += occlusion * w;
        weights += w;
    }
    return weights <= 1.0e-8 ? 1.0 : clamp(sum / weights, 0.0, 1.0);
}
#endif

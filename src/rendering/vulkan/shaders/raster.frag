#version 450
// The raster fragment stage. Scene pipelines write the source-look colour and
// the four G-buffer attachments: 1 world position and view depth, 2 world
// unit normal with w 1 on geometry, 3 metallic, roughness, reflectivity and
// draw identifier, 4 linear albedo and alpha.
#extension GL_GOOGLE_include_directive : require

#include "raster_interface.glsl"
#include "source_lighting.glsl"
#include "source_material.glsl"

layout(set = 0, binding = 0) uniform sampler2D texture0;
layout(set = 0, binding = 2) uniform sampler2D texture1;
layout(set = 0, binding = 3) uniform sampler2D texture2;
layout(set = 0, binding = 4) uniform sampler2D texture3;
layout(set = 0, binding = 5) uniform sampler2D skin1;
layout(set = 0, binding = 6) uniform sampler2D skin2;
layout(set = 0, binding = 7) uniform sampler2D skin3;
layout(set = 0, binding = 8) uniform sampler2D skin4;
layout(set = 0, binding = 9) uniform samplerCube materialCube;
// FXAA, SSAO samples, PBR, internal HDR; the rest belongs to the post passes.
layout(std140, set = 0, binding = 11) uniform Quality {
    vec4 group1;
    vec4 group2;
    vec4 group3;
} quality;
// Four cascades of the supplemental sun shadows (a cleared 1x1 map without them).
layout(set = 0, binding = 12) uniform sampler2DArray shadowMap;

layout(location = 0) in vec2 uv0;
layout(location = 1) in vec2 uv1;
layout(location = 2) in vec3 nativeWorldPosition;
layout(location = 3) in vec3 nativeWorldNormal;
layout(location = 4) in vec3 tangentView;
layout(location = 5) in vec3 tangentSun;
layout(location = 6) in vec3 cubeDirection;
layout(location = 7) in vec4 vertexDiffuse;
layout(location = 8) in vec3 vertexSpecular;
layout(location = 9) in float vertexFog;
layout(location = 10) in vec4 sourceClip;
layout(location = 11) in vec3 sourceIndirectDiffuse;
layout(location = 12) in vec3 sourceIndirectSpecular;

layout(location = 0) out vec4 outColour;
layout(location = 1) out vec4 outPosition;
layout(location = 2) out vec4 outNormal;
layout(location = 3) out vec4 outSurface;
layout(location = 4) out vec4 outAlbedo;

float srgb_channel(float v) { return v <= 0.04045 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4); }
vec3 srgb_to_linear(vec3 c) { return vec3(srgb_channel(c.r), srgb_channel(c.g), srgb_channel(c.b)); }

void write_plain(vec4 colour) {
    outColour = colour;
    outPosition = vec4(0.0);
    outNormal = vec4(0.0);
    outSurface = vec4(0.0);
    outAlbedo = vec4(0.0);
}

// The terrain techniques sample the material skin of the pass being drawn.
vec4 terrain_sample(vec2 coordinates) {
    if (push.passIndex == 0u) return texture(skin1, coordinates);
    if (push.passIndex == 1u) return texture(skin2, coordinates);
    if (push.passIndex == 2u) return texture(skin3, coordinates);
    return texture(skin4, coordinates);
}

// The source-look colour of a world or sky draw; `base` receives the
// material's base texel for the albedo attachment, `normal` the normal-map
// texel, and `direct` the share of the colour that the selected source sun's
// direct light gave it.
vec4 source_material(out vec4 base, out vec4 normal, out vec3 direct) {
    uint technique = material.technique;
    bool textured = (material.textureMask & 1u) != 0u;
    vec4 b = textured ? texture(texture0, uv0) : vec4(1.0);
    vec4 N = vec4(0.5, 0.5, 1.0, 1.0);
    vec4 c = vec4(0.0);
    vec4 skill1 = material.skills[0];
    vec4 sourceAmbient = material.ambient;
    vec4 zeroAmbient = vec4(0.0, 0.0, 0.0, sourceAmbient.a);
    float reflectionWeight = material.skills[2].x;
    bool fixedAlphaModulate = sourceLighting.options.z == 4u;
    vec4 result;
    vec3 indirect = vec3(0.0);
    direct = vec3(0.0);
    if (technique >= 1u && technique <= 9u) {
        N = (technique == 4u || technique == 9u) ? texture(texture1, uv0)
            : (technique <= 3u ? texture(skin1, uv0) : texture(skin2, uv0));
        float mask = (technique == 3u || technique == 6u) ? N.a : 1.0;
        // The sun's share is the same shading without the material's ambient.
        if (technique == 5u || technique == 6u) {
            vec4 L = texture(skin1, uv1);
            result = vrel_normal_shadow_shade(b, N, L, tangentView, tangentSun, skill1, sourceAmbient, mask);
            direct = vrel_normal_shadow_shade(b, N, L, tangentView, tangentSun, skill1, zeroAmbient, mask).rgb;
        } else if (technique >= 7u) {
            c = texture(materialCube, cubeDirection);
            if (technique == 8u) {
                result = vrel_cube_normal_car_shade(b, c, N, tangentView, tangentSun, skill1, sourceAmbient,
                                                    reflectionWeight);
                direct = vrel_cube_normal_car_shade(b, c, N, tangentView, tangentSun, skill1, zeroAmbient,
                                                    reflectionWeight).rgb;
            } else {
                result = vrel_cube_normal_shade(b, c, N, tangentView, tangentSun, skill1, sourceAmbient,
                                                reflectionWeight);
                direct = vrel_cube_normal_shade(b, c, N, tangentView, tangentSun, skill1, zeroAmbient,
                                                reflectionWeight).rgb;
            }
        } else {
            result = vrel_normal_shade(b, N, tangentView, tangentSun, skill1, sourceAmbient, mask);
            direct = vrel_normal_shade(b, N, tangentView, tangentSun, skill1, zeroAmbient, mask).rgb;
        }
    } else if (technique == 10u || technique == 11u) {
        c = texture(materialCube, cubeDirection);
        result = vec4(vrelFixedEnvironment(b.rgb, vertexDiffuse.rgb, c.rgb, material.textureFactor.a),
                      vrelFixedTextureAlpha(b.a, vertexDiffuse.a, fixedAlphaModulate));
        indirect = vrelFixedEnvironment(b.rgb, sourceIndirectDiffuse, c.rgb, material.textureFactor.a);
    } else if (technique == 12u) {
        vec4 L = texture(skin1, uv1);
        result = vec4(vrelFixedShadow(L.rgb, vertexDiffuse.rgb, b.rgb),
                      vrelFixedTextureAlpha(L.a, vertexDiffuse.a, fixedAlphaModulate));
        indirect = vrelFixedShadow(L.rgb, sourceIndirectDiffuse, b.rgb);
    } else if (technique >= 13u && technique <= 18u) {
        vec4 tiled = terrain_sample(uv1 * push.passScale);
        float alpha = push.passIndex == 0u ? tiled.a : terrain_sample(uv0).a;
        result = vec4(vrelTerrainBase(tiled.rgb, vertexDiffuse.rgb), alpha);
        indirect = vrelTerrainBase(tiled.rgb, sourceIndirectDiffuse);
        b = tiled;
    } else if (technique == 19u) {
        vec4 bump = texture(skin1, vrelTextureTransform(material.textureTransform, uv1));
        b = texture(texture0, vrelWaterBumpCoordinates(uv1, bump.rg, material.bumpMatrix));
        result = vec4(vrelFixedWater(b.rgb, vertexDiffuse.rgb),
                      vrelFixedTextureAlpha(bump.a, vertexDiffuse.a, fixedAlphaModulate));
        indirect = vrelFixedWater(b.rgb, sourceIndirectDiffuse);
    } else {
        // An unlit image inspection shows its texels times the tint, without the 2x modulation.
        bool lit = vrel_source_lit();
        result = vec4(vrelFixedModel(b.rgb, vertexDiffuse.rgb, lit),
                      vrelFixedTextureAlpha(b.a, vertexDiffuse.a, fixedAlphaModulate));
        indirect = vrelFixedModel(b.rgb, sourceIndirectDiffuse, lit);
    }
    if (technique == 0u || technique >= 10u) {
        result.rgb = clamp(result.rgb + vertexSpecular, 0.0, 1.0);
        indirect = clamp(indirect + sourceIndirectSpecular, 0.0, 1.0);
        direct = (result.rgb - indirect) * vertexFog;
        result.rgb = mix(sourceLighting.fogColor.rgb, result.rgb, vertexFog);
    }
    base = b;
    normal = N;
    return result;
}

// Visibility of the sun at a world position: the cascade by view distance,
// then a bilinear blend of four depth comparisons with the receiver biased by
// half a texel plus a slope term of one texel. Outside every cascade is lit.
float sun_visibility(vec3 worldPosition, float nl) {
    int count = int(shadows.cascadeCountTexel.x);
    if (count <= 0) return 1.0;
    float z = dot(shadows.cameraForward.xyz, worldPosition - shadows.cameraPosition.xyz);
    int cascade = -1;
    for (int i = 0; i < 4; ++i) {
        if (i < count && z >= 0.0 && z <= shadows.splits[i]) {
            cascade = i;
            break;
        }
    }
    if (cascade < 0) return 1.0;
    vec4 clip = shadows.lightViewProjection[cascade] * vec4(worldPosition, 1.0);
    if (clip.w <= 0.0) return 1.0;
    vec3 projected = clip.xyz / clip.w;
    vec2 local = projected.xy * 0.5 + 0.5;
    float depth = projected.z * 0.5 + 0.5;
    if (any(lessThan(local, vec2(0.0))) || any(greaterThan(local, vec2(1.0))) || depth < 0.0 || depth > 1.0)
        return 1.0;
    float c = clamp(nl, 0.0, 1.0);
    float slope = min(sqrt(max(1.0 - c * c, 0.0)) / max(c, 0.1), 1.0);
    float reference = depth - max(shadows.halfTexelBias[cascade], 0.0) - max(shadows.texelBias[cascade], 0.0) * slope;
    float texel = shadows.cascadeCountTexel.y;
    vec2 q = local / texel - 0.5;
    vec2 lower = clamp((floor(q) + 0.5) * texel, vec2(texel * 0.5), vec2(1.0 - texel * 0.5));
    vec2 upper = clamp(lower + texel, vec2(texel * 0.5), vec2(1.0 - texel * 0.5));
    float layer = float(cascade);
    float s00 = step(reference, texture(shadowMap, vec3(lower, layer)).r);
    float s10 = step(reference, texture(shadowMap, vec3(upper.x, lower.y, layer)).r);
    float s01 = step(reference, texture(shadowMap, vec3(lower.x, upper.y, layer)).r);
    float s11 = step(reference, texture(shadowMap, vec3(upper, layer)).r);
    vec2 f = fract(q);
    return mix(mix(s00, s10, f.x), mix(s01, s11, f.x), f.y);
}

vec3 unit_or_zero(vec3 v) { return length(v) > 0.0 ? normalize(v) : vec3(0.0); }

// Takes the shadowed part of the selected source sun's direct share out of
// the source-look colour, as the OpenGL renderer does: a surface the source
// sun does not light keeps its look. The sun is known for a normal-mapped
// technique (its tangent-space sun) and for a draw whose lighting names an
// enabled sun light; the view must be known as well.
vec3 apply_sun_shadow(vec3 colour, vec3 direct, vec4 N) {
    uint technique = material.technique;
    bool normalMapped = technique >= 1u && technique <= 9u;
    if (shadows.cascadeCountTexel.x <= 0.0 || globals.fog.w < 0.5) return colour;
    if (!normalMapped && !vrel_source_sun_lit()) return colour;
    vec3 n = normalMapped ? 2.0 * N.rgb - 1.0 : nativeWorldNormal;
    vec3 light;
    if (normalMapped) {
        light = tangentSun;
    } else {
        // The sun light's direction is in source axes (y up); the world is z up.
        vec3 d = sourceLighting.lights[sourceLighting.options.w - 1u].directionType.xyz;
        light = -d.xzy;
    }
    float nl = max(dot(unit_or_zero(n), unit_or_zero(light)), 0.0);
    return colour + direct * (sun_visibility(nativeWorldPosition, nl) - 1.0);
}

void main() {
    if (VREL_SHADOW != 0u) {
        if (push.overlayMode == 1u && texture(texture0, uv0).a < push.alphaReference) discard;
        return;
    }
    if (VREL_UI_QUAD != 0u) {
        write_plain(push.tint * texture(texture0, uv0));
        return;
    }
    if (VREL_EFFECT != 0u) {
        vec4 result = vertexDiffuse * texture(texture0, uv0);
        result.rgb = clamp(result.rgb, 0.0, 1.0);
        if (push.overlayMode != 0u && result.a < push.alphaReference) discard;
        write_plain(result);
        return;
    }
    if (VREL_OVERLAY_MESH != 0u) {
        // The source camera's frustum stays in force after the fit into the canvas.
        if (abs(sourceClip.x) > sourceClip.w || abs(sourceClip.y) > sourceClip.w) discard;
        vec4 sampled = texture(texture0, uv0);
        float multiplier = sourceLighting.materialParams.y;
        vec3 colour = clamp(multiplier * sampled.rgb * vertexDiffuse.rgb + vertexSpecular, 0.0, 1.0);
        float alpha = vrelFixedTextureAlpha(sampled.a, vertexDiffuse.a, push.overlayMode != 2u);
        if (push.overlayMode != 0u && alpha < push.alphaReference) discard;
        write_plain(vrel_source_apply_fog(vec4(colour, alpha), vertexFog));
        return;
    }

    vec4 base;
    vec4 normalTexel;
    vec3 direct;
    vec4 result = source_material(base, normalTexel, direct);
    if (push.overlayMode == 1u && result.a < push.alphaReference) discard;
    if (VREL_SKY == 0u) result.rgb = apply_sun_shadow(result.rgb, direct, normalTexel);
    // With internal HDR the scene image holds linear colour for the tone mapping.
    if (quality.group1.w >= 0.5) result.rgb = srgb_to_linear(max(result.rgb, vec3(0.0)));
    outColour = result;
    outPosition = vec4(nativeWorldPosition, 1.0 / gl_FragCoord.w);
    vec3 worldNormal = length(nativeWorldNormal) > 0.0 ? normalize(nativeWorldNormal) : vec3(0.0);
    outNormal = vec4(worldNormal, VREL_SKY != 0u ? 0.0 : 1.0);
    outSurface = vec4(material.modern.xyz, material.drawIdentifier);
    outAlbedo = vec4(srgb_to_linear(clamp(base.rgb, 0.0, 1.0)), result.a);
}

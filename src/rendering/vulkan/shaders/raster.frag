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
// material's base texel for the albedo attachment.
vec4 source_material(out vec4 base) {
    uint technique = material.technique;
    bool textured = (material.textureMask & 1u) != 0u;
    vec4 b = textured ? texture(texture0, uv0) : vec4(1.0);
    vec4 N = vec4(0.5, 0.5, 1.0, 1.0);
    vec4 c = vec4(0.0);
    vec4 skill1 = material.skills[0];
    vec4 sourceAmbient = material.ambient;
    float reflectionWeight = material.skills[2].x;
    bool fixedAlphaModulate = sourceLighting.options.z == 4u;
    vec4 result;
    if (technique >= 1u && technique <= 9u) {
        N = (technique == 4u || technique == 9u) ? texture(texture1, uv0)
            : (technique <= 3u ? texture(skin1, uv0) : texture(skin2, uv0));
        float mask = (technique == 3u || technique == 6u) ? N.a : 1.0;
        if (technique == 5u || technique == 6u) {
            vec4 L = texture(skin1, uv1);
            result = vrel_normal_shadow_shade(b, N, L, tangentView, tangentSun, skill1, sourceAmbient, mask);
        } else if (technique >= 7u) {
            c = texture(materialCube, cubeDirection);
            if (technique == 8u)
                result = vrel_cube_normal_car_shade(b, c, N, tangentView, tangentSun, skill1, sourceAmbient,
                                                    reflectionWeight);
            else
                result = vrel_cube_normal_shade(b, c, N, tangentView, tangentSun, skill1, sourceAmbient,
                                                reflectionWeight);
        } else {
            result = vrel_normal_shade(b, N, tangentView, tangentSun, skill1, sourceAmbient, mask);
        }
    } else if (technique == 10u || technique == 11u) {
        c = texture(materialCube, cubeDirection);
        result = vec4(vrelFixedEnvironment(b.rgb, vertexDiffuse.rgb, c.rgb, material.textureFactor.a),
                      vrelFixedTextureAlpha(b.a, vertexDiffuse.a, fixedAlphaModulate));
    } else if (technique == 12u) {
        vec4 L = texture(skin1, uv1);
        result = vec4(vrelFixedShadow(L.rgb, vertexDiffuse.rgb, b.rgb),
                      vrelFixedTextureAlpha(L.a, vertexDiffuse.a, fixedAlphaModulate));
    } else if (technique >= 13u && technique <= 18u) {
        vec4 tiled = terrain_sample(uv1 * push.passScale);
        float alpha = push.passIndex == 0u ? tiled.a : terrain_sample(uv0).a;
        result = vec4(vrelTerrainBase(tiled.rgb, vertexDiffuse.rgb), alpha);
        b = tiled;
    } else if (technique == 19u) {
        vec4 bump = texture(skin1, vrelTextureTransform(material.textureTransform, uv1));
        b = texture(texture0, vrelWaterBumpCoordinates(uv1, bump.rg, material.bumpMatrix));
        result = vec4(vrelFixedWater(b.rgb, vertexDiffuse.rgb),
                      vrelFixedTextureAlpha(bump.a, vertexDiffuse.a, fixedAlphaModulate));
    } else {
        // An unlit image inspection shows its texels times the tint, without the 2x modulation.
        bool lit = vrel_source_lit();
        result = vec4(vrelFixedModel(b.rgb, vertexDiffuse.rgb, lit),
                      vrelFixedTextureAlpha(b.a, vertexDiffuse.a, fixedAlphaModulate));
    }
    if (technique == 0u || technique >= 10u) {
        result.rgb = clamp(result.rgb + vertexSpecular, 0.0, 1.0);
        result.rgb = mix(sourceLighting.fogColor.rgb, result.rgb, vertexFog);
    }
    base = b;
    return result;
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
    vec4 result = source_material(base);
    if (push.overlayMode == 1u && result.a < push.alphaReference) discard;
    outColour = result;
    outPosition = vec4(nativeWorldPosition, 1.0 / gl_FragCoord.w);
    vec3 worldNormal = length(nativeWorldNormal) > 0.0 ? normalize(nativeWorldNormal) : vec3(0.0);
    outNormal = vec4(worldNormal, VREL_SKY != 0u ? 0.0 : 1.0);
    outSurface = vec4(material.modern.xyz, material.drawIdentifier);
    outAlbedo = vec4(srgb_to_linear(clamp(base.rgb, 0.0, 1.0)), result.a);
}

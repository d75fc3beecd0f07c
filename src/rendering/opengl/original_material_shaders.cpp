/*
 * Holds the GLSL text of the material program's vertex main, the enhanced-quality adapter and the
 * fragment main, which build_variant joins after a header of defines and the shared libraries. The
 * vertex main swizzles into the source y-up frame and computes per-vertex source lighting and fog
 * for techniques 0 and 10 to 19 without an inspection image. It computes tangent vectors for
 * techniques 1 to 9 and cube reflection directions for 7 to 11. The fragment main shades by
 * technique, separates the source sun's direct light when enhanced shadows or PBR need it, applies
 * fog and the overlay alpha test, then calls vrel_apply_quality.
 */
#include "rendering/opengl/original_material_shaders.hpp"

namespace vrel::rendering::opengl {

// The technique, the enhanced switch and the overlay alpha test are
// compile-time constants of each program variant (VREL_TECHNIQUE,
// VREL_ENHANCED, VREL_OVERLAY): a software rasterizer runs every side of a
// uniform branch, so one program for all techniques made each fragment pay
// for all of them, and a discard that can never run still costs the early
// depth test.
// The render scene is native z-up and the source shaders are y-up: .xzy
// converts between them, only where the source effects did.
const char* const original_material_vertex_main = R"GLSL(
attribute vec3 position;
attribute vec2 uv;
attribute vec3 normal;
attribute vec2 secondaryUV;
attribute vec4 tertiaryUV;

const int technique = VREL_TECHNIQUE;
uniform mat4 nativeModel;
uniform mat4 shaderWorld;
uniform mat4 shaderWvp;
uniform mat4 worldToView;
uniform vec3 viewPosition;
uniform vec3 viewDirection;
uniform vec3 sunDirection;
uniform vec3 skill5;
uniform mat4 textureTransform;
uniform vec4 inspectionTint;
uniform bool inspectionImage;
uniform mat4 fixedNormalMatrix;
const bool qmEnhanced = VREL_ENHANCED;
uniform bool qmPbr;
uniform bool qmDirectKnown;
uniform int qmCascadeCount;

varying vec2 uv0;
varying vec2 uv1;
varying vec3 nativeWorldPosition;
varying vec3 nativeWorldNormal;
varying vec3 tangentView;
varying vec3 tangentSun;
varying vec3 cubeDirection;
varying vec4 vertexDiffuse;
varying vec3 vertexSpecular;
varying vec3 sourceIndirectDiffuse;
varying vec3 sourceIndirectSpecular;
varying float vertexFog;

void main() {
    vec4 p = vec4(position.xzy, 1.0);
    vec3 n = normal.xzy;
    nativeWorldPosition = (nativeModel * vec4(position, 1.0)).xyz;
    nativeWorldNormal = (nativeModel * vec4(normal, 0.0)).xyz;
    uv0 = uv;
    uv1 = secondaryUV;
    tangentView = vec3(0.0);
    tangentSun = vec3(0.0);
    cubeDirection = vec3(0.0);
    vertexSpecular = vec3(0.0);
    sourceIndirectDiffuse = vec3(0.0);
    sourceIndirectSpecular = vec3(0.0);
    vertexDiffuse = inspectionTint;
    vertexFog = 1.0;
    if ((technique == 0 || technique >= 10) && !inspectionImage) {
        nativeWorldNormal = (fixedNormalMatrix * vec4(normal, 0.0)).xyz;
        bool collect = qmEnhanced && qmDirectKnown && (qmPbr || qmCascadeCount > 0);
        vrel_source_vertex_diffuse_decomposed(nativeWorldPosition.xzy, nativeWorldNormal.xzy, collect, vertexDiffuse,
                                              vertexSpecular, sourceIndirectDiffuse, sourceIndirectSpecular);
        vertexFog = vrel_source_vertex_fog(nativeWorldPosition.xzy);
    }
    gl_Position = shaderWvp * p;
    if (technique >= 1 && technique <= 9) {
        vrel_normal_vertex(shaderWorld, shaderWvp, p, n, tertiaryUV.xyz, viewPosition, sunDirection, skill5,
                           gl_Position, tangentView, tangentSun);
        if (technique >= 7)
            cubeDirection = reflect(normalize(viewDirection), normalize((shaderWorld * vec4(n, 0.0)).xyz));
    }
    if (technique == 10 || technique == 11) {
        vec3 incident = normalize((worldToView * vec4(nativeWorldPosition.xzy - viewPosition, 0.0)).xyz);
        vec3 m = normalize((worldToView * vec4(nativeWorldNormal.xzy, 0.0)).xyz);
        cubeDirection = vrelCubeReflectionCoordinates(textureTransform, incident, m);
    }
}
)GLSL";

// Declares every qm uniform that build_variant looks up and the two functions that re-shade the
// sun's share. vrel_material_visibility picks a cascade from the point's view depth and samples
// that cascade's atlas tile with its own light matrix and bias; any cascade index outside 0 to 3
// returns fully lit. vrel_apply_quality returns the colour untouched unless enhanced. With PBR and
// known direct and view state it rebuilds colour as the linearised residual plus the shadowed
// metallic sun. Otherwise it only removes the shadowed share of sourceDirect, so a visibility of
// 0.25 takes away three quarters of it.
const char* const quality_material_adapter = R"GLSL(
const bool qmEnhanced = VREL_ENHANCED;
uniform bool qmHdr;
uniform bool qmPbr;
uniform bool qmNormal;
uniform bool qmDirectKnown;
uniform bool qmViewKnown;
uniform bool qmNormalAlphaMask;
uniform float qmMetallic;
uniform float qmRoughness;
uniform float qmReflectivity;
uniform vec3 qmViewPosition;
uniform vec3 qmSunDirection;
uniform sampler2D qmShadowAtlas;
uniform int qmCascadeCount;
uniform vec4 qmSplits;
uniform vec4 qmViewDepthRow;
uniform vec2 qmAtlasTexel;
uniform mat4 qmLight0;
uniform vec4 qmTile0;
uniform vec2 qmShadowBias0;
uniform mat4 qmLight1;
uniform vec4 qmTile1;
uniform vec2 qmShadowBias1;
uniform mat4 qmLight2;
uniform vec4 qmTile2;
uniform vec2 qmShadowBias2;
uniform mat4 qmLight3;
uniform vec4 qmTile3;
uniform vec2 qmShadowBias3;

float vrel_material_visibility(vec3 worldPos, float nl) {
    vec4 p = vec4(worldPos, 1.0);
    int cascade = vrel_quality_shadow_cascade(dot(qmViewDepthRow, p), qmSplits, qmCascadeCount);
    vec2 depthMap = vec2(0.5, 0.5);
    if (cascade == 0) return vrel_quality_shadow_pcf(qmShadowAtlas, qmLight0 * p, qmTile0, qmAtlasTexel, depthMap, nl, qmShadowBias0);
    if (cascade == 1) return vrel_quality_shadow_pcf(qmShadowAtlas, qmLight1 * p, qmTile1, qmAtlasTexel, depthMap, nl, qmShadowBias1);
    if (cascade == 2) return vrel_quality_shadow_pcf(qmShadowAtlas, qmLight2 * p, qmTile2, qmAtlasTexel, depthMap, nl, qmShadowBias2);
    if (cascade == 3) return vrel_quality_shadow_pcf(qmShadowAtlas, qmLight3 * p, qmTile3, qmAtlasTexel, depthMap, nl, qmShadowBias3);
    return 1.0;
}

// The enhanced pipeline re-shades only the source sun's part; alpha is never changed.
vec4 vrel_apply_quality(vec4 result, vec4 N, vec3 worldPos, vec3 worldNormal, vec3 tv, vec3 ts, vec3 sourceDirect,
                        vec3 residual) {
    if (!qmEnhanced) return result;
    vec3 n = qmNormal ? 2.0 * N.rgb - 1.0 : worldNormal;
    vec3 view = qmNormal ? tv : qmViewPosition - worldPos;
    vec3 light = qmNormal ? ts : -qmSunDirection;
    float nl = max(dot(vrel_quality_unit(n), vrel_quality_unit(light)), 0.0);
    float visibility = 1.0;
    if (qmDirectKnown && qmViewKnown) visibility = vrel_material_visibility(worldPos, nl);
    if (qmPbr && qmDirectKnown && qmViewKnown) {
        float mask = qmNormalAlphaMask ? N.a : 1.0;
        vec3 indirect = vrel_quality_srgb_to_linear(max(residual, 0.0));
        vec3 direct = vrel_quality_source_sun_metallic(sourceDirect, result.rgb - sourceDirect, qmMetallic,
                                                       qmRoughness, mask, n, view, light);
        result.rgb = indirect + direct * visibility;
        if (!qmHdr) result.rgb = clamp(vrel_quality_linear_to_srgb(result.rgb), 0.0, 1.0);
        return result;
    }
    if (qmDirectKnown) result.rgb += sourceDirect * (visibility - 1.0);
    if (qmHdr) result.rgb = vrel_quality_srgb_to_linear(max(result.rgb, 0.0));
    return result;
}
)GLSL";

// For techniques 1 to 9, sourceDirect comes from shading again with zeroAmbient, which zeroes the
// ambient colour but keeps its alpha. For 0 and 10 to 19 it is the fogged difference between the
// result and a shade using sourceIndirectDiffuse. Both extra evaluations run only when needDirect,
// the same test as the vertex collect flag. With VREL_OVERLAY 0 the discard compiles away; with 1
// it runs after fog and before quality. Under PBR, residual is the result minus the direct sun;
// for 7 to 9 it becomes ambient-weighted base and cube colour, and for 10 and 11 the fogged
// environment term recomputed with qmReflectivity.
const char* const original_material_fragment_main = R"GLSL(
const int technique = VREL_TECHNIQUE;
uniform vec4 sourceAmbient;
uniform vec4 skill1;
uniform float reflectionWeight;
uniform mat4 textureTransform;
uniform float textureFactorAlpha;
uniform vec4 bumpMatrix;
uniform bool inspectionImage;
uniform bool textured;
uniform bool fixedAlphaModulate;
uniform int passIndex;
uniform vec2 passScale;
const int overlayMode = VREL_OVERLAY;
uniform float overlayReference;
uniform sampler2D baseImage;
uniform sampler2D normalImage;
uniform sampler2D lightImage;
uniform samplerCube cubeImage;
uniform sampler2D bumpImage;
uniform sampler2D terrainImage;

varying vec2 uv0;
varying vec2 uv1;
varying vec3 nativeWorldPosition;
varying vec3 nativeWorldNormal;
varying vec3 tangentView;
varying vec3 tangentSun;
varying vec3 cubeDirection;
varying vec4 vertexDiffuse;
varying vec3 vertexSpecular;
varying vec3 sourceIndirectDiffuse;
varying vec3 sourceIndirectSpecular;
varying float vertexFog;

void main() {
    vec4 b = textured ? texture2D(baseImage, uv0) : vec4(1.0);
    vec4 N = vec4(0.5, 0.5, 1.0, 1.0);
    vec4 c = vec4(0.0);
    bool needDirect = qmEnhanced && qmDirectKnown && (qmPbr || qmCascadeCount > 0);
    vec3 sourceDirect = vec3(0.0);
    vec3 indirect = vec3(0.0);
    vec4 result;
    vec4 zeroAmbient = vec4(0.0, 0.0, 0.0, sourceAmbient.a);
    if (technique >= 1 && technique <= 9) {
        N = texture2D(normalImage, uv0);
        float mask = (technique == 3 || technique == 6) ? N.a : 1.0;
        if (technique == 5 || technique == 6) {
            vec4 L = texture2D(lightImage, uv1);
            result = vrel_normal_shadow_shade(b, N, L, tangentView, tangentSun, skill1, sourceAmbient, mask);
            if (needDirect)
                sourceDirect = vrel_normal_shadow_shade(b, N, L, tangentView, tangentSun, skill1, zeroAmbient, mask).rgb;
        } else if (technique >= 7) {
            c = textureCube(cubeImage, cubeDirection);
            if (technique == 8) {
                result = vrel_cube_normal_car_shade(b, c, N, tangentView, tangentSun, skill1, sourceAmbient, reflectionWeight);
                if (needDirect)
                    sourceDirect = vrel_cube_normal_car_shade(b, c, N, tangentView, tangentSun, skill1, zeroAmbient,
                                                              reflectionWeight).rgb;
            } else {
                result = vrel_cube_normal_shade(b, c, N, tangentView, tangentSun, skill1, sourceAmbient, reflectionWeight);
                if (needDirect)
                    sourceDirect = vrel_cube_normal_shade(b, c, N, tangentView, tangentSun, skill1, zeroAmbient,
                                                          reflectionWeight).rgb;
            }
        } else {
            result = vrel_normal_shade(b, N, tangentView, tangentSun, skill1, sourceAmbient, mask);
            if (needDirect)
                sourceDirect = vrel_normal_shade(b, N, tangentView, tangentSun, skill1, zeroAmbient, mask).rgb;
        }
    } else if (technique == 10 || technique == 11) {
        c = textureCube(cubeImage, cubeDirection);
        result = vec4(vrelFixedEnvironment(b.rgb, vertexDiffuse.rgb, c.rgb, textureFactorAlpha),
                      vrelFixedTextureAlpha(b.a, vertexDiffuse.a, fixedAlphaModulate));
        indirect = vrelFixedEnvironment(b.rgb, sourceIndirectDiffuse, c.rgb, textureFactorAlpha);
    } else if (technique == 12) {
        vec4 L = texture2D(lightImage, uv1);
        result = vec4(vrelFixedShadow(L.rgb, vertexDiffuse.rgb, b.rgb),
                      vrelFixedTextureAlpha(L.a, vertexDiffuse.a, fixedAlphaModulate));
        indirect = vrelFixedShadow(L.rgb, sourceIndirectDiffuse, b.rgb);
    } else if (technique >= 13 && technique <= 18) {
        vec4 tiled = texture2D(terrainImage, uv1 * passScale);
        float alpha = passIndex == 0 ? tiled.a : texture2D(terrainImage, uv0).a;
        result = vec4(vrelTerrainBase(tiled.rgb, vertexDiffuse.rgb), alpha);
        b = tiled;
        indirect = vrelTerrainBase(tiled.rgb, sourceIndirectDiffuse);
    } else if (technique == 19) {
        vec4 bump = texture2D(bumpImage, vrelTextureTransform(textureTransform, uv1));
        b = texture2D(baseImage, vrelWaterBumpCoordinates(uv1, bump.rg, bumpMatrix));
        result = vec4(vrelFixedWater(b.rgb, vertexDiffuse.rgb),
                      vrelFixedTextureAlpha(bump.a, vertexDiffuse.a, fixedAlphaModulate));
        indirect = vrelFixedWater(b.rgb, sourceIndirectDiffuse);
    } else {
        result = vec4(vrelFixedModel(b.rgb, vertexDiffuse.rgb, !inspectionImage),
                      vrelFixedTextureAlpha(b.a, vertexDiffuse.a, fixedAlphaModulate));
        indirect = vrelFixedModel(b.rgb, sourceIndirectDiffuse, !inspectionImage);
    }
    if (technique == 0 || technique >= 10) {
        result.rgb = clamp(result.rgb + vertexSpecular, 0.0, 1.0);
        if (needDirect) {
            indirect = clamp(indirect + sourceIndirectSpecular, 0.0, 1.0);
            sourceDirect = (result.rgb - indirect) * vertexFog;
        }
        result.rgb = mix(sourceLighting.fogColor.rgb, result.rgb, vertexFog);
    }
    if (overlayMode == 1 && result.a < overlayReference) discard;
    vec3 residual = vec3(0.0);
    if (qmPbr) {
        residual = result.rgb - sourceDirect;
        if (technique >= 7 && technique <= 9) {
            residual = skill1.x * sourceAmbient.rgb * mix(b.rgb, c.rgb, qmReflectivity);
            if (technique == 8) residual *= vrel_cube_normal_fresnel(N, tangentView);
        } else if (technique == 10 || technique == 11) {
            vec3 environment = clamp(vrelFixedEnvironment(b.rgb, sourceIndirectDiffuse, c.rgb, qmReflectivity) +
                                     sourceIndirectSpecular, 0.0, 1.0);
            residual = mix(sourceLighting.fogColor.rgb, environment, vertexFog);
        }
    }
    gl_FragColor = vrel_apply_quality(result, N, nativeWorldPosition, nativeWorldNormal, tangentView, tangentSun,
                                      sourceDirect, residual);
}
)GLSL";

}  // namespace vrel::rendering::opengl

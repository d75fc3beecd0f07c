/*
 * Holds GLSL helper texts as C++ string constants. Each text sits inside its own include guard, so
 * the same text can be concatenated into one program twice and still define its functions once.
 * None of the texts carries a #version line, so the program that includes them supplies one. The
 * normal, fixed and source-lighting texts reproduce the source game's per-pixel and per-vertex
 * equations. The quality texts add microfacet lighting with sRGB conversion, and cascade selection
 * with filtered shadow lookups. Only source_lighting_shader declares a uniform, sourceLighting,
 * which the host must fill before drawing.
 */
#include "rendering/opengl/material_shader_library.hpp"

namespace vrel::rendering {

// The vertex helper carries the world-space tangent, cross(t, n) and normal into a basis, then
// projects the view vector and -(sunDir + skill5) onto it. The lighting helper decodes the map
// from [0,1] to [-1,1], so a texel of 0.75 becomes 0.5. It then adds ambient S.x*A, diffuse
// S.y*N·L*C and a reflection-based specular of power S.w, scaled by S.z, mask and k. With L.r =
// 0.25 the shadow variant's k is -0.5. The car variant scales the cube weight by a Fresnel term
// that runs from 0.5 when facing (x = 1) to 1.0 at grazing (x = 0).
const char* const normal_shader = R"GLSL(
#ifndef VREL_NORMAL_GLSL
#define VREL_NORMAL_GLSL
// The source normal-map effects' vertex stage: tangent-space view and sun.
void vrel_normal_vertex(mat4 world, mat4 wvp, vec4 p, vec3 n, vec3 t, vec3 viewPos, vec3 sunDir, vec3 skill5,
                        out vec4 clip, out vec3 tangentView, out vec3 tangentSun) {
    clip = wvp * p;
    vec3 T = (world * vec4(t, 0.0)).xyz;
    vec3 B = (world * vec4(cross(t, n), 0.0)).xyz;
    vec3 N = (world * vec4(n, 0.0)).xyz;
    vec3 v = viewPos - (world * p).xyz;
    vec3 s = -(sunDir + skill5);
    tangentView = normalize(vec3(dot(T, v), dot(B, v), dot(N, v)));
    tangentSun = normalize(vec3(dot(T, s), dot(B, s), dot(N, s)));
}

// The bump is not normalised and the sun vector is used as interpolated, as
// the source effects did; the scalar specular reaches alpha too.
vec4 vrel_normal_lighting(vec4 N, vec3 tv, vec3 ts, vec4 S, vec4 A, vec4 C, float mask, float k) {
    vec3 bump = 2.0 * N.rgb - 1.0;
    vec4 ambientTerm = S.x * A;
    vec4 diffuseTerm = S.y * clamp(dot(ts, bump), 0.0, 1.0) * C;
    vec3 reflection = normalize(2.0 * dot(bump, ts) * bump - ts);
    float specular = pow(clamp(dot(reflection, normalize(tv)), 0.0, 1.0), S.w) * S.z * mask * k;
    return ambientTerm + diffuseTerm + vec4(specular);
}

vec4 vrel_normal_shade(vec4 b, vec4 N, vec3 tv, vec3 ts, vec4 S, vec4 A, float mask) {
    return vrel_normal_lighting(N, tv, ts, S, A, vec4(0.9, 0.9, 1.0, 0.9), mask, 1.0) * b;
}

// The light map's red channel signs the specular: dark texels subtract light.
vec4 vrel_normal_shadow_shade(vec4 b, vec4 N, vec4 L, vec3 tv, vec3 ts, vec4 S, vec4 A, float mask) {
    return vrel_normal_lighting(N, tv, ts, S, A, vec4(0.9, 0.9, 1.0, 0.9), mask, 2.0 * L.r - 1.0) * b * L;
}

vec4 vrel_cube_normal_shade(vec4 b, vec4 c, vec4 N, vec3 tv, vec3 ts, vec4 S, vec4 A, float weight) {
    vec4 lit = vrel_normal_lighting(N, tv, ts, S, A, vec4(0.2, 0.4, 0.5, 0.3), 1.0, 1.0);
    return mix(lit * b, lit * c, weight);
}

// The fourth power by two squarings stays defined for a negative cosine.
float vrel_cube_normal_fresnel(vec4 N, vec3 tv) {
    vec3 t = normalize(2.0 * N.rgb - 1.0);
    float x = dot(t, normalize(tv));
    float x2 = x * x;
    return 0.5 + (1.0 - x2 * x2) * 0.5;
}

vec4 vrel_cube_normal_car_shade(vec4 b, vec4 c, vec4 N, vec3 tv, vec3 ts, vec4 S, vec4 A, float weight) {
    return vrel_cube_normal_shade(b, c, N, tv, ts, S, A, weight * vrel_cube_normal_fresnel(N, tv));
}
#endif
)GLSL";

// Each stage clamps before the next one multiplies, so an overflow is cut early. For example,
// vrelFixedShadow with light map 1.0, diffuse 1.0 and base 0.8 first gives 1.0, then 2*0.8 = 1.6,
// which is clamped to 1.0. The environment stage mixes the doubled base*diffuse toward the cube
// colour by factorAlpha. Cube reflection coordinates transform the reflected vector with w = 0, so
// the matrix's translation is ignored. The water bump offset for bump (1, 0) is (m.x, m.y), the
// matrix's first column.
const char* const fixed_shader = R"GLSL(
#ifndef VREL_FIXED_GLSL
#define VREL_FIXED_GLSL
// The source game's fixed-function texture stages; every result is clamped.
vec3 vrelFixedModel(vec3 base, vec3 diffuse, bool modulate2x) {
    return clamp(base * diffuse * (modulate2x ? 2.0 : 1.0), 0.0, 1.0);
}
vec3 vrelFixedEnvironment(vec3 base, vec3 diffuse, vec3 cube, float factorAlpha) {
    vec3 current = clamp(2.0 * base * diffuse, 0.0, 1.0);
    return clamp(mix(current, cube, factorAlpha), 0.0, 1.0);
}
vec3 vrelFixedShadow(vec3 lightMap, vec3 diffuse, vec3 base) {
    vec3 current = clamp(lightMap * diffuse, 0.0, 1.0);
    return clamp(2.0 * base * current, 0.0, 1.0);
}
vec3 vrelFixedWater(vec3 base, vec3 current) { return clamp(2.0 * base * current, 0.0, 1.0); }
float vrelFixedTextureAlpha(float textureAlpha, float vertexAlpha, bool modulate) {
    return clamp(modulate ? textureAlpha * vertexAlpha : textureAlpha, 0.0, 1.0);
}
// The third input coordinate carries the 2D translation.
vec2 vrelTextureTransform(mat4 m, vec2 uv) { return (m * vec4(uv, 1.0, 0.0)).xy; }
vec3 vrelCubeReflectionCoordinates(mat4 m, vec3 incident, vec3 normal) {
    return (m * vec4(reflect(incident, normal), 0.0)).xyz;
}
// The bump-environment matrix (00, 01, 10, 11) applied by columns.
vec2 vrelWaterBumpCoordinates(vec2 uv1, vec2 bump, vec4 m) {
    return uv1 + vec2(m.x * bump.x + m.z * bump.y, m.y * bump.x + m.w * bump.y);
}
vec3 vrelTerrainBase(vec3 tiled, vec3 diffuse) { return clamp(tiled * diffuse, 0.0, 1.0); }
#endif
)GLSL";

// The integer vectors are always read through float(), so the same code compiles whether they are
// uvec4 or vec4. Fog returns 1, meaning no fog, unless both status.z and status.w are non-zero.
// Mode 1 is exponential, mode 2 is squared exponential, and any other mode is linear from
// fogParams.x to fogParams.y; with 10, 110 and d = 60 the factor is 0.5. Lighting loops over at
// most 8 lights, stopping at status.y. options.w is a one-based sun slot, so 0 marks no sun. The
// sun contributes only its ambient part to the sunless outputs.
const char* const source_lighting_shader = R"GLSL(
#ifndef VREL_SOURCE_LIGHTING_GLSL
#define VREL_SOURCE_LIGHTING_GLSL
struct VrelSourceLight {
    vec4 diffuse;
    vec4 specular;
    vec4 ambient;
    vec4 positionRange;
    vec4 directionType;
    vec4 attenuationFalloff;
    vec4 coneEnabled;
};
// The integer vectors are floats under GLSL 1.20.
#if __VERSION__ >= 130
#define VREL_SOURCE_INTEGER_VECTOR uvec4
#else
#define VREL_SOURCE_INTEGER_VECTOR vec4
#endif
struct VrelSourceLighting {
    VrelSourceLight lights[8];
    mat4 worldToView;
    vec4 viewPosition;
    vec4 globalAmbient;
    vec4 fogColor;
    vec4 fogParams;
    vec4 diffuse;
    vec4 ambient;
    vec4 specular;
    vec4 emissive;
    vec4 materialParams;
    VREL_SOURCE_INTEGER_VECTOR controls;
    VREL_SOURCE_INTEGER_VECTOR status;
    VREL_SOURCE_INTEGER_VECTOR options;
};
uniform VrelSourceLighting sourceLighting;

// The source device's fog factor at a view-space position.
float vrel_source_fog_factor(vec3 viewPos) {
    if (float(sourceLighting.status.z) == 0.0 || float(sourceLighting.status.w) == 0.0) return 1.0;
    float d = float(sourceLighting.options.x) != 0.0 ? length(viewPos) : viewPos.z;
    float mode = float(sourceLighting.status.w);
    float density = sourceLighting.fogParams.z;
    if (mode == 1.0) return clamp(exp(-density * d), 0.0, 1.0);
    if (mode == 2.0) return clamp(exp(-(density * d) * (density * d)), 0.0, 1.0);
    return clamp((sourceLighting.fogParams.y - d) / (sourceLighting.fogParams.y - sourceLighting.fogParams.x), 0.0, 1.0);
}

float vrel_source_vertex_fog(vec3 worldPos) {
    return vrel_source_fog_factor((sourceLighting.worldToView * vec4(worldPos, 1.0)).xyz);
}

vec4 vrel_source_apply_fog(vec4 color, float factor) {
    return vec4(mix(sourceLighting.fogColor.rgb, color.rgb, factor), color.a);
}

// The source device's per-vertex lighting in source axes. With `collect` the
// parts without the sun's direct light are returned too (the enhanced
// pipeline re-shades the sun); the alpha always comes from the material.
void vrel_source_vertex_diffuse_decomposed(vec3 P, vec3 worldNormal, bool collect, out vec4 color,
                                           out vec3 specularOut, out vec3 sunlessDiffuse, out vec3 sunlessSpecular) {
    vec4 materialDiffuse = sourceLighting.diffuse;
    sunlessDiffuse = vec3(0.0);
    sunlessSpecular = vec3(0.0);
    if (float(sourceLighting.controls.x) == 0.0) {
        color = materialDiffuse;
        specularOut = vec3(0.0);
        if (collect) sunlessDiffuse = materialDiffuse.rgb;
        return;
    }
    mat3 toView = mat3(sourceLighting.worldToView);
    vec3 V = (sourceLighting.worldToView * vec4(P, 1.0)).xyz;
    vec3 n = toView * worldNormal;
    if (float(sourceLighting.controls.y) != 0.0) n = normalize(n);
    vec3 eye = float(sourceLighting.controls.w) != 0.0 ? normalize(-V) : vec3(0.0, 0.0, 1.0);
    vec3 diffuse = sourceLighting.emissive.rgb + sourceLighting.ambient.rgb * sourceLighting.globalAmbient.rgb;
    vec3 sunless = diffuse;
    vec3 specular = vec3(0.0);
    vec3 sunlessSpec = vec3(0.0);
    int count = int(float(sourceLighting.status.y));
    int sunSlot = int(float(sourceLighting.options.w));
    float power = sourceLighting.materialParams.x;
    for (int i = 0; i < 8; ++i) {
        if (i >= count) break;
        VrelSourceLight light = sourceLighting.lights[i];
        if (light.coneEnabled.z == 0.0) continue;
        float type = light.directionType.w;
        vec3 toward;
        float distance;
        if (type == 3.0) {
            toward = -light.directionType.xyz;
            distance = 0.0;
        } else {
            toward = light.positionRange.xyz - P;
            distance = length(toward);
        }
        vec3 l = normalize(toView * toward);
        float attenuation = 1.0;
        if (type != 3.0) {
            // A light at exactly its range still lights.
            attenuation = distance > light.positionRange.w
                              ? 0.0
                              : 1.0 / (light.attenuationFalloff.x + light.attenuationFalloff.y * distance +
                                       light.attenuationFalloff.z * distance * distance);
        }
        float spot = 1.0;
        if (type == 2.0) {
            float rho = dot(normalize(-light.directionType.xyz), normalize(toward));
            float inner = cos(light.coneEnabled.x * 0.5);
            float outer = cos(light.coneEnabled.y * 0.5);
            if (rho >= inner) spot = 1.0;
            else if (rho <= outer) spot = 0.0;
            else spot = pow((rho - outer) / (inner - outer), light.attenuationFalloff.w);
        }
        float intensity = attenuation * spot;
        float lambert = max(dot(n, l), 0.0);
        vec3 lightAmbient = sourceLighting.ambient.rgb * light.ambient.rgb;
        vec3 term = intensity * (lightAmbient + materialDiffuse.rgb * light.diffuse.rgb * lambert);
        diffuse += term;
        bool isSun = i + 1 == sunSlot;
        sunless += isSun ? intensity * lightAmbient : term;
        if (float(sourceLighting.controls.z) != 0.0 && lambert > 0.0) {
            vec3 h = normalize(eye + l);
            float shine = power == 0.0 ? 1.0 : pow(max(dot(n, h), 0.0), power);
            vec3 s = intensity * sourceLighting.specular.rgb * light.specular.rgb * shine;
            specular += s;
            if (!isSun) sunlessSpec += s;
        }
    }
    color = vec4(clamp(diffuse, 0.0, 1.0), materialDiffuse.a);
    specularOut = clamp(specular, 0.0, 1.0);
    if (collect) {
        sunlessDiffuse = clamp(sunless, 0.0, 1.0);
        sunlessSpecular = clamp(sunlessSpec, 0.0, 1.0);
    }
}

vec4 vrel_source_vertex_diffuse(vec3 P, vec3 worldNormal, out vec3 specularOut) {
    vec4 color;
    vec3 unusedDiffuse;
    vec3 unusedSpecular;
    vrel_source_vertex_diffuse_decomposed(P, worldNormal, false, color, specularOut, unusedDiffuse, unusedSpecular);
    return color;
}
#endif
)GLSL";

}  // namespace vrel::rendering

namespace vrel::rendering::quality {

// vrel_quality_unit floors the squared length at 1e-12, so a zero vector yields zero instead of
// NaN. vrel_pbr_direct clamps roughness to [0.045, 1] and squares it into the GGX alpha. The
// Schlick fifth power is built as g2*g2*g, and the specular uses separable Smith terms over
// 4*nv*nl. The diffuse term converts albedo from sRGB and weights it by (1-F)(1-metallic). The sun
// variant passes radiance π/nl, which cancels the Lambert 1/π and the nl factor. A non-metallic
// result is therefore energy*(1-F+specular), with f0 = 0.04.
const char* const pbr_shader = R"GLSL(
#ifndef VREL_QUALITY_PBR_GLSL
#define VREL_QUALITY_PBR_GLSL
const float VREL_PI = 3.14159265358979323846;
vec3 vrel_quality_unit(vec3 v) { return v * inversesqrt(max(dot(v, v), 1.0e-12)); }
float vrel_quality_srgb_channel(float v) { return v <= 0.04045 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4); }
vec3 vrel_quality_srgb_to_linear(vec3 c) {
    return vec3(vrel_quality_srgb_channel(c.r), vrel_quality_srgb_channel(c.g), vrel_quality_srgb_channel(c.b));
}
float vrel_quality_linear_channel(float v) {
    v = max(v, 0.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * pow(v, 1.0 / 2.4) - 0.055;
}
vec3 vrel_quality_linear_to_srgb(vec3 c) {
    return vec3(vrel_quality_linear_channel(c.r), vrel_quality_linear_channel(c.g), vrel_quality_linear_channel(c.b));
}
vec3 vrel_quality_schlick(vec3 f0, float cosine) {
    float g = 1.0 - clamp(cosine, 0.0, 1.0);
    float g2 = g * g;
    return f0 + (1.0 - f0) * (g2 * g2 * g);
}
float vrel_quality_smith_g1(float cosine, float alpha) {
    float a2 = alpha * alpha;
    return 2.0 * cosine / max(cosine + sqrt(a2 + (1.0 - a2) * cosine * cosine), 1.0e-6);
}
vec3 vrel_pbr_direct(vec3 albedo, vec3 f0, float roughness, float metallic, float mask, vec3 normal, vec3 view,
                     vec3 light, vec3 radiance) {
    vec3 n = vrel_quality_unit(normal);
    vec3 v = vrel_quality_unit(view);
    vec3 l = vrel_quality_unit(light);
    float nv = max(dot(n, v), 0.0);
    float nl = max(dot(n, l), 0.0);
    if (nv == 0.0 || nl == 0.0) return vec3(0.0);
    vec3 h = vrel_quality_unit(v + l);
    float r = clamp(roughness, 0.045, 1.0);
    float alpha = r * r;
    float a2 = alpha * alpha;
    float nh = max(dot(n, h), 0.0);
    float denominator = nh * nh * (a2 - 1.0) + 1.0;
    float distribution = a2 / max(VREL_PI * denominator * denominator, 1.0e-12);
    vec3 fresnel = vrel_quality_schlick(clamp(f0, 0.0, 1.0), max(dot(v, h), 0.0)) * clamp(mask, 0.0, 1.0);
    vec3 specular = fresnel * distribution * vrel_quality_smith_g1(nv, alpha) * vrel_quality_smith_g1(nl, alpha) /
                    max(4.0 * nv * nl, 1.0e-6);
    vec3 diffuse = (1.0 - fresnel) * (1.0 - metallic) * vrel_quality_srgb_to_linear(albedo) / VREL_PI;
    return (diffuse + specular) * radiance * nl;
}
// The source sun's energy (direct D over residual R, both sRGB) re-shaped by
// the microfacet model; the energy already holds albedo and tint.
vec3 vrel_quality_source_sun_metallic(vec3 D, vec3 R, float metallic, float roughness, float mask, vec3 normal,
                                      vec3 view, vec3 light) {
    float nl = max(dot(vrel_quality_unit(normal), vrel_quality_unit(light)), 0.0);
    if (nl == 0.0) return vec3(0.0);
    vec3 energy = vrel_quality_srgb_to_linear(max(R + D, 0.0)) - vrel_quality_srgb_to_linear(max(R, 0.0));
    vec3 f0 = vec3(mix(0.04, 1.0, metallic));
    return energy * vrel_pbr_direct(vec3(1.0), f0, roughness, metallic, mask, normal, view, light, vec3(VREL_PI / nl));
}
#endif
)GLSL";

// Cascade selection takes the first split whose depth bound holds z; for example, splits (10, 30,
// 80, 200) with count 2 and z = 50 give -1. The slope bias uses tan of the light angle, capped at
// 1: nl 0.9 gives about 0.48, while nl 0.5 reaches the cap. In PCF, tile.xy is the atlas origin
// and tile.zw its size, which may be negative. The bounds are inset by half a texel so taps never
// read a neighbouring tile. q is measured in texels shifted by half a texel, so floor(q) picks the
// lower-left texel centre and fract(q) gives the blend weights. step yields 1, meaning lit, when
// the stored depth is at least the reference.
const char* const shadow_shader = R"GLSL(
#ifndef VREL_QUALITY_SHADOW_GLSL
#define VREL_QUALITY_SHADOW_GLSL
#ifndef VREL_QUALITY_TEXTURE
#define VREL_QUALITY_TEXTURE texture2D
#endif
// Explicit branches: GLSL 1.20 has no dynamically indexed matrix arrays.
int vrel_quality_shadow_cascade(float z, vec4 splits, int count) {
    if (z < 0.0 || count <= 0) return -1;
    if (z <= splits.x) return 0;
    if (count > 1 && z <= splits.y) return 1;
    if (count > 2 && z <= splits.z) return 2;
    if (count > 3 && z <= splits.w) return 3;
    return -1;
}
// The bias is applied on the receiver only.
float vrel_quality_shadow_reference(float depth, float nl, float constantBias, float slopeBias) {
    float c = clamp(nl, 0.0, 1.0);
    float slope = min(sqrt(max(1.0 - c * c, 0.0)) / max(c, 0.1), 1.0);
    return depth - max(constantBias, 0.0) - max(slopeBias, 0.0) * slope;
}
// Bilinear blend of four depth comparisons inside one atlas tile; anything
// outside the light's frustum or tile counts as lit.
float vrel_quality_shadow_pcf(sampler2D atlas, vec4 clip, vec4 tile, vec2 texel, vec2 depthMap, float nl,
                              vec2 bias) {
    if (clip.w <= 0.0 || texel.x <= 0.0 || texel.y <= 0.0) return 1.0;
    vec3 projected = clip.xyz / clip.w;
    vec2 local = projected.xy * 0.5 + 0.5;
    float depth = projected.z * depthMap.x + depthMap.y;
    if (local.x < 0.0 || local.x > 1.0 || local.y < 0.0 || local.y > 1.0 || depth < 0.0 || depth > 1.0) return 1.0;
    vec2 tileMin = min(tile.xy, tile.xy + tile.zw) + texel * 0.5;
    vec2 tileMax = max(tile.xy, tile.xy + tile.zw) - texel * 0.5;
    if (tileMin.x > tileMax.x || tileMin.y > tileMax.y) return 1.0;
    vec2 q = (tile.xy + local * tile.zw) / texel - 0.5;
    vec2 lower = (floor(q) + 0.5) * texel;
    vec2 upper = clamp(lower + texel, tileMin, tileMax);
    lower = clamp(lower, tileMin, tileMax);
    float reference = vrel_quality_shadow_reference(depth, nl, bias.x, bias.y);
    float s00 = step(reference, VREL_QUALITY_TEXTURE(atlas, lower).r);
    float s10 = step(reference, VREL_QUALITY_TEXTURE(atlas, vec2(upper.x, lower.y)).r);
    float s01 = step(reference, VREL_QUALITY_TEXTURE(atlas, vec2(lower.x, upper.y)).r);
    float s11 = step(reference, VREL_QUALITY_TEXTURE(atlas, upper).r);
    vec2 f = fract(q);
    return mix(mix(s00, s10, f.x), mix(s01, s11, f.x), f.y);
}
#endif
)GLSL";

}  // namespace vrel::rendering::quality

// The source device's fixed-function lighting and fog over the 1152-byte
// lighting block of a draw, as the OpenGL source look computes them.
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

layout(std140, set = 0, binding = 15) uniform VrelSourceLighting {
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
    uvec4 controls;
    uvec4 status;
    uvec4 options;
} sourceLighting;

// Every block the lighting rule writes enables lighting; an all-zero block
// (an unlit image inspection) leaves the draw's tint as its colour.
bool vrel_source_lit() { return sourceLighting.controls.x != 0u; }

float vrel_source_fog_factor(vec3 viewPos) {
    if (sourceLighting.status.z == 0u || sourceLighting.status.w == 0u) return 1.0;
    float d = sourceLighting.options.x != 0u ? length(viewPos) : viewPos.z;
    uint mode = sourceLighting.status.w;
    float density = sourceLighting.fogParams.z;
    if (mode == 1u) return clamp(exp(-density * d), 0.0, 1.0);
    if (mode == 2u) return clamp(exp(-(density * d) * (density * d)), 0.0, 1.0);
    return clamp((sourceLighting.fogParams.y - d) / (sourceLighting.fogParams.y - sourceLighting.fogParams.x), 0.0, 1.0);
}

float vrel_source_vertex_fog(vec3 worldPos) {
    return vrel_source_fog_factor((sourceLighting.worldToView * vec4(worldPos, 1.0)).xyz);
}

vec4 vrel_source_apply_fog(vec4 color, float factor) {
    return vec4(mix(sourceLighting.fogColor.rgb, color.rgb, factor), color.a);
}

// Per-vertex lighting in source axes; the alpha comes from the material.
// `sunlessDiffuse` and `sunlessSpecular` are the same lighting without the
// selected source sun's direct light (its ambient term stays), so that the
// sun shadows take away only the sun's own share.
void vrel_source_vertex_lighting(vec3 P, vec3 worldNormal, out vec4 color, out vec3 specularOut,
                                 out vec3 sunlessDiffuse, out vec3 sunlessSpecular) {
    vec4 materialDiffuse = sourceLighting.diffuse;
    mat3 toView = mat3(sourceLighting.worldToView);
    vec3 V = (sourceLighting.worldToView * vec4(P, 1.0)).xyz;
    vec3 n = toView * worldNormal;
    if (sourceLighting.controls.y != 0u) n = normalize(n);
    vec3 eye = sourceLighting.controls.w != 0u ? normalize(-V) : vec3(0.0, 0.0, 1.0);
    vec3 diffuse = sourceLighting.emissive.rgb + sourceLighting.ambient.rgb * sourceLighting.globalAmbient.rgb;
    vec3 sunless = diffuse;
    vec3 specular = vec3(0.0);
    vec3 sunlessSpec = vec3(0.0);
    int count = int(sourceLighting.status.y);
    int sunSlot = int(sourceLighting.options.w);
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
        if (sourceLighting.controls.z != 0u && lambert > 0.0) {
            vec3 h = normalize(eye + l);
            float shine = power == 0.0 ? 1.0 : pow(max(dot(n, h), 0.0), power);
            vec3 s = intensity * sourceLighting.specular.rgb * light.specular.rgb * shine;
            specular += s;
            if (!isSun) sunlessSpec += s;
        }
    }
    color = vec4(clamp(diffuse, 0.0, 1.0), materialDiffuse.a);
    specularOut = clamp(specular, 0.0, 1.0);
    sunlessDiffuse = clamp(sunless, 0.0, 1.0);
    sunlessSpecular = clamp(sunlessSpec, 0.0, 1.0);
}

vec4 vrel_source_vertex_diffuse(vec3 P, vec3 worldNormal, out vec3 specularOut) {
    vec4 color;
    vec3 sunlessDiffuse;
    vec3 sunlessSpecular;
    vrel_source_vertex_lighting(P, worldNormal, color, specularOut, sunlessDiffuse, sunlessSpecular);
    return color;
}

// Whether the draw's lighting names an enabled source sun (the 1-based slot
// in options.w, within the light count).
bool vrel_source_sun_lit() {
    uint slot = sourceLighting.options.w;
    return sourceLighting.controls.x != 0u && sourceLighting.status.x != 0u && slot >= 1u &&
           slot <= min(sourceLighting.status.y, 8u) && sourceLighting.lights[slot - 1u].coneEnabled.z > 0.5;
}

#endif

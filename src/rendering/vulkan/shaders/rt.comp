#version 460
// Ray-traced reflections (effect 1), sun shadows (2) and one bounce of
// indirect light (4) over the raster pass's G-buffer, with ray queries against
// the top-level structure of the covered instances. Hits are opaque only as
// each instance's alpha mode allows: alpha-tested and blended surfaces sample
// their base texture at level 0 for every candidate.
#extension GL_EXT_ray_query : require
#extension GL_EXT_nonuniform_qualifier : require
#extension GL_EXT_buffer_reference : require
#extension GL_EXT_buffer_reference_uvec2 : require
#extension GL_GOOGLE_include_directive : require

#include "ray_policy.h"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform accelerationStructureEXT scene;
layout(set = 0, binding = 1) uniform sampler2D sceneColour;
layout(set = 0, binding = 2) uniform sampler2D gPosition;
layout(set = 0, binding = 3) uniform sampler2D gNormal;
layout(set = 0, binding = 4, rgba16f) uniform writeonly image2D rayOutput;

struct InstanceRecord {
    mat4 transform;
    vec4 parameters;
    uint mesh;
    uint texture;
    uint flags;
    uint kind;
    float alphaMode;
    float alphaReference;
    float normalOptimValid;
    float diffuseAlpha;
    vec4 skills14;
    vec4 skills58;
    uint normalTexture;
    uint decision;
    uint reserved;
    uint alphaTest;
    vec4 ambient;
};
layout(std430, set = 0, binding = 5) readonly buffer Instances { InstanceRecord instances[]; };

struct MeshRecord {
    uvec2 vertexAddress;
    uvec2 indexAddress;
    uint vertexStride;
    uint positionOffset;
    uint uvOffset;
    uint indexCount;
    uint normalOffset;
    uint vertexCount;
    uvec2 zero0;
    uvec2 tangentAddress;
    uvec2 zero1;
    uint tangentStride;
    uint tangentOffset;
    uvec2 zero2;
};
layout(std430, set = 0, binding = 6) readonly buffer Meshes { MeshRecord meshes[]; };
layout(set = 0, binding = 7) uniform sampler2D sceneTextures[];
layout(std430, set = 0, binding = 8) buffer Counters {
    uint reflectionQueries;
    uint shadowQueries;
    uint giQueries;
    uint validPixels;
    uint historyAccepted;
    uint historyRejected;
} counters;
layout(std140, set = 0, binding = 9) uniform SunView {
    vec4 sun;   // xyz: the direction sunlight travels, in the source shaders' order; w: 1 when known
    vec4 view;  // xyz: the source view position
} sunView;
layout(set = 0, binding = 10) uniform sampler2D gSurface;
layout(set = 0, binding = 11) uniform sampler2D gAlbedo;
layout(set = 0, binding = 12) uniform samplerCube diffuseEnvironment;
layout(set = 0, binding = 13) uniform samplerCube specularEnvironment;

layout(push_constant) uniform Push {
    vec3 camera;
    float flags;
    uint width;
    uint height;
    uint effects;
    uint frame;
    float environmentMaxLod;
    float environmentPresent;
    uint zero0;
    uint zero1;
} push;

layout(buffer_reference, std430, buffer_reference_align = 4) readonly buffer Words { uint w[]; };
layout(buffer_reference, std430, buffer_reference_align = 4) readonly buffer Floats { float f[]; };

shared uint groupCounts[4];

const float kEpsilon = 0.02;
const float kFar = 1.0e5;

uint hashUint(uint x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

float random(inout uint state) {
    state = hashUint(state);
    return float(state >> 8) * (1.0 / 16777216.0);
}

vec3 toLinear(vec3 c) {
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), greaterThan(c, vec3(0.04045)));
}

vec3 toDisplay(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, greaterThan(c, vec3(0.0031308)));
}

// An orthonormal basis around n.
mat3 basis(vec3 n) {
    vec3 helper = abs(n.z) < 0.999 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);
    vec3 t = normalize(cross(helper, n));
    return mat3(t, cross(n, t), n);
}

struct Hit {
    bool found;
    vec3 normal;
    vec2 uv;
    uint instance;
};

uint meshIndex(MeshRecord mesh, uint i) {
    return Words(mesh.indexAddress).w[i];
}

float vertexFloat(MeshRecord mesh, uint vertex, uint offset, uint component) {
    return Floats(mesh.vertexAddress).f[(vertex * mesh.vertexStride + offset) / 4u + component];
}

void triangleAttributes(uint instanceIndex, uint primitive, vec2 barycentrics, out vec2 uv, out vec3 normal) {
    MeshRecord mesh = meshes[instances[instanceIndex].mesh];
    vec3 weights = vec3(1.0 - barycentrics.x - barycentrics.y, barycentrics);
    uv = vec2(0.0);
    normal = vec3(0.0);
    for (uint k = 0u; k < 3u; ++k) {
        uint v = meshIndex(mesh, primitive * 3u + k);
        uv += weights[k] * vec2(vertexFloat(mesh, v, mesh.uvOffset, 0u), vertexFloat(mesh, v, mesh.uvOffset, 1u));
        normal += weights[k] * vec3(vertexFloat(mesh, v, mesh.normalOffset, 0u),
                                    vertexFloat(mesh, v, mesh.normalOffset, 1u),
                                    vertexFloat(mesh, v, mesh.normalOffset, 2u));
    }
}

vec4 baseTexel(uint instanceIndex, vec2 uv) {
    uint t = instances[instanceIndex].texture;
    if (t == 0xFFFFFFFFu) return vec4(1.0);
    return textureLod(sceneTextures[nonuniformEXT(t)], uv, 0.0);
}

// Whether a candidate triangle blocks the ray under its instance's alpha mode.
bool candidateOpaque(rayQueryEXT query) {
    uint instanceIndex = rayQueryGetIntersectionInstanceCustomIndexEXT(query, false);
    InstanceRecord record = instances[instanceIndex];
    if (record.alphaMode == 0.0) return true;
    vec2 uv;
    vec3 normal;
    triangleAttributes(instanceIndex, rayQueryGetIntersectionPrimitiveIndexEXT(query, false),
                       rayQueryGetIntersectionBarycentricsEXT(query, false), uv, normal);
    float alpha = baseTexel(instanceIndex, uv).a * record.diffuseAlpha;
    if (record.alphaTest != 0u && !(alpha >= record.alphaReference)) return false;
    if (record.alphaMode == 2.0) return alpha >= 1.0;
    if (record.alphaMode == 3.0) return alpha <= 0.0;
    return true;
}

Hit trace(vec3 origin, vec3 direction, float tMax, bool anyHit) {
    rayQueryEXT query;
    uint flags = anyHit ? gl_RayFlagsTerminateOnFirstHitEXT : gl_RayFlagsNoneEXT;
    rayQueryInitializeEXT(query, scene, flags, 0xFFu, origin, 0.0, direction, tMax);
    while (rayQueryProceedEXT(query)) {
        if (rayQueryGetIntersectionTypeEXT(query, false) == gl_RayQueryCandidateIntersectionTriangleEXT &&
            candidateOpaque(query))
            rayQueryConfirmIntersectionEXT(query);
    }
    Hit hit;
    hit.found = rayQueryGetIntersectionTypeEXT(query, true) == gl_RayQueryCommittedIntersectionTriangleEXT;
    hit.normal = vec3(0.0);
    hit.uv = vec2(0.0);
    hit.instance = 0u;
    if (hit.found && !anyHit) {
        hit.instance = rayQueryGetIntersectionInstanceCustomIndexEXT(query, true);
        vec3 objectNormal;
        triangleAttributes(hit.instance, rayQueryGetIntersectionPrimitiveIndexEXT(query, true),
                           rayQueryGetIntersectionBarycentricsEXT(query, true), hit.uv, objectNormal);
        mat4x3 toWorld = rayQueryGetIntersectionObjectToWorldEXT(query, true);
        vec3 n = transpose(inverse(mat3(toWorld))) * objectNormal;
        hit.normal = length(n) > 0.0 ? normalize(n) : -direction;
    }
    return hit;
}

vec3 environmentRadiance(vec3 direction, float roughness, bool diffuse) {
    if (push.environmentPresent < 0.5) return vec3(VREL_RT_PROBE_R, VREL_RT_PROBE_G, VREL_RT_PROBE_B);
    if (diffuse) return textureLod(diffuseEnvironment, direction, 0.0).rgb;
    return textureLod(specularEnvironment, direction, roughness * push.environmentMaxLod).rgb;
}

// The light leaving a hit surface: its albedo under a share of ambient light and the unshadowed sun.
vec3 hitRadiance(Hit hit, vec3 toSun) {
    vec3 albedo = toLinear(baseTexel(hit.instance, hit.uv).rgb) * instances[hit.instance].parameters.rgb;
    float sun = max(dot(hit.normal, toSun), 0.0);
    return albedo * (VREL_RT_HIT_AMBIENT_FRACTION + (1.0 - VREL_RT_HIT_AMBIENT_FRACTION) * sun);
}

void main() {
    if (gl_LocalInvocationIndex == 0u) {
        groupCounts[0] = 0u;
        groupCounts[1] = 0u;
        groupCounts[2] = 0u;
        groupCounts[3] = 0u;
    }
    barrier();

    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    bool inside = pixel.x < int(push.width) && pixel.y < int(push.height);
    uint reflections = 0u, shadows = 0u, gi = 0u, valid = 0u;
    if (inside) {
        vec4 colour = texelFetch(sceneColour, pixel, 0);
        vec4 normalSample = texelFetch(gNormal, pixel, 0);
        if (normalSample.w > 0.5 && length(normalSample.xyz) > 0.0) {
            valid = 1u;
            bool high = mod(push.flags, 2.0) >= 1.0;
            bool hdr = push.flags >= 2.0;
            vec3 position = texelFetch(gPosition, pixel, 0).xyz;
            vec3 normal = normalize(normalSample.xyz);
            vec4 surface = texelFetch(gSurface, pixel, 0);
            vec3 albedo = texelFetch(gAlbedo, pixel, 0).rgb;
            vec3 linear = hdr ? colour.rgb : toLinear(clamp(colour.rgb, 0.0, 1.0));
            // The source shaders' sun is y-up (x, z, y); the scene and its G-buffer are z-up.
            vec3 toSun = sunView.sun.w > 0.5
                             ? -normalize(sunView.sun.xzy)
                             : normalize(vec3(VREL_RT_FALLBACK_SUN_X, VREL_RT_FALLBACK_SUN_Y, VREL_RT_FALLBACK_SUN_Z));
            vec3 viewDirection = normalize(position - push.camera);
            if (dot(normal, viewDirection) > 0.0) normal = -normal;
            vec3 origin = position + normal * kEpsilon;
            uint seed = hashUint(uint(pixel.x) * 1973u + uint(pixel.y) * 9277u + push.frame * 26699u);

            if ((push.effects & 2u) != 0u) {
                uint rays = high ? 4u : 1u;
                float lit = 0.0;
                mat3 around = basis(toSun);
                for (uint r = 0u; r < rays; ++r) {
                    float angle = 6.2831853 * random(seed);
                    float spread = VREL_RT_SUN_CONE_RADIANS * sqrt(random(seed));
                    vec3 direction = normalize(around * vec3(cos(angle) * spread, sin(angle) * spread, 1.0));
                    if (dot(direction, normal) <= 0.0 || !trace(origin, direction, kFar, true).found) lit += 1.0;
                }
                shadows += rays;
                float visibility = lit / float(rays);
                float direct = max(dot(normal, toSun), 0.0);
                // Only the sun's direct share darkens; ambient and emissive light stay.
                linear *= mix(1.0, visibility, 0.6 * direct);
            }
            if ((push.effects & 1u) != 0u) {
                uint rays = high ? 2u : 1u;
                float reflectivity = clamp(surface.z, 0.0, 1.0);
                float roughness = clamp(surface.y, 0.0, 1.0);
                vec3 mirror = reflect(viewDirection, normal);
                vec3 gathered = vec3(0.0);
                mat3 around = basis(mirror);
                for (uint r = 0u; r < rays; ++r) {
                    float angle = 6.2831853 * random(seed);
                    float spread = roughness * roughness * 0.5 * sqrt(random(seed));
                    vec3 direction = normalize(around * vec3(cos(angle) * spread, sin(angle) * spread, 1.0));
                    Hit hit = trace(origin, direction, kFar, false);
                    gathered += hit.found ? hitRadiance(hit, toSun) : environmentRadiance(direction, roughness, false);
                }
                reflections += rays;
                if (reflectivity > 0.0) linear = mix(linear, gathered / float(rays), reflectivity);
            }
            if ((push.effects & 4u) != 0u) {
                uint rays = high ? 2u : 1u;
                vec3 gathered = vec3(0.0);
                mat3 around = basis(normal);
                for (uint r = 0u; r < rays; ++r) {
                    float u = random(seed);
                    float angle = 6.2831853 * random(seed);
                    float s = sqrt(u);
                    vec3 direction = normalize(around * vec3(cos(angle) * s, sin(angle) * s, sqrt(1.0 - u)));
                    Hit hit = trace(origin, direction, kFar, false);
                    gathered += hit.found ? hitRadiance(hit, toSun) : environmentRadiance(direction, 1.0, true);
                }
                gi += rays;
                linear += albedo * VREL_RT_GI_GAIN * (gathered / float(rays));
            }
            colour.rgb = hdr ? linear : toDisplay(linear);
        }
        imageStore(rayOutput, pixel, colour);
    }

    if (reflections != 0u) atomicAdd(groupCounts[0], reflections);
    if (shadows != 0u) atomicAdd(groupCounts[1], shadows);
    if (gi != 0u) atomicAdd(groupCounts[2], gi);
    if (valid != 0u) atomicAdd(groupCounts[3], valid);
    barrier();
    if (gl_LocalInvocationIndex == 0u) {
        if (groupCounts[0] != 0u) atomicAdd(counters.reflectionQueries, groupCounts[0]);
        if (groupCounts[1] != 0u) atomicAdd(counters.shadowQueries, groupCounts[1]);
        if (groupCounts[2] != 0u) atomicAdd(counters.giQueries, groupCounts[2]);
        if (groupCounts[3] != 0u) atomicAdd(counters.validPixels, groupCounts[3]);
    }
}

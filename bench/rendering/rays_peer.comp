#version 460
// The ray-tracing benchmark's peer: the rays the product traces at high
// quality for every pixel with geometry (two mirror-lobe, four sun and two
// hemisphere rays), against opaque geometry, with no shading at all.
#extension GL_EXT_ray_query : require

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform accelerationStructureEXT scene;
layout(set = 0, binding = 1) uniform sampler2D gPosition;
layout(set = 0, binding = 2) uniform sampler2D gNormal;
layout(std430, set = 0, binding = 3) buffer Hits { uint hits; };

layout(push_constant) uniform Push {
    vec3 camera;
    uint width;
    vec3 toSun;
    uint height;
} push;

uint hashUint(uint x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

bool blocked(vec3 origin, vec3 direction) {
    rayQueryEXT query;
    rayQueryInitializeEXT(query, scene, gl_RayFlagsOpaqueEXT, 0xFFu, origin, 0.0, direction, 1.0e5);
    while (rayQueryProceedEXT(query)) {
    }
    return rayQueryGetIntersectionTypeEXT(query, true) != gl_RayQueryCommittedIntersectionNoneEXT;
}

void main() {
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    if (pixel.x >= int(push.width) || pixel.y >= int(push.height)) return;
    vec4 n = texelFetch(gNormal, pixel, 0);
    if (n.w <= 0.5) return;
    vec3 normal = normalize(n.xyz);
    vec3 position = texelFetch(gPosition, pixel, 0).xyz;
    vec3 origin = position + normal * 0.02;
    vec3 view = normalize(position - push.camera);
    uint seed = hashUint(uint(pixel.x) * 1973u + uint(pixel.y) * 9277u);
    uint count = 0u;
    for (uint r = 0u; r < 8u; ++r) {
        seed = hashUint(seed);
        vec3 jitter = (vec3(seed & 255u, (seed >> 8) & 255u, (seed >> 16) & 255u) / 255.0 - 0.5) * 0.2;
        vec3 direction = r < 2u ? reflect(view, normal) : r < 6u ? push.toSun : normal;
        if (blocked(origin, normalize(direction + jitter))) ++count;
    }
    if (count != 0u) atomicAdd(hits, count);
}

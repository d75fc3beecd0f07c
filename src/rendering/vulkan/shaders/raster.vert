#version 450
// The raster vertex stage: the world's materials and the sky in the source
// look, depth into a shadow cascade, and the composition's interface quads,
// particle effects and HUD meshes.
#extension GL_GOOGLE_include_directive : require

#include "raster_interface.glsl"
#include "source_lighting.glsl"
#include "source_material.glsl"

layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec3 normal;
layout(location = 3) in vec2 secondaryUV;
layout(location = 4) in vec4 tangent;
layout(location = 5) in vec4 vertexColour;

layout(location = 0) out vec2 uv0;
layout(location = 1) out vec2 uv1;
layout(location = 2) out vec3 nativeWorldPosition;
layout(location = 3) out vec3 nativeWorldNormal;
layout(location = 4) out vec3 tangentView;
layout(location = 5) out vec3 tangentSun;
layout(location = 6) out vec3 cubeDirection;
layout(location = 7) out vec4 vertexDiffuse;
layout(location = 8) out vec3 vertexSpecular;
layout(location = 9) out float vertexFog;
layout(location = 10) out vec4 sourceClip;
// The source lighting without the sun's direct light, for the sun shadows.
layout(location = 11) out vec3 sourceIndirectDiffuse;
layout(location = 12) out vec3 sourceIndirectSpecular;

// The matrices follow the OpenGL convention of the render scene: y up and
// depth from -w to w; Vulkan's clip space has y down and depth from 0 to w.
vec4 vulkan_clip(vec4 clip) { return vec4(clip.x, -clip.y, (clip.z + clip.w) * 0.5, clip.w); }

// The render scene is native z-up and the source shaders are y-up: .xzy
// converts between them, only where the source effects did.
mat4 swap_yz(mat4 m) {
    const mat4 p = mat4(1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1);
    return p * m * p;
}

void main() {
    uv0 = uv;
    uv1 = secondaryUV;
    nativeWorldPosition = vec3(0.0);
    nativeWorldNormal = vec3(0.0);
    tangentView = vec3(0.0);
    tangentSun = vec3(0.0);
    cubeDirection = vec3(0.0);
    vertexDiffuse = push.tint;
    vertexSpecular = vec3(0.0);
    vertexFog = 1.0;
    sourceClip = vec4(0.0, 0.0, 0.0, 1.0);
    sourceIndirectDiffuse = vec3(0.0);
    sourceIndirectSpecular = vec3(0.0);

    if (VREL_SHADOW != 0u) {
        // The cascade matrices keep OpenGL's -1..1 depth; Vulkan clips to 0..1.
        vec4 clip = shadows.lightViewProjection[min(push.cascade, 3u)] * push.model * vec4(position, 1.0);
        gl_Position = vec4(clip.xy, (clip.z + clip.w) * 0.5, clip.w);
        return;
    }
    if (VREL_UI_QUAD != 0u) {
        // The pushed matrix already maps the unit quad into Vulkan's clip space.
        gl_Position = push.model * vec4(position, 1.0);
        uv0 = mix(push.textureRect.xy, push.textureRect.zw, uv);
        return;
    }
    if (VREL_EFFECT != 0u) {
        gl_Position = vulkan_clip(globals.viewProjection * push.model * vec4(position, 1.0));
        vertexDiffuse = vertexColour;
        return;
    }
    if (VREL_OVERLAY_MESH != 0u) {
        vec4 view = push.model * vec4(position, 1.0);
        sourceClip = globals.viewProjection * view;
        gl_Position = vulkan_clip(sourceClip);
        uv0 = uv * push.textureRect.zw;
        // The source engine's axis order; the HUD meshes have unit scale, so no inverse-transpose.
        vertexDiffuse = vrel_source_vertex_diffuse(view.xzy, (push.model * vec4(normal, 0.0)).xzy, vertexSpecular);
        vertexFog = vrel_source_vertex_fog(view.xzy);
        return;
    }

    uint technique = material.technique;
    vec4 p = vec4(position.xzy, 1.0);
    vec3 n = normal.xzy;
    nativeWorldPosition = (push.model * vec4(position, 1.0)).xyz;
    nativeWorldNormal = (push.model * vec4(normal, 0.0)).xyz;
    if ((technique == 0u || technique >= 10u) && vrel_source_lit()) {
        nativeWorldNormal = (transpose(inverse(push.model)) * vec4(normal, 0.0)).xyz;
        vrel_source_vertex_lighting(nativeWorldPosition.xzy, nativeWorldNormal.xzy, vertexDiffuse, vertexSpecular,
                                    sourceIndirectDiffuse, sourceIndirectSpecular);
        vertexFog = vrel_source_vertex_fog(nativeWorldPosition.xzy);
    }
    gl_Position = vulkan_clip(globals.viewProjection * push.model * vec4(position, 1.0));
    mat4 shaderWorld = swap_yz(push.model);
    if (technique >= 1u && technique <= 9u) {
        vrel_normal_vertex(shaderWorld, p, n, tangent.xyz, globals.cameraPosition.xyz, globals.sunDirection.xyz,
                           material.skills[1].xyz, tangentView, tangentSun);
        if (technique >= 7u)
            cubeDirection = reflect(normalize(globals.cameraAxis.xyz), normalize((shaderWorld * vec4(n, 0.0)).xyz));
    }
    if (technique == 10u || technique == 11u) {
        vec3 incident = normalize((globals.sourceView * vec4(nativeWorldPosition.xzy - globals.cameraPosition.xyz, 0.0)).xyz);
        vec3 m = normalize((globals.sourceView * vec4(nativeWorldNormal.xzy, 0.0)).xyz);
        cubeDirection = vrelCubeReflectionCoordinates(material.textureTransform, incident, m);
    }
}

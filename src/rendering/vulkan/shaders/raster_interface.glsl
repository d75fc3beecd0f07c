// The descriptor set, push constants and specialisation constants shared by
// raster.vert and raster.frag. The scene specialises only the shadow and sky
// constants; the composition selects its quads, effects and HUD meshes.
#ifndef VREL_RASTER_INTERFACE_GLSL
#define VREL_RASTER_INTERFACE_GLSL

layout(constant_id = 1) const uint VREL_UI_QUAD = 0u;
layout(constant_id = 3) const uint VREL_EFFECT = 0u;
layout(constant_id = 4) const uint VREL_SHADOW = 0u;
layout(constant_id = 5) const uint VREL_OVERLAY_MESH = 0u;
layout(constant_id = 6) const uint VREL_SKY = 0u;

layout(push_constant) uniform RasterPush {
    mat4 model;
    vec4 tint;
    vec4 textureRect;
    uint passIndex;
    uint overlayMode;
    uint userWord;
    uint cascade;
    vec2 passScale;
    float alpha;
    float alphaReference;
} push;

layout(std140, set = 0, binding = 1) uniform Globals {
    mat4 viewProjection;
    vec4 cameraPosition;
    vec4 sunDirection;
    vec4 ambient;
    vec4 sunColor;
    vec4 fogColor;
    vec4 fog;
    vec4 bloom;
    float bloomGlow;
    float bloomEnabled;
    vec2 bloomSize;
    vec4 cameraAxis;
    mat4 sourceView;
    float gammaPresent;
    float pbr;
    float rayTracedShadows;
    float reserved;
} globals;

layout(std140, set = 0, binding = 10) uniform Material {
    uint technique;
    uint textureMask;
    uint sourceExact;
    uint vertexChannels;
    vec4 ambient;
    vec4 diffuse;
    vec4 specular;
    vec4 emissive;
    vec4 skills[5];
    vec4 powerAlpha;
    mat4 textureTransform;
    vec4 bumpMatrix;
    vec4 textureFactor;
    float albedo;
    float bumpEnvironment;
    float directLightKnown;
    float one;
    vec4 modern;
    float environmentMaxLod;
    float environmentBound;
    float drawIdentifier;
    float reserved;
} material;

layout(std140, set = 0, binding = 13) uniform ShadowCascades {
    mat4 lightViewProjection[4];
    vec4 splits;
    vec4 cameraForward;
    vec4 cameraPosition;
    vec4 cascadeCountTexel;
    vec4 sunDirection;
    vec4 halfTexelBias;
    vec4 texelBias;
} shadows;

#endif

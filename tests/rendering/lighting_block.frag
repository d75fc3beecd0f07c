#version 450
// Declares the source lighting block exactly as the renderers' shaders do and
// reads every member, so that reflection reports each offset.
struct VrelSourceLight {
    vec4 diffuse;
    vec4 specular;
    vec4 ambient;
    vec4 positionRange;
    vec4 directionType;
    vec4 attenuationFalloff;
    vec4 coneEnabled;
};
layout(std140, binding = 0) uniform VrelSourceLighting {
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
} block;
layout(location = 0) out vec4 color;
void main() {
    VrelSourceLight l = block.lights[7];
    color = l.diffuse + l.specular + l.ambient + l.positionRange + l.directionType + l.attenuationFalloff +
            l.coneEnabled + block.worldToView[0] + block.viewPosition + block.globalAmbient + block.fogColor +
            block.fogParams + block.diffuse + block.ambient + block.specular + block.emissive +
            block.materialParams + vec4(block.controls + block.status + block.options);
}

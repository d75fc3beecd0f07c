/*
 * Writes one SourceLightingUniforms record into a program's sourceLighting uniforms through
 * locations the caller looked up earlier; glUniform writes go to the current program, so the
 * caller must bind that program first.
 */
#include "rendering/opengl/source_lighting_upload.hpp"

namespace vrel::rendering::opengl {

void send_source_lighting(InspectionGL& gl, const std::array<GLint, 56>& light_members,
                          const std::array<GLint, 13>& lighting_members, const SourceLightingUniforms& lighting,
                          std::size_t light_count, float (*as_float)(std::uint32_t)) {
    // light_count must not exceed 8, since light_members holds seven locations for each of eight
    // lights.
    for (std::size_t light = 0; light < light_count; ++light) {
        const VrelSourceLight& l = lighting.lights[light];
        const std::array<const std::array<float, 4>*, 7> members{
            &l.diffuse,       &l.specular,           &l.ambient,    &l.positionRange,
            &l.directionType, &l.attenuationFalloff, &l.coneEnabled};
        // The location index is light * 7 + member, so light 2's positionRange (member 3) is entry
        // 17; a location of -1 is ignored by GL.
        for (std::size_t m = 0; m < members.size(); ++m)
            gl.glUniform4fv(light_members[light * 7 + m], 1, members[m]->data());
    }
    // lighting_members holds the matrix at 0, the nine vectors at 1 to 9 and the three integer
    // vectors at 10 to 12.
    gl.glUniformMatrix4fv(lighting_members[0], 1, GL_FALSE, lighting.worldToView.data());
    const std::array<const std::array<float, 4>*, 9> vectors{
        &lighting.viewPosition, &lighting.globalAmbient, &lighting.fogColor, &lighting.fogParams,     &lighting.diffuse,
        &lighting.ambient,      &lighting.specular,      &lighting.emissive, &lighting.materialParams};
    for (std::size_t i = 0; i < vectors.size(); ++i) gl.glUniform4fv(lighting_members[1 + i], 1, vectors[i]->data());
    const std::array<const std::array<std::uint32_t, 4>*, 3> integers{&lighting.controls, &lighting.status,
                                                                      &lighting.options};
    for (std::size_t i = 0; i < integers.size(); ++i) {
        const auto& v = *integers[i];
        const std::array<float, 4> values{as_float(v[0]), as_float(v[1]), as_float(v[2]), as_float(v[3])};
        gl.glUniform4fv(lighting_members[10 + i], 1, values.data());
    }
}

}  // namespace vrel::rendering::opengl

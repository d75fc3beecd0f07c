#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "rendering/opengl/inspection_gl.hpp"
#include "rendering/source_lighting.hpp"

namespace vrel::rendering::opengl {

// Sends the `sourceLighting` block: `light_count` lights of seven vec4 members,
// the world-to-view matrix, nine vectors and the three integer vectors, each
// integer converted to a float by `as_float` (the programs differ in that rule).
void send_source_lighting(InspectionGL& gl, const std::array<GLint, 56>& light_members,
                          const std::array<GLint, 13>& lighting_members, const SourceLightingUniforms& lighting,
                          std::size_t light_count, float (*as_float)(std::uint32_t));

}  // namespace vrel::rendering::opengl

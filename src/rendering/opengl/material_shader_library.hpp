#pragma once

// The GLSL 1.20 library texts that the renderer's programs are assembled from:
// the source game's normal-map and fixed-function equations, its vertex
// lighting and fog, and the enhanced pipeline's PBR and shadow helpers.

namespace vrel::rendering {

extern const char* const normal_shader;
extern const char* const fixed_shader;
// Declares `VrelSourceLight`, `VrelSourceLighting` and the uniform `sourceLighting`.
extern const char* const source_lighting_shader;

}  // namespace vrel::rendering

namespace vrel::rendering::quality {

extern const char* const pbr_shader;
// Its texture fetch is the macro VREL_QUALITY_TEXTURE, texture2D unless defined before.
extern const char* const shadow_shader;

}  // namespace vrel::rendering::quality

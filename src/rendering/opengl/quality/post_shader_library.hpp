#pragma once

namespace vrel::rendering::quality {

// The GLSL library of the enhanced post passes: FXAA, tone mapping to sRGB,
// the bloom bright pass, a separable gaussian, SSAO and the bilateral blur of
// the occlusion. No version line and no uniforms; its 2D fetch is the macro
// VREL_QUALITY_TEXTURE, texture2D unless defined before.
extern const char* const post_shader;

}  // namespace vrel::rendering::quality

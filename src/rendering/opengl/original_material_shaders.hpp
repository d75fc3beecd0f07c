#pragma once

// The main parts of the source material program's two stages; the program
// prefixes both with the version line and the GLSL libraries.
namespace vrel::rendering::opengl {

extern const char* const original_material_vertex_main;
extern const char* const original_material_fragment_main;
// Declares the qm uniforms and `vrel_apply_quality` over the PBR and shadow libraries.
extern const char* const quality_material_adapter;

}  // namespace vrel::rendering::opengl

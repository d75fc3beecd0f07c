#pragma once

#include <span>

#include "rendering/opengl/inspection_gl.hpp"

namespace vrel::rendering::opengl {

// A compiled shader object of `type` from one GLSL text; the caller deletes it
// after linking. A failed compile throws the driver's log.
GLuint compile_inspection_shader(InspectionGL& gl, GLenum type, const char* source);

// Attaches both shaders to `program`, binds attribute i to `attributes[i]` and
// links. A failed link throws `label`, ": " and the driver's log.
void link_inspection_program(InspectionGL& gl, GLuint program, GLuint vertex, GLuint fragment,
                             std::span<const char* const> attributes, const char* label);

}  // namespace vrel::rendering::opengl

#pragma once

#include "rendering/opengl/inspection_gl.hpp"

namespace vrel::rendering::opengl {

// A compiled shader object of `type` from one GLSL text; the caller deletes it
// after linking. A failed compile throws the driver's log.
GLuint compile_inspection_shader(InspectionGL& gl, GLenum type, const char* source);

}  // namespace vrel::rendering::opengl

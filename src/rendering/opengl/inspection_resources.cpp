/*
 * Releases one renderer object's OpenGL buffers, textures and program in its destructor, skipping
 * empty lists and a zero program.
 */
#include "rendering/opengl/inspection_resources.hpp"

namespace vrel::rendering::opengl {

InspectionResources::~InspectionResources() {
    if (!buffers.empty()) gl.glDeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
    if (!textures.empty()) glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    if (program != 0) gl.glDeleteProgram(program);
}

}  // namespace vrel::rendering::opengl

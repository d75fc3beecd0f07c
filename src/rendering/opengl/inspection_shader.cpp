/*
 * Compiles GLSL shader objects and links them into a program, turning a failed compile or link
 * into a std::runtime_error that carries the driver's info log, cut to at most 4095 characters.
 */
#include "rendering/opengl/inspection_shader.hpp"

#include <array>

namespace vrel::rendering::opengl {

GLuint compile_inspection_shader(InspectionGL& gl, GLenum type, const char* source) {
    const GLuint shader = gl.glCreateShader(type);
    if (shader == 0) throw std::runtime_error("OpenGL could not allocate inspection shader");
    gl.glShaderSource(shader, 1, &source, nullptr);
    gl.glCompileShader(shader);
    GLint compiled = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != 0) return shader;
    std::array<char, 4096> log{};
    gl.glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
    // The shader is deleted before the throw, so a failed compile leaves no shader object behind
    // for the caller to clean up.
    gl.glDeleteShader(shader);
    // The last byte is forced to a terminator, so an overlong log is cut off there and data()
    // stays a valid C string.
    log.back() = '\0';
    throw std::runtime_error(std::string("Inspection shader compilation: ") + log.data());
}

void link_inspection_program(InspectionGL& gl, GLuint program, GLuint vertex, GLuint fragment,
                             std::span<const char* const> attributes, const char* label) {
    gl.glAttachShader(program, vertex);
    gl.glAttachShader(program, fragment);
    // Attribute i gets location i; the bindings are set before glLinkProgram because GL applies
    // attribute bindings only at link time.
    for (GLuint i = 0; i < attributes.size(); ++i) gl.glBindAttribLocation(program, i, attributes[i]);
    gl.glLinkProgram(program);
    GLint linked = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != 0) return;
    std::array<char, 4096> log{};
    gl.glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
    log.back() = '\0';
    // On failure the program object is left to the caller, which created it.
    throw std::runtime_error(std::string(label) + ": " + log.data());
}

}  // namespace vrel::rendering::opengl

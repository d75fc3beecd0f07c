/*
 * Fills the table of OpenGL entry points by name for the context current at the call, and turns a
 * set OpenGL error flag into an exception. Each entry goes through gl_function, which resolves the
 * name with SDL and casts the address to the member's own pointer type. load_inspection_gl builds
 * the table in a local and returns it by value. Its callers need a current context before calling
 * and keep the result for as long as that context lives.
 */
#include "rendering/opengl/inspection_gl.hpp"

namespace vrel::rendering::opengl {

InspectionGL load_inspection_gl() {
    InspectionGL gl;
// The macro stringizes the member name for the lookup and takes the pointer type from the member
// itself, so each name and type stay paired; a member left out of this list keeps its null
// default.
#define VREL_LOAD_GL(name) gl.name = gl_function<decltype(gl.name)>(#name)
    VREL_LOAD_GL(glGenBuffers);
    VREL_LOAD_GL(glDeleteBuffers);
    VREL_LOAD_GL(glBindBuffer);
    VREL_LOAD_GL(glBufferData);
    VREL_LOAD_GL(glActiveTexture);
    VREL_LOAD_GL(glBufferSubData);
    VREL_LOAD_GL(glCompressedTexImage2D);
    VREL_LOAD_GL(glCreateShader);
    VREL_LOAD_GL(glDeleteShader);
    VREL_LOAD_GL(glShaderSource);
    VREL_LOAD_GL(glCompileShader);
    VREL_LOAD_GL(glGetShaderiv);
    VREL_LOAD_GL(glGetShaderInfoLog);
    VREL_LOAD_GL(glCreateProgram);
    VREL_LOAD_GL(glDeleteProgram);
    VREL_LOAD_GL(glAttachShader);
    VREL_LOAD_GL(glBindAttribLocation);
    VREL_LOAD_GL(glLinkProgram);
    VREL_LOAD_GL(glGetProgramiv);
    VREL_LOAD_GL(glGetProgramInfoLog);
    VREL_LOAD_GL(glUseProgram);
    VREL_LOAD_GL(glGetUniformLocation);
    VREL_LOAD_GL(glUniformMatrix4fv);
    VREL_LOAD_GL(glUniform1i);
    VREL_LOAD_GL(glUniform4fv);
    VREL_LOAD_GL(glBlendEquation);
    VREL_LOAD_GL(glUniform1f);
    VREL_LOAD_GL(glUniform2fv);
    VREL_LOAD_GL(glUniform3fv);
    VREL_LOAD_GL(glDisableVertexAttribArray);
    VREL_LOAD_GL(glVertexAttrib2f);
    VREL_LOAD_GL(glVertexAttrib3f);
    VREL_LOAD_GL(glVertexAttrib4f);
    VREL_LOAD_GL(glGenFramebuffersEXT);
    VREL_LOAD_GL(glDeleteFramebuffersEXT);
    VREL_LOAD_GL(glBindFramebufferEXT);
    VREL_LOAD_GL(glCheckFramebufferStatusEXT);
    VREL_LOAD_GL(glFramebufferTexture2DEXT);
    VREL_LOAD_GL(glGenRenderbuffersEXT);
    VREL_LOAD_GL(glDeleteRenderbuffersEXT);
    VREL_LOAD_GL(glBindRenderbufferEXT);
    VREL_LOAD_GL(glRenderbufferStorageEXT);
    VREL_LOAD_GL(glFramebufferRenderbufferEXT);
    VREL_LOAD_GL(glEnableVertexAttribArray);
    VREL_LOAD_GL(glVertexAttribPointer);
#undef VREL_LOAD_GL
    return gl;
}

// Only the oldest recorded error is read; its code is written as an unsigned decimal number after
// the step text, and no error leaves the call silent.
void check_gl(const char* step) {
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        throw std::runtime_error(std::string(step) + ": OpenGL error " + std::to_string(static_cast<unsigned>(error)));
}

}  // namespace vrel::rendering::opengl

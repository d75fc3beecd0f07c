/*
 * Sets up and tears down the hidden SDL window and OpenGL context behind GlTestContext, turning
 * each failed SDL call into an exception that carries SDL_GetError's text.
 */
#include "support/opengl/gl_test_context.hpp"

#include <stdexcept>
#include <string>

namespace vrel::test {
namespace {

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + SDL_GetError());
}

}  // namespace

GlTestContext::GlTestContext(int width, int height) : width_(width), height_(height) {
    // SDL_Init runs before the try block, so a failure there throws without calling SDL_Quit.
    require(SDL_Init(SDL_INIT_VIDEO), "SDL_Init");
    try {
        // The attributes must be set before the window and context are created in order to apply
        // to them.
        require(SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2), "Set OpenGL major version");
        require(SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1), "Set OpenGL minor version");
        require(SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1), "Set OpenGL double buffering");
        require(SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24), "Set OpenGL depth buffer");
        window_ = SDL_CreateWindow("vrel-gl-test", width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        require(window_ != nullptr, "SDL_CreateWindow");
        context_ = SDL_GL_CreateContext(window_);
        require(context_ != nullptr, "SDL_GL_CreateContext");
        require(SDL_GL_MakeCurrent(window_, context_), "SDL_GL_MakeCurrent");
        // The entry-point table is loaded only after the context has been made current.
        gl_ = rendering::opengl::load_inspection_gl();
        glViewport(0, 0, width, height);
    } catch (...) {
        // Undoes only the steps that succeeded, in reverse order, then rethrows.
        if (context_ != nullptr) SDL_GL_DestroyContext(context_);
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        SDL_Quit();
        throw;
    }
}

// Runs only after the constructor has completed, so both handles are set.
GlTestContext::~GlTestContext() {
    SDL_GL_DestroyContext(context_);
    SDL_DestroyWindow(window_);
    SDL_Quit();
}

}  // namespace vrel::test

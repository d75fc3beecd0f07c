#pragma once

#include "rendering/opengl/inspection_gl.hpp"

namespace vrel::test {

// SDL video, a hidden window and a current OpenGL 2.1 context with double
// buffering and a 24-bit depth buffer (what the renderer's backend requests),
// plus the context's entry-point table. Throws when any step fails.
class GlTestContext {
public:
    explicit GlTestContext(int width = 320, int height = 240);
    ~GlTestContext();
    GlTestContext(const GlTestContext&) = delete;
    GlTestContext& operator=(const GlTestContext&) = delete;

    rendering::opengl::InspectionGL& gl() { return gl_; }
    SDL_Window* window() const { return window_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_;
    int height_;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    rendering::opengl::InspectionGL gl_;
};

}  // namespace vrel::test

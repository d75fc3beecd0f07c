#include "app/sdl_error.hpp"
#include "app/window_run.hpp"
#include "rendering/opengl/frame_capture.hpp"
#include "rendering/opengl/inspection_gl.hpp"
#include "ui/ui_frame.hpp"

#include <SDL3/SDL_opengl.h>

namespace vrel {

namespace {

// The source look's backdrop behind the world.
constexpr float clear_red = 0.055f;
constexpr float clear_green = 0.065f;
constexpr float clear_blue = 0.085f;

}  // namespace

// One OpenGL frame in the source look's order: open the composition (scene
// target, bloom, gamma ramp), clear, scene, bloom, user interface, gamma ramp
// into the window, error check, capture, swap. The frame-work sample ends
// where the swap starts and the present-call sample is the swap.
void WindowRun::render_opengl_frame(bool captured, std::uint64_t frame_start_ns) {
    Backend& backend = *backend_;
    if (backend.composition) backend.composition->begin(snapshot_, drawable_width_, drawable_height_);
    const bool world_hidden = snapshot_.ui != nullptr && !snapshot_.ui->world_visible;
    if (world_hidden)
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    else
        glClearColor(clear_red, clear_green, clear_blue, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (backend.scene) backend.scene->draw(snapshot_);
    if (backend.composition) backend.composition->compose_bloom();
    if (snapshot_.ui != nullptr) {
        if (!backend.gl)
            backend.gl = std::make_unique<rendering::opengl::InspectionGL>(rendering::opengl::load_inspection_gl());
        if (!backend.ui) backend.ui = std::make_unique<rendering::opengl::UiRenderer>(*backend.gl);
        backend.ui->draw(*snapshot_.ui, drawable_width_, drawable_height_);
    }
    if (backend.composition) backend.composition->finish();
    rendering::opengl::check_gl("Render inspection framebuffer");
    if (captured) rendering::opengl::capture_ppm(settings_.capture, drawable_width_, drawable_height_);
    const std::uint64_t swap_start = run_clock.now_ns();
    const bool swapped = SDL_GL_SwapWindow(backend.window.get());
    const std::uint64_t swap_end = run_clock.now_ns();
    frame_work_.record(swap_start - frame_start_ns);
    present_call_.record(swap_end - swap_start);
    if (!swapped) sdl_error("SDL_GL_SwapWindow");
}

}  // namespace vrel

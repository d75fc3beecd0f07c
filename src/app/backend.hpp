#pragma once

// The renderer facade of a windowed run: the window with an OpenGL 2.1
// context and its quality pipeline, or a Vulkan scene, the device limits the
// asset side fits its images to, and the OpenGL objects of a prepared scene.

#include "app/settings.hpp"
#include "rendering/opengl/inspection_gl.hpp"
#include "rendering/opengl/inspection_scene.hpp"
#include "rendering/opengl/original_composition.hpp"
#include "rendering/opengl/quality/opengl_quality.hpp"
#include "rendering/opengl/ui_renderer.hpp"
#include "rendering/render_scene.hpp"
#include "rendering/vulkan/vulkan_scene.hpp"

#include <SDL3/SDL.h>

#include <array>
#include <memory>
#include <string>

namespace vrel {

// Which run a backend serves: the game or inspection and the capability query.
enum class BackendUse : std::uint8_t { inspection, game };
// A second backend for a graphics change is created hidden and may check vsync.
enum class BackendApply : std::uint8_t { no, yes };
enum class VsyncCheck : std::uint8_t { lenient, strict };

// The context every backend's OpenGL quality pipeline reads. A test replaces
// a member to reach what the driver at hand never reports; empty in the program.
extern rendering::quality::OpenGLQualityContext backend_quality_context;

struct WindowDeleter {
    void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};

class Backend {
public:
    // Validates the display settings, creates the window and renderer (falling
    // back from a preset's Vulkan to OpenGL), then applies fullscreen and vsync.
    Backend(const Settings& settings, BackendUse use, BackendApply apply, VsyncCheck vsync);
    ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // Prepares a loaded scene on the active renderer; when any OpenGL object of
    // it cannot be built, those of the previous scene stay.
    void initialize_scene(const Settings& settings, const rendering::RenderScene& scene, BackendUse use);
    // Releases every renderer object with the owning context current.
    void retire_gpu_resources();

    std::unique_ptr<SDL_Window, WindowDeleter> window;
    SDL_GLContext context = nullptr;
    std::array<int, 2> max_viewport{};
    int max_texture_dimension = 0;
    bool mip_storage = false;
    std::unique_ptr<rendering::quality::OpenGLQuality> quality;
    std::unique_ptr<rendering::opengl::InspectionGL> gl;
    std::unique_ptr<rendering::opengl::InspectionScene> scene;
    std::unique_ptr<rendering::opengl::OriginalComposition> composition;
    std::unique_ptr<rendering::opengl::UiRenderer> ui;
    std::unique_ptr<rendering::VulkanScene> vulkan_scene;
    bool vulkan = false;
    std::string fallback_reason;

private:
    void initialize(const Settings& settings, BackendUse use, BackendApply apply, bool with_vulkan);
    void initialize_opengl(const Settings& settings);
    void apply_fullscreen_mode(const Settings& settings);
    void apply_vsync(const Settings& settings, BackendApply apply, VsyncCheck vsync);
    void destroy_context_and_window();
};

}  // namespace vrel

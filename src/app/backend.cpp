/*
 * Creates and tears down the window and renderer of a Backend. The constructor validates display
 * settings. initialize then builds a window with either a Vulkan scene or an OpenGL 2.1 context,
 * whose limits, mip storage and quality pipeline initialize_opengl records. A
 * VulkanUnavailableError from that step is retried on OpenGL unless the backend was overridden or
 * capabilities are being queried, and fullscreen and vsync follow. initialize_scene replaces a
 * scene's OpenGL objects, and every failure path and the destructor run retire_gpu_resources
 * before destroy_context_and_window.
 */
#include "app/backend.hpp"

#include "app/sdl_error.hpp"
#include "rendering/opengl/inspection_gl.hpp"
#include "rendering/vulkan/vulkan_unavailable_error.hpp"

#include <SDL3/SDL_opengl.h>

#include <exception>
#include <stdexcept>

namespace vrel {

namespace {

using rendering::opengl::check_gl;

// Accepts widths 320 to 7680, heights 240 to 4320 and frame limits 0 to 1000; rt_effects may reach
// 7 only with Vulkan, so e.g. rt_effects 1 with opengl is rejected before any window exists.
void validate_display(const Settings& settings, bool with_vulkan) {
    const bool valid = settings.width >= 320 && settings.width <= 7680 && settings.height >= 240 &&
                       settings.height <= 4320 && settings.frame_limit >= 0 && settings.frame_limit <= 1000 &&
                       settings.rt_effects <= (with_vulkan ? 7u : 0u);
    if (!valid) throw std::runtime_error("Invalid native runtime display settings");
}

struct LevelShape {
    GLint width = 0;
    GLint height = 0;
    GLint format = 0;
};

// Reads from whatever 2D texture is bound at the time, so the witness must be bound first.
LevelShape query_level(GLint level) {
    LevelShape shape;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &shape.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &shape.height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_INTERNAL_FORMAT, &shape.format);
    check_gl("Query allocated OpenGL mip-storage witness level");
    return shape;
}

// Some drivers accept a mip chain and keep only its first level; a 2 x 2
// texture with a 1 x 1 second level shows whether both are really stored.
bool observe_mip_storage() {
    // Fails on any pending error first so one left by earlier code is not blamed on this probe.
    check_gl("Unexpected prior OpenGL error before mip-storage observation");
    GLint saved = 0;
    // The caller's binding is restored afterwards, so the probe leaves texture state as it found
    // it.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &saved);
    check_gl("Read current texture-unit binding for mip-storage observation");
    GLuint witness = 0;
    glGenTextures(1, &witness);
    check_gl("Create temporary OpenGL mip-storage witness texture");
    if (witness == 0) throw std::runtime_error("OpenGL mip-storage observation produced no texture");
    bool stored = false;
    // Holds a failure from the try so the binding is restored and the witness deleted before the
    // exception continues.
    std::exception_ptr failure;
    try {
        glBindTexture(GL_TEXTURE_2D, witness);
        check_gl("Bind temporary OpenGL mip-storage witness texture");
        // Null data allocates storage without uploading pixels.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        check_gl("Allocate OpenGL RGBA8 mip-storage witness level 0");
        glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        check_gl("Allocate OpenGL RGBA8 mip-storage witness level 1");
        const LevelShape first = query_level(0);
        const LevelShape second = query_level(1);
        // True only when both levels report the requested size and GL_RGBA8.
        stored = first.width == 2 && first.height == 2 && first.format == GL_RGBA8 && second.width == 1 &&
                 second.height == 1 && second.format == GL_RGBA8;
    } catch (...) {
        failure = std::current_exception();
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(saved));
    glDeleteTextures(1, &witness);
    if (failure) std::rethrow_exception(failure);
    // Checked only when nothing was thrown, so a cleanup error never hides the first failure.
    check_gl("Restore binding and delete OpenGL mip-storage witness texture");
    return stored;
}

}  // namespace

rendering::quality::OpenGLQualityContext backend_quality_context;

Backend::Backend(const Settings& settings, BackendUse use, BackendApply apply, VsyncCheck vsync) {
    if (settings.renderer != "vulkan" && settings.renderer != "opengl")
        throw std::runtime_error("Unknown graphics renderer: " + settings.renderer);
    const bool with_vulkan = settings.renderer == "vulkan";
    validate_display(settings, with_vulkan);
    try {
        try {
            initialize(settings, use, apply, with_vulkan);
        } catch (const rendering::VulkanUnavailableError& error) {
            // A backend override or a capability query must surface the Vulkan failure rather than
            // switch renderer.
            if (settings.graphics.backend_override || settings.graphics_capabilities) throw;
            fallback_reason = std::string("Vulkan initialization unavailable; using OpenGL: ") + error.what();
            // The Vulkan window cannot host an OpenGL context, so everything built so far is
            // released and initialize runs again with a new OpenGL window.
            retire_gpu_resources();
            destroy_context_and_window();
            initialize(settings, use, apply, false);
            SDL_LogWarn(SDL_LOG_CATEGORY_RENDER, "%s", fallback_reason.c_str());
        }
        // A hidden Apply window gets its fullscreen mode here instead of through a creation flag.
        if (apply == BackendApply::yes && settings.fullscreen) apply_fullscreen_mode(settings);
        // Vulkan receives vsync when its scene is built, so only OpenGL sets a swap interval.
        if (!vulkan) apply_vsync(settings, apply, vsync);
    } catch (...) {
        retire_gpu_resources();
        destroy_context_and_window();
        throw;
    }
}

Backend::~Backend() {
    retire_gpu_resources();
    destroy_context_and_window();
}

void Backend::destroy_context_and_window() {
    // The context goes before the window it belongs to; a repeated call finds both empty.
    if (context != nullptr) {
        SDL_GL_DestroyContext(context);
        context = nullptr;
    }
    window.reset();
}

void Backend::initialize(const Settings& settings, BackendUse use, BackendApply apply, bool with_vulkan) {
    vulkan = with_vulkan;
    if (!vulkan) {
        // Clears attributes left by an earlier backend before requesting a 2.1 double-buffered
        // context with a 24-bit depth buffer.
        SDL_GL_ResetAttributes();
        if (!SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2)) sdl_error("Set OpenGL major version");
        if (!SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1)) sdl_error("Set OpenGL minor version");
        if (!SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1)) sdl_error("Set OpenGL double buffering");
        if (!SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24)) sdl_error("Set OpenGL depth buffer");
    }
    SDL_WindowFlags flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY;
    flags |= vulkan ? SDL_WINDOW_VULKAN : SDL_WINDOW_OPENGL;
    if (apply == BackendApply::yes)
        flags |= SDL_WINDOW_HIDDEN;
    else if (settings.fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN;
    const char* title =
        use == BackendUse::game ? "Dorsac Kestavo - source-native game" : "Dorsac Kestavo - native inspection runtime";
    SDL_Window* created = SDL_CreateWindow(title, settings.width, settings.height, flags);
    if (created == nullptr) {
        // A failed Vulkan window counts as Vulkan being unavailable, which lets the constructor
        // fall back to OpenGL.
        if (vulkan) throw rendering::VulkanUnavailableError(std::string("SDL_CreateWindow: ") + SDL_GetError());
        sdl_error("SDL_CreateWindow");
    }
    window.reset(created);
    if (vulkan) {
        // The capability query asks the scene to build every feature it could report.
        const bool query = settings.graphics_capabilities;
        // Any earlier scene is destroyed before the new one is built on this window.
        vulkan_scene.reset();
        vulkan_scene = std::make_unique<rendering::VulkanScene>(window.get(), settings.vsync,
                                                                query ? 0u : settings.rt_effects, query);
        max_texture_dimension = static_cast<int>(vulkan_scene->max_texture_dimension());
        if (max_texture_dimension == 0)
            throw std::runtime_error("Created Vulkan device reported a zero maxImageDimension2D");
        // Vulkan reports mip support from its device; OpenGL observes it with a witness texture.
        mip_storage = vulkan_scene->source_mipmaps_supported();
        return;
    }
    initialize_opengl(settings);
}

void Backend::initialize_opengl(const Settings& settings) {
    SDL_GLContext created = SDL_GL_CreateContext(window.get());
    if (created == nullptr) sdl_error("SDL_GL_CreateContext");
    // The new context exists before the old one is destroyed, so a failed creation leaves context
    // unchanged.
    if (context != nullptr) SDL_GL_DestroyContext(context);
    context = created;
    if (!SDL_GL_MakeCurrent(window.get(), context)) sdl_error("SDL_GL_MakeCurrent");

    GLint viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    check_gl("Query OpenGL viewport limits");
    max_viewport = {viewport[0], viewport[1]};
    GLint texture_limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture_limit);
    check_gl("Query created OpenGL context texture limit");
    if (texture_limit < 1)
        throw std::runtime_error("Created OpenGL context reported a nonpositive GL_MAX_TEXTURE_SIZE");
    max_texture_dimension = texture_limit;
    // Needs the new context current, which the call above ensured.
    mip_storage = observe_mip_storage();

    int width = 0;
    int height = 0;
    if (!SDL_GetWindowSizeInPixels(window.get(), &width, &height)) sdl_error("SDL_GetWindowSizeInPixels for quality");
    // E.g. against a 16384 x 16384 limit a 16384-pixel-wide window passes and a 16385-pixel one
    // throws.
    if (width > max_viewport[0] || height > max_viewport[1])
        throw std::runtime_error("Window pixel dimensions exceed the OpenGL viewport limit");
    auto pipeline = std::make_unique<rendering::quality::OpenGLQuality>(backend_quality_context);
    // A zero pixel size, e.g. a minimized window, is raised to 1 so the pipeline never gets zero
    // dimensions.
    pipeline->initialize(static_cast<unsigned>(std::max(width, 1)), static_cast<unsigned>(std::max(height, 1)));
    pipeline->set_settings(settings.graphics);
    quality = std::move(pipeline);
}

void Backend::apply_fullscreen_mode(const Settings& settings) {
    const SDL_DisplayID display = SDL_GetDisplayForWindow(window.get());
    if (display == 0) sdl_error("SDL_GetDisplayForWindow for graphics Apply");
    SDL_DisplayMode mode;
    // Asks for the closest mode at any refresh rate, without high-density modes; only an exact
    // size is accepted, so 1920 x 1080 requested and 1920 x 1200 found throws.
    if (!SDL_GetClosestFullscreenDisplayMode(display, settings.width, settings.height, 0.0f, false, &mode))
        sdl_error("Find fullscreen display mode for graphics Apply");
    if (mode.w != settings.width || mode.h != settings.height)
        throw std::runtime_error("Requested fullscreen resolution is unavailable on the selected display");
    if (!SDL_SetWindowFullscreenMode(window.get(), &mode)) sdl_error("SDL_SetWindowFullscreenMode for graphics Apply");
    if (!SDL_SetWindowFullscreen(window.get(), true)) sdl_error("SDL_SetWindowFullscreen for graphics Apply");
    // Waits for the fullscreen change to finish so a failure surfaces here.
    if (!SDL_SyncWindow(window.get())) sdl_error("SDL_SyncWindow for graphics Apply");
}

void Backend::apply_vsync(const Settings& settings, BackendApply apply, VsyncCheck vsync) {
    // Only a strict Apply backend turns vsync problems into errors; otherwise they are just
    // logged.
    const bool checked = apply == BackendApply::yes && vsync == VsyncCheck::strict;
    if (!SDL_GL_SetSwapInterval(settings.vsync ? 1 : 0)) {
        SDL_LogWarn(SDL_LOG_CATEGORY_VIDEO, "Cannot request vsync %s: %s; retaining backend swap behavior",
                    settings.vsync ? "on" : "off", SDL_GetError());
        if (checked) sdl_error("SDL_GL_SetSwapInterval for graphics Apply");
        return;
    }
    if (!checked) return;
    int interval = 0;
    if (!SDL_GL_GetSwapInterval(&interval)) sdl_error("Read applied OpenGL swap interval");
    // Any nonzero interval counts as on, e.g. -1 for adaptive sync; reading 0 after requesting
    // vsync throws.
    if ((interval != 0) != settings.vsync) throw std::runtime_error("Requested OpenGL vsync setting was not applied");
}

void Backend::initialize_scene(const Settings& settings, const rendering::RenderScene& scene, BackendUse use) {
    // Scene objects must be built in this backend's own context, which may not be current.
    if (context != nullptr && !SDL_GL_MakeCurrent(window.get(), context)) sdl_error("SDL_GL_MakeCurrent");
    if (vulkan) {
        vulkan_scene->prepare_scene(scene);
        vulkan_scene->configure_graphics(settings.graphics);
        return;
    }
    // An inspection of nothing drawable builds no OpenGL objects: its frames
    // are the clear colour alone.
    if (use != BackendUse::game && !settings.graphics_capabilities && scene.instances.empty()) return;
    // The successors are all built before any predecessor goes, so a failed
    // constructor leaves the scene, composition and user-interface renderer in
    // use (and the table they call through) as they were.
    auto table = std::make_unique<rendering::opengl::InspectionGL>(rendering::opengl::load_inspection_gl());
    auto next_scene = std::make_unique<rendering::opengl::InspectionScene>(scene, *table, quality.get());
    auto next_composition = std::make_unique<rendering::opengl::OriginalComposition>(*table);
    std::unique_ptr<rendering::opengl::UiRenderer> next_ui;
    // Only a game run gets a user-interface renderer; an inspection's stays null.
    if (use == BackendUse::game) next_ui = std::make_unique<rendering::opengl::UiRenderer>(*table);
    // The predecessors go in the teardown order, before the table they call through.
    composition.reset();
    ui.reset();
    this->scene.reset();
    // The new table takes over only after all its predecessor's users are gone.
    gl = std::move(table);
    this->scene = std::move(next_scene);
    composition = std::move(next_composition);
    ui = std::move(next_ui);
}

void Backend::retire_gpu_resources() {
    // GL objects must be released in their own context; if it cannot be made current, the process
    // stops rather than release them elsewhere.
    if (context != nullptr && SDL_GL_GetCurrentContext() != context) {
        if (!SDL_GL_MakeCurrent(window.get(), context)) {
            SDL_LogCritical(SDL_LOG_CATEGORY_RENDER, "Cannot restore owning OpenGL context for GPU teardown: %s",
                            SDL_GetError());
            std::terminate();
        }
    }
    // Users of the function table are released before the table itself, and the quality pipeline
    // last.
    composition.reset();
    ui.reset();
    vulkan_scene.reset();
    scene.reset();
    gl.reset();
    quality.reset();
}

}  // namespace vrel

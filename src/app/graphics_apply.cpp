// Graphics apply in a running game: a panel request or F5 builds a second
// backend and window beside the running ones, checks that they deliver what
// was asked, and only then exchanges them and saves runtime.conf. On any
// failure the old window comes back and the panel shows why.
#include "app/runtime_config.hpp"
#include "app/sdl_error.hpp"
#include "app/window_run.hpp"
#include "assets/gpu_image.hpp"
#include "rendering/game_session.hpp"
#include "ui/native_ui.hpp"

#include <SDL3/SDL_opengl.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace vrel {
namespace {

// Published instead of applying when source_profile_requires_restart refuses a request while a
// world is loaded.
constexpr const char* restart_required =
    "Changing original source compile selectors requires a new GameSession; graphics Apply preserves the loaded "
    "world";

// The held keys in their snapshot order and the scancodes SDL reports them by.
constexpr std::array<SDL_Scancode, latched_key_count> held_key_scancodes{
    SDL_SCANCODE_UP, SDL_SCANCODE_DOWN,  SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,  SDL_SCANCODE_D,
    SDL_SCANCODE_S,  SDL_SCANCODE_SPACE, SDL_SCANCODE_C,    SDL_SCANCODE_ESCAPE, SDL_SCANCODE_F1};

// Passes a false SDL result to sdl_error together with the step's name.
void sdl_step(bool ok, const char* what) {
    if (!ok) sdl_error(what);
}

// One image, one level, against the new device's limits.
void check_image_level(std::uint32_t width, std::uint32_t height, const std::string& name, std::size_t index,
                       std::size_t level, unsigned limit, bool mipmaps) {
    // Level 0 is the image itself, and any other level needs mipmap support. A level fails when
    // either side exceeds the limit: 4096 x 1024 against a limit of 2048 fails.
    const std::string where = name + " [" + std::to_string(index) + "] physical mip " + std::to_string(level);
    if (level != 0 && !mipmaps)
        throw std::runtime_error("Created graphics device mipmap support required by prepared source image " + where +
                                 " is not proven");
    if (std::max(width, height) > limit)
        throw std::runtime_error("Created graphics device texture limit " + std::to_string(limit) +
                                 " cannot fit immutable " + where + " (" + std::to_string(width) + " x " +
                                 std::to_string(height) + ")");
}

void check_gpu_image(const assets::GpuImage& image, const std::string& name, std::size_t index, unsigned limit,
                     bool mipmaps) {
    // The image is validated, then its own size is checked as level 0, then each entry of levels
    // under its own index.
    assets::validate_gpu_image(image);
    check_image_level(image.width, image.height, name, index, 0, limit, mipmaps);
    for (std::size_t j = 0; j < image.levels.size(); ++j)
        check_image_level(image.levels[j].width, image.levels[j].height, name, index, j, limit, mipmaps);
}

}  // namespace

// apply_graphics reads window sizes and switches GL contexts through this table rather than
// calling SDL directly.
RunWindowCalls run_window_calls;

// Every image the new device must hold: the scene's GPU images, then the
// user interface's prepared or decoded images.
void validate_source_gpu_images(const rendering::RenderScene& scene, const ui::UiFrame& frame, unsigned limit,
                                bool mipmaps) {
    for (std::size_t i = 0; i < scene.gpu_images.size(); ++i) {
        // For the error text, a scene image is named by its texture key when one exists and is
        // nonempty.
        const std::string name = i < scene.texture_keys.size() && !scene.texture_keys[i].empty()
                                     ? scene.texture_keys[i]
                                     : std::string("scene image");
        check_gpu_image(scene.gpu_images[i], name, i, limit, mipmaps);
    }
    // UI GPU slots are either absent or one per source image. A filled slot is checked as a GPU
    // image. An empty slot falls back to the decoded image: its base size first, then its levels
    // from index 1.
    if (!frame.gpu_images.empty() && frame.gpu_images.size() != frame.images.size())
        throw std::runtime_error("Native UI GPU image slots are not aligned with source images");
    for (std::size_t k = 0; k < frame.images.size(); ++k) {
        if (k < frame.gpu_images.size() && frame.gpu_images[k] != nullptr) {
            check_gpu_image(*frame.gpu_images[k], "UI image", k, limit, mipmaps);
            continue;
        }
        const assets::Image& image = frame.images[k];
        check_image_level(image.width, image.height, "live/generated UI image", k, 0, limit, mipmaps);
        for (std::size_t j = 1; j < image.levels.size(); ++j)
            check_image_level(image.levels[j].width, image.levels[j].height, "live/generated UI image", k, j, limit,
                              mipmaps);
    }
}

void WindowRun::reread_keyboard() {
    // Reads SDL's key state for each latched key in snapshot order, plus Shift, and hands the
    // snapshot to take_keyboard_state.
    const bool* keys = SDL_GetKeyboardState(nullptr);
    std::array<bool, latched_key_count> down{};
    for (std::size_t k = 0; k < held_key_scancodes.size(); ++k) down[k] = keys[held_key_scancodes[k]];
    take_keyboard_state(input_, down, (SDL_GetModState() & SDL_KMOD_SHIFT) != 0);
}

void WindowRun::set_graphics_panel(GraphicsPanelLink link) {
    panel_ = std::move(link);
}

void WindowRun::publish_graphics_status(std::string_view message) {
    // Reports what the live window has, with size and fullscreen read from SDL rather than taken
    // from the request. Does nothing outside a game or without a panel callback.
    if (!in_game() || !panel_.configure) return;
    GraphicsPanelStatus status;
    status.settings = settings_;
    SDL_Window* window = backend_->window.get();
    sdl_step(SDL_GetWindowSize(window, &status.settings.width, &status.settings.height),
             "Read active graphics resolution");
    status.settings.fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    status.renderer = backend_->vulkan ? "vulkan" : "opengl";
    // For OpenGL, vsync comes from the actual swap interval when SDL can read it, and otherwise
    // stays as copied from settings_. The published values are kept so republish_quality_drop can
    // detect a change.
    if (!backend_->vulkan && backend_->quality) {
        int interval = 0;
        if (SDL_GL_GetSwapInterval(&interval)) status.vsync = interval != 0;
        status.capabilities = backend_->quality->capabilities();
        status.resolved = backend_->quality->resolved();
        status.resolved.effective_preset =
            rendering::quality::effective_profile(status.resolved, rendering::quality::RendererBackend::opengl, 0);
        status.detail = backend_->fallback_reason;
        const std::string& note = backend_->quality->diagnostics().failure;
        if (!note.empty()) status.detail += (status.detail.empty() ? "" : "; ") + note;
        published_capabilities_ = status.capabilities;
        published_resolved_ = backend_->quality->resolved();
        published_note_ = note;
    }
    if (backend_->vulkan && backend_->vulkan_scene) {
        const rendering::VulkanScene& scene = *backend_->vulkan_scene;
        const rendering::VulkanBackendDiagnostics& vulkan = scene.diagnostics();
        status.rt_active = vulkan.rt_enabled;
        status.rt_supported = scene.ray_tracing_capabilities();
        status.capabilities = scene.graphics_capabilities();
        status.resolved = scene.resolved_quality();
        status.resolved.effective_preset = rendering::quality::effective_profile(
            status.resolved, rendering::quality::RendererBackend::vulkan, status.rt_active);
        status.detail = vulkan.quality_fallback_reason;
        if (!vulkan.rt_fallback_reason.empty())
            status.detail += (status.detail.empty() ? "" : "; ") + vulkan.rt_fallback_reason;
        // FIFO is the one present mode that always waits for the vertical blank.
        status.vsync = vulkan.present_mode == "fifo";
    }
    status.message = std::string(message);
    // Kept so republish_quality_drop can repeat the same message.
    published_message_ = status.message;
    panel_.configure(status);
}

// A quality target that could not take its full size when a frame first read
// it, or after a resize, was dropped and the settings were resolved again;
// the panel must not go on showing the feature in effect.
void WindowRun::republish_quality_drop() {
    if (!in_game() || !backend_->quality) return;
    const rendering::quality::OpenGLQuality& quality = *backend_->quality;
    // Republishes only when the resolved settings, capabilities or failure note differ from what
    // was last shown.
    if (quality.resolved() == published_resolved_ && quality.capabilities() == published_capabilities_ &&
        quality.diagnostics().failure == published_note_)
        return;
    publish_graphics_status(std::string(published_message_));
}

void WindowRun::check_graphics_requests() {
    std::optional<Settings> request;
    if (panel_.take_request) request = panel_.take_request();
    // The rebuild flag is consumed on every call, including one that refuses a request for needing
    // a restart.
    const bool rebuild = rebuild_requested_;
    rebuild_requested_ = false;
    const rendering::RenderScene& scene = session_->scene();
    if (request && scene.world && source_profile_requires_restart(settings_, *request, scene.source_profile)) {
        publish_graphics_status(restart_required);
        return;
    }
    if (!request && !rebuild) return;
    // Only graphics-related fields come from the request; the game directory, selections and
    // everything else stay as running.
    Settings copy = settings_;
    if (request) {
        copy.renderer = request->renderer;
        copy.rt_effects = request->rt_effects;
        copy.graphics = request->graphics;
        copy.source_profile = request->source_profile;
        copy.source_cgm_explicit = request->source_cgm_explicit;
        copy.source_stq_explicit = request->source_stq_explicit;
        copy.width = request->width;
        copy.height = request->height;
        copy.fullscreen = request->fullscreen;
        copy.vsync = request->vsync;
        copy.frame_limit = request->frame_limit;
    }
    apply_graphics(std::move(copy), request.has_value() ? GraphicsRequest::panel : GraphicsRequest::rebuild);
}

void WindowRun::apply_graphics(Settings copy, GraphicsRequest origin) {
    const bool panel = origin == GraphicsRequest::panel;
    const RunWindowCalls& calls = run_window_calls;
    std::unique_ptr<Backend> next;
    bool exchanged = false;
    try {
        // Vsync is checked strictly only when the panel changes it; a rebuild or an unchanged
        // setting accepts what the driver delivers.
        const VsyncCheck vsync = panel && copy.vsync != settings_.vsync ? VsyncCheck::strict : VsyncCheck::lenient;
        next = std::make_unique<Backend>(copy, BackendUse::game, BackendApply::yes, vsync);
        // A negative texture limit becomes 0, which any nonempty image exceeds.
        validate_source_gpu_images(session_->scene(), session_->ui().frame(),
                                   static_cast<unsigned>(std::max(next->max_texture_dimension, 0)), next->mip_storage);
        SDL_Window* window = next->window.get();
        sdl_step(SDL_ShowWindow(window), "SDL_ShowWindow for graphics Apply");
        sdl_step(SDL_SyncWindow(window), "SDL_SyncWindow for graphics Apply");
        sdl_step(SDL_RaiseWindow(window), "SDL_RaiseWindow for graphics Apply");
        next->initialize_scene(copy, session_->scene(), BackendUse::game);
        if (next->vulkan && panel) {
            const rendering::VulkanBackendDiagnostics& vulkan = next->vulkan_scene->diagnostics();
            // Explicitly requested ray effects must all be ones the new scene can run.
            if (copy.graphics.backend_override && (copy.rt_effects & ~vulkan.rt_supported_effects) != 0)
                throw std::runtime_error(vulkan.rt_fallback_reason.empty()
                                             ? std::string("Requested ray-effect pipelines are unavailable")
                                             : vulkan.rt_fallback_reason);
            // Turning vsync off fails when the new surface still presents with FIFO.
            if (!copy.vsync && settings_.vsync && vulkan.present_mode == "fifo")
                throw std::runtime_error(
                    "Vulkan surface supports only synchronized FIFO presentation; vsync-off was not applied");
        }
        if (!next->vulkan) {
            // The new context gets the interface's images before its first frame.
            const ui::UiFrame& frame = session_->ui().frame();
            rendering::opengl::UiRenderer::check_order(frame);
            if (!next->gl)
                next->gl = std::make_unique<rendering::opengl::InspectionGL>(rendering::opengl::load_inspection_gl());
            if (!next->ui) next->ui = std::make_unique<rendering::opengl::UiRenderer>(*next->gl);
            next->gl->glActiveTexture(GL_TEXTURE0);
            next->ui->update_images(frame);
            next->ui->prepare_meshes(frame);
        }
        int width = 0;
        int height = 0;
        sdl_step(calls.window_size(window, &width, &height), "Read applied window resolution");
        int pixels_w = 0;
        int pixels_h = 0;
        sdl_step(calls.window_size_in_pixels(window, &pixels_w, &pixels_h), "Read applied drawable resolution");
        // The logical size must match the request exactly and the drawable must be nonempty. The
        // quality targets are resized to the drawable's pixels whenever their size differs from
        // it.
        if (width != copy.width || height != copy.height)
            throw std::runtime_error("Requested resolution was not applied; actual window is " + std::to_string(width) +
                                     " x " + std::to_string(height));
        if (pixels_w <= 0 || pixels_h <= 0)
            throw std::runtime_error("Applied graphics window has no drawable framebuffer");
        if (next->quality) {
            const auto& quality = next->quality->diagnostics();
            if (quality.width != static_cast<unsigned>(pixels_w) || quality.height != static_cast<unsigned>(pixels_h))
                next->quality->resize(static_cast<unsigned>(pixels_w), static_cast<unsigned>(pixels_h));
        }
        // The old window is hidden. For OpenGL the new context is made current before the
        // exchange, preceded by the old context when that is OpenGL too.
        sdl_step(SDL_HideWindow(backend_->window.get()), "SDL_HideWindow previous graphics backend");
        if (!next->vulkan) {
            if (!backend_->vulkan)
                sdl_step(calls.make_current(backend_->window.get(), backend_->context), "SDL_GL_MakeCurrent");
            sdl_step(calls.make_current(window, next->context), "SDL_GL_MakeCurrent");
        }
        std::swap(backend_, next);
        exchanged = true;
        // The old backend releases its objects under its own context. Making
        // that current while the old backend can still come back leaves
        // nothing that can fail between the save and the release.
        if (!next->vulkan) sdl_step(calls.make_current(next->window.get(), next->context), "SDL_GL_MakeCurrent");
        // Saving is the last step inside the try, so a failed save still swaps the old backend
        // back.
        save_settings(config_path(), copy);
    } catch (const std::exception& error) {
        // Rollback: the new backend is destroyed, and the old window gets back its context,
        // fullscreen state, visibility and focus. The panel then shows the error.
        if (exchanged) std::swap(backend_, next);
        next.reset();
        SDL_Window* window = backend_->window.get();
        if (!backend_->vulkan) sdl_step(calls.make_current(window, backend_->context), "SDL_GL_MakeCurrent");
        sdl_step(SDL_SetWindowFullscreen(window, settings_.fullscreen),
                 "Restore fullscreen after graphics Apply failure");
        sdl_step(SDL_ShowWindow(window), "Restore window after graphics Apply failure");
        sdl_step(SDL_SyncWindow(window), "Synchronize restored graphics window");
        sdl_step(SDL_RaiseWindow(window), "Restore focus after graphics Apply failure");
        window_changed_ = true;
        SDL_LogWarn(SDL_LOG_CATEGORY_VIDEO, "Graphics Apply failed: %s", error.what());
        publish_graphics_status(error.what());
        return;
    }
    // From here the old backend goes, so nothing is rolled back onto it: the
    // settings move cannot fail, and the context switch after the release can
    // only end the run, there being no old window left to return to.
    static_assert(std::is_nothrow_move_assignable_v<Settings>);
    // Read before the reset destroys the old window.
    const std::uint32_t old_window = SDL_GetWindowID(next->window.get());
    settings_ = std::move(copy);
    next.reset();
    // Releasing the old context left none current.
    if (!backend_->vulkan)
        sdl_step(calls.make_current(backend_->window.get(), backend_->context), "SDL_GL_MakeCurrent");

    previous_window_id_ = old_window;
    window_id_ = SDL_GetWindowID(backend_->window.get());
    // Keys held across the exchange reach the game as presses of the new window.
    SDL_PumpEvents();
    reread_keyboard();

    synchronise_mouse_mode();
    vsync_mirror_ = settings_.vsync;
    // Nanoseconds between frames, with 0 meaning no limit: a limit of 144 gives 1,000,000,000 /
    // 144 = 6,944,444 ns.
    frame_interval_ =
        settings_.frame_limit > 0 ? 1'000'000'000ull / static_cast<std::uint64_t>(settings_.frame_limit) : 0;
    window_changed_ = true;
    int width = 0;
    int height = 0;
    sdl_step(SDL_GetWindowSizeInPixels(backend_->window.get(), &width, &height), "Read applied source viewport");
    // The session viewport follows the new drawable only when its size is positive.
    if (width > 0 && height > 0)
        session_->set_viewport(width, height,
                               (SDL_GetWindowFlags(backend_->window.get()) & SDL_WINDOW_FULLSCREEN) != 0);
    // The panel gets the new state with an empty message.
    publish_graphics_status("");
    // The report's timings describe only the window since this apply.
    frame_work_.reset();
    present_call_.reset();
    present_interval_.reset();
    previous_present_.reset();
    // The next frame measurement starts from this moment.
    frame_start_ = run_clock.now_ns();
    SDL_Log("Graphics applied: %s backend, %dx%d", backend_->vulkan ? "vulkan" : "opengl", settings_.width,
            settings_.height);
}

}  // namespace vrel

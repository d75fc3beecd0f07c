/*
 * Drives one native run from validation to exit. run_runtime checks settings and mouse hints and
 * starts SDL, then either answers a capability query or has WindowRun::run call set_up, loop and
 * leave in that order. set_up builds the backend and either a game session or an inspection scene,
 * fills the frame snapshot and resets timers and input. loop polls events, ticks the game,
 * re-measures the window when flagged, renders, and paces frames to the frame limit. leave reports
 * a finite source stop that missed its target, writes diagnostics and returns the status. The
 * handlers, loop and render path all share quit_, window_changed_, target_reached_ and presented_.
 */
#include "app/run_loop.hpp"

#include "app/sdl_error.hpp"
#include "app/window_run.hpp"
#include "assets/animation.hpp"
#include "audio/clip.hpp"
#include "rendering/game_session.hpp"
#include "rendering/scene_instances.hpp"
#include "rendering/scene_loader.hpp"
#include "rendering/source_camera.hpp"
#include "rendering/source_lighting.hpp"
#include "ui/native_ui.hpp"
#include "ui/video_decoder_library.hpp"

#include <SDL3/SDL_opengl.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace vrel {

namespace {

// Upper bound for --source-frames, matching the error message below.
constexpr std::uint64_t max_source_frames = 10'000'000;

// Everything that can be refused before SDL is touched.
void validate_run(const Settings& settings) {
    // Inspection requires source_frames to be zero, while gameplay accepts 0 up to the cap. For
    // example, inspect with 5 throws, and gameplay with 10000001 throws.
    if (settings.inspect ? settings.source_frames != 0 : settings.source_frames > max_source_frames)
        throw std::runtime_error("--source-frames requires native gameplay and a count in 1..10000000");
    if (!settings.inspect && settings.game_dir.empty())
        throw std::runtime_error(
            "Native gameplay requires validated original --game-dir assets; use --inspect for an empty window");
    // Ray-traced effects need the Vulkan renderer, and frame_limit 0 means unpaced presentation.
    const bool display_valid = (settings.renderer == "opengl" || settings.renderer == "vulkan") &&
                               settings.width >= 320 && settings.width <= 7680 && settings.height >= 240 &&
                               settings.height <= 4320 && settings.frame_limit >= 0 && settings.frame_limit <= 1000 &&
                               (settings.rt_effects == 0 || settings.renderer == "vulkan");
    if (!display_valid) throw std::runtime_error("Invalid native runtime display settings");
    // Capture and audio inspection need a run that ends, because capture happens on a final frame.
    if (!settings.capture.empty() && settings.frames == 0 && settings.source_frames == 0)
        throw std::runtime_error("Capture requires a finite --frames or --source-frames limit");
    if (!settings.audio.empty() && settings.frames == 0)
        throw std::runtime_error("Original audio inspection requires a finite --frames limit");
    // Only donus runs without --percentage, since it is the only animation advanced in real time
    // in render_frame.
    if (!settings.animation.empty() && !settings.percentage && settings.animation != "donus")
        throw std::runtime_error(
            "No recovered clock for selected animation; supply --percentage to freeze its original pose");
}

void require_mouse_hint(const char* name, const char* value) {
    // The hint is set with override priority and then read back, and the function throws if the
    // value did not stick.
    if (!SDL_SetHintWithPriority(name, value, SDL_HINT_OVERRIDE))
        throw std::runtime_error(std::string("Cannot require source mouse hint ") + name + "=" + value + ": " +
                                 SDL_GetError());
    const char* read = SDL_GetHint(name);
    if (read == nullptr || std::string_view(read) != value)
        throw std::runtime_error(std::string("Required source mouse hint was not honored: ") + name);
}

const char* gl_text(GLenum name) {
    // glGetString can return null, for example without a current context, so a placeholder keeps
    // null out of the %s log arguments.
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text != nullptr ? text : "(unavailable)";
}

bool non_audible(const std::string& driver) {
    // These SDL audio drivers produce no sound, so runs that use them log a warning.
    return driver == "dummy" || driver == "disk";
}

// SDL is shut down on every way out of a run, after everything that uses it.
struct SdlSession {
    SdlSession() {
        if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
            // The error text is copied before SDL_Quit can replace it. Throwing from the
            // constructor means the destructor does not run, which is why SDL_Quit is called here.
            const std::string message = std::string("SDL_Init: ") + SDL_GetError();
            SDL_Quit();
            throw std::runtime_error(message);
        }
    }
    ~SdlSession() { SDL_Quit(); }
    // Not copyable, so SDL_Quit runs once per session.
    SdlSession(const SdlSession&) = delete;
    SdlSession& operator=(const SdlSession&) = delete;
};

// Reports graphics capabilities without entering the loop. Vulkan answers from its scene after
// configuring the requested graphics. OpenGL first initialises the backend scene with an empty
// RenderScene, then reads the quality object.
int run_capability_query(Settings& settings) {
    // The scene outlives the backend, whose OpenGL scene refers to it.
    rendering::RenderScene empty;
    Backend backend(settings, BackendUse::inspection, BackendApply::no, VsyncCheck::strict);
    if (backend.vulkan) {
        rendering::VulkanScene& scene = *backend.vulkan_scene;
        scene.configure_graphics(settings.graphics);
        write_graphics_capabilities("vulkan", scene.diagnostics().device_name, scene.graphics_capabilities(),
                                    scene.resolved_quality(), &scene.diagnostics(), settings.rt_effects);
        return 0;
    }
    backend.initialize_scene(settings, empty, BackendUse::inspection);
    write_graphics_capabilities("opengl", gl_text(GL_RENDERER), backend.quality->capabilities(),
                                backend.quality->resolved(), static_cast<const RayTracingSupport*>(nullptr), 0);
    return 0;
}

}  // namespace

// vsync_mirror_ starts from the requested vsync setting.
WindowRun::WindowRun(Settings& settings) : settings_(settings), vsync_mirror_(settings.vsync) {}

// Teardown order: the inspection mixer, the gamepads, the backend (its GPU
// objects, context and window), then the inspection scene.
WindowRun::~WindowRun() {
    inspection_audio_.mixer.reset();
    gamepads_.clear();
    backend_.reset();
    inspection_scene_.reset();
    // The game session owns the game scene, so it is released after the backend, keeping the scene
    // alive for as long as the backend.
    session_.reset();
}

// If set_up or loop throws, leave does not run.
int WindowRun::run() {
    set_up();
    loop();
    return leave();
}

void WindowRun::set_up() {
    const BackendUse use = settings_.inspect ? BackendUse::inspection : BackendUse::game;
    // The backend opens with strict vsync checking and without applying graphics settings. Its
    // texture limit and mip support shape the cold GPU image context used while loading assets.
    backend_ = std::make_unique<Backend>(settings_, use, BackendApply::no, VsyncCheck::strict);
    const auto limit = static_cast<std::uint32_t>(backend_->max_texture_dimension);
    gpu_context_ = assets::cold_gpu_image_context(limit, limit, backend_->mip_storage);
    prepared_mip_support_ = backend_->mip_storage;
    if (use == BackendUse::game) {
        // The user interface picks its canvas tier from the window's pixels.
        Settings copy = settings_;
        if (!SDL_GetWindowSizeInPixels(backend_->window.get(), &copy.width, &copy.height))
            sdl_error("SDL_GetWindowSizeInPixels for authored UI launch tier");
        // The menu video's decoder libraries load on a worker while the
        // session loads the world, its collision and its sounds: that work
        // opens no library, so neither waits for the other's loader lock
        // (the graphics driver takes it for every shader it compiles).
        ui::preload_video_decoder_library();
        session_ = std::make_unique<GameSession>(copy, gpu_context_);
        // Without a panel of its own the run talks to the game's in-game graphics panel.
        if (!panel_.take_request && !panel_.configure) {
            panel_.take_request = [this] { return session_->ui().take_graphics_request(); };
            panel_.configure = [this](const GraphicsPanelStatus& s) {
                session_->ui().configure_graphics(s.settings, s.capabilities, s.resolved, s.rt_supported, s.rt_active,
                                                  s.renderer, s.detail, s.message, s.vsync);
            };
        }
    } else {
        inspection_scene_.emplace(rendering::load_render_scene(settings_, gpu_context_));
    }
    // initialize_scene needs the scene that will be drawn: the session's in a game, the loaded
    // inspection scene otherwise.
    const rendering::RenderScene& scene = in_game() ? session_->scene() : *inspection_scene_;
    backend_->initialize_scene(settings_, scene, use);
    // The system cursor is hidden in a game, as the error text says, for the original bitmap
    // cursor.
    if (in_game() && !SDL_HideCursor()) sdl_error("SDL_HideCursor for original bitmap cursor");
    publish_graphics_status("");

    SDL_Log("%s", in_game() ? "Source-native game: 32 Hz source frames, 0.5 original ticks; independent presentation"
                            : "Native inspection runtime; no gameplay simulation");
    const char* driver = SDL_GetCurrentVideoDriver();
    const int version = SDL_GetVersion();
    // SDL_GetVersion packs major*1000000 + minor*1000 + micro, so for example 3002010 logs as
    // 3.2.10.
    SDL_Log("SDL runtime %d.%d.%d; video driver: %s", version / 1000000, (version / 1000) % 1000, version % 1000,
            driver != nullptr ? driver : "(unavailable)");
    if (!backend_->vulkan)
        SDL_Log("OpenGL vendor: %s; renderer: %s; version: %s", gl_text(GL_VENDOR), gl_text(GL_RENDERER),
                gl_text(GL_VERSION));
    SDL_Log("%s", in_game() ? "F11 fullscreen; V vsync; Escape source pause/menu; F1 source help; F5 rebuild "
                              "display/backend (preserves game session, including finite --frames)"
                            : "F11 fullscreen; V vsync; Escape quit; F5 relaunch inspection (ignored for finite "
                              "--frames)");

    // The snapshot points into the scene's instance array, so the scene must stay alive with that
    // array unreallocated while the snapshot is used. In a game, render_frame replaces the
    // snapshot from the session.
    snapshot_ = rendering::FrameSnapshot{};
    snapshot_.scene = &scene;
    snapshot_.instances = scene.instances.data();
    snapshot_.instance_count = scene.instances.size();
    snapshot_.material_effects = true;
    snapshot_.visibility_revision = 1;
    if (!in_game()) SDL_Log("%s", "Camera is explicit orthographic asset-inspection framing");

    const rendering::SceneStatistics& stats = scene.statistics;
    SDL_Log("Recovered snapshot: %llu vertices; %llu triangles; %llu world instances; %llu world models",
            static_cast<unsigned long long>(stats.mesh_vertices + stats.world_vertices),
            static_cast<unsigned long long>(stats.mesh_triangles + stats.world_triangles),
            static_cast<unsigned long long>(stats.world_instances),
            static_cast<unsigned long long>(stats.world_models));
    // Only nonzero counts are warned about.
    if (stats.world_omitted_sprite_entities != 0)
        SDL_LogWarn(SDL_LOG_CATEGORY_RENDER,
                    "%llu original sprite entities retained as snapshots, not drawn: original orientation not "
                    "recovered",
                    static_cast<unsigned long long>(stats.world_omitted_sprite_entities));
    if (stats.world_unresolved_actions != 0)
        SDL_LogWarn(SDL_LOG_CATEGORY_RENDER, "%llu original dynamic/conditional world actions not executed",
                    static_cast<unsigned long long>(stats.world_unresolved_actions));

    if (in_game()) {
        const std::string mixer_driver = session_->audio().driver();
        // The warning appears only when the game mixer is in device mode on a driver that makes no
        // sound.
        if (session_->audio().mode() == audio::Mode::device && non_audible(mixer_driver))
            SDL_LogWarn(SDL_LOG_CATEGORY_AUDIO, "%s",
                        "Explicit non-audible native-game audio backend; not listener proof");
    }
    // Inspection audio plays the selected clip through its own device mixer at 48000 Hz. A voice
    // id of 0 is treated as a failed allocation.
    if (!in_game() && !settings_.audio.empty()) {
        inspection_audio_.clip = audio::load_clip(settings_.audio);
        inspection_audio_.mixer = std::make_unique<audio::Audio>(48000, audio::Mode::device);
        inspection_audio_.voice =
            inspection_audio_.mixer->play(inspection_audio_.clip, 100.0f, 0.0f, settings_.audio_loop);
        if (inspection_audio_.voice == 0)
            throw std::runtime_error("Native audio could not allocate selected clip voice");
        const std::string mixer_driver = inspection_audio_.mixer->driver();
        const std::string device = inspection_audio_.mixer->device();
        SDL_Log("Playing original audio: %s; driver: %s; device: %s; loop: %s", settings_.audio.c_str(),
                mixer_driver.c_str(), device.c_str(), settings_.audio_loop ? "yes" : "no");
        if (non_audible(mixer_driver))
            SDL_LogWarn(SDL_LOG_CATEGORY_AUDIO, "%s", "Explicit non-audible audio backend; not listener proof");
    }

    // The event handlers compare against window_id_ to ignore other windows.
    window_id_ = SDL_GetWindowID(backend_->window.get());
    frame_work_.reset();
    present_call_.reset();
    present_interval_.reset();
    input_ = LiveInput{};
    mouse_ = SourceMouse{};
    synchronise_mouse_mode();
    // next_update_ starts at the current time, so wait_for_event treats an update as already due
    // on the first pass.
    run_start_ = next_update_ = run_clock.now_ns();
    // A frame limit of 60 gives 16666666 ns per frame, and 0 disables pacing.
    frame_interval_ =
        settings_.frame_limit > 0 ? 1'000'000'000ull / static_cast<std::uint64_t>(settings_.frame_limit) : 0;
    // Without --percentage, which validate_run allows only for donus, render_frame advances the
    // pose in real time.
    if (!settings_.animation.empty() && !settings_.percentage) {
        donus_.active = true;
        SDL_Log("%s",
                "donus uses recovered source recurrence and 1/16-second ticks with measured native elapsed time; "
                "original VM scheduler not reconstructed");
    }
}

// Waits for one event, at most `timeout_ns` and never past the next update
// of a running game; the event goes to the handler.
bool WindowRun::wait_for_event(std::uint64_t timeout_ns) {
    // longest_wait_ns caps every wait.
    std::uint64_t wait = std::min(timeout_ns, longest_wait_ns);
    if (in_game()) {
        // An update that fell due since the tick driver looked shortens the
        // wait to the least, or it would run up to a whole wait late.
        const std::uint64_t now = run_clock.now_ns();
        wait = next_update_ > now ? std::min(wait, next_update_ - now) : 0;
    }
    // Rounds up to whole milliseconds with a floor of 1. For example, 2.3 ms waits 3 ms, and 0 ns
    // still waits 1 ms.
    const auto milliseconds = static_cast<Sint32>(std::max<std::uint64_t>(1, (wait + 999'999) / 1'000'000));
    SDL_Event event;
    // A timeout returns false without handling anything.
    if (!run_clock.wait_event(&event, milliseconds)) return false;
    handle_event(event);
    return true;
}

// Re-measures the window's pixel size and brings the viewport, quality targets, inspection camera,
// lighting and Vulkan swapchain in line with it, then clears window_changed_.
void WindowRun::resize_drawable() {
    if (!run_window_calls.window_size_in_pixels(backend_->window.get(), &drawable_width_, &drawable_height_))
        sdl_error("SDL_GetWindowSizeInPixels");
    if (!backend_->vulkan) {
        // On OpenGL, a drawable larger than the driver's viewport limit throws instead of drawing.
        if (drawable_width_ > backend_->max_viewport[0] || drawable_height_ > backend_->max_viewport[1])
            throw std::runtime_error("Window pixel dimensions exceed the OpenGL viewport limit");
        glViewport(0, 0, drawable_width_, drawable_height_);
    }
    // An empty drawable (a minimised window on some systems) has no swapchain
    // or targets of its size; they follow once it has pixels again.
    if (drawable_width_ <= 0 || drawable_height_ <= 0) return;
    if (backend_->quality) {
        const auto& quality = backend_->quality->diagnostics();
        // Quality targets are resized only when their size differs, so repeated events at the same
        // size leave them alone.
        if (quality.width != static_cast<unsigned>(drawable_width_) ||
            quality.height != static_cast<unsigned>(drawable_height_))
            backend_->quality->resize(static_cast<unsigned>(drawable_width_), static_cast<unsigned>(drawable_height_));
    }
    // Inspection recomputes its camera for the new size, plus the visual and lighting state
    // derived from that camera.
    if (!in_game()) {
        const rendering::RenderScene& scene = *inspection_scene_;
        snapshot_.camera = rendering::inspection_camera(scene, drawable_width_, drawable_height_);
        if (scene.world) {
            inspection_visual_ = rendering::source_inspection_visual_state(*scene.world, snapshot_.camera);
            inspection_lighting_ = rendering::source_lighting_state(*scene.world, inspection_visual_);
            snapshot_.visual = &inspection_visual_;
            snapshot_.lighting = &inspection_lighting_;
        }
    }
    if (backend_->vulkan) backend_->vulkan_scene->resize();
    // Not reached for an empty drawable, which is why loop clears the flag itself in that case.
    window_changed_ = false;
}

// Each pass stops once a finite --frames count is presented. It then polls all events, ticks the
// game, skips drawing while hidden or minimised, re-measures after window changes and renders.
// With a frame limit, it spends the rest of the interval ticking and waiting for events. quit_ is
// checked after every step that can set it.
void WindowRun::loop() {
    for (;;) {
        if (settings_.frames != 0 && presented_ >= settings_.frames) return;
        frame_start_ = run_clock.now_ns();
        // Mouse mode is resynced each pass before events are read.
        synchronise_mouse_mode();
        SDL_Event event;
        while (SDL_PollEvent(&event)) handle_event(event);
        if (quit_) return;
        // Keys of the window a graphics apply replaced count until here.
        if (previous_window_id_ != 0) {
            reread_keyboard();
            previous_window_id_ = 0;
        }
        tick(run_clock.now_ns());
        if (quit_) return;

        // A hidden or minimised window draws nothing, but the game's updates
        // keep their schedule.
        const SDL_WindowFlags flags = SDL_GetWindowFlags(backend_->window.get());
        if ((flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0) {
            // Waiting here keeps a hidden window from spinning, and in a game the wait still ends
            // by the next update.
            wait_for_event(longest_wait_ns);
            if (quit_) return;
            continue;
        }
        if (window_changed_) {
            resize_drawable();
            if (drawable_width_ <= 0 || drawable_height_ <= 0) {
                // Cleared here because resize_drawable returns early for an empty drawable. A
                // later window event sets it again.
                window_changed_ = false;
                wait_for_event(longest_wait_ns);
                if (quit_) return;
                continue;
            }
        }
        bool rendered = false;
        if (drawable_width_ > 0 && drawable_height_ > 0) {
            render_frame();
            rendered = true;
            // Once a frame carrying the target source state is presented, the run ends without
            // pacing.
            if (ended_with_target_frame_) return;
        }
        if (settings_.frames != 0 && presented_ == settings_.frames) return;
        if (quit_) return;

        // No pacing without a frame limit or when the drawable was empty.
        if (frame_interval_ == 0 || !rendered) continue;
        for (;;) {
            // Pacing measures from render_start_, so render time counts toward the interval. For
            // example, with a 16.6 ms interval and 5 ms of rendering, about 11.6 ms remains for
            // ticking and waiting in slices no longer than longest_wait_ns.
            const std::uint64_t elapsed = run_clock.now_ns() - render_start_;
            if (elapsed >= frame_interval_) break;
            const std::uint64_t remaining = std::min(frame_interval_ - elapsed, longest_wait_ns);
            if (in_game()) {
                tick(run_clock.now_ns());
                if (quit_) return;
                // Reaching the target stops pacing, so the final frame is drawn at once.
                if (target_reached_) break;
            }
            // After one waited event, any events already queued are drained too.
            if (wait_for_event(remaining)) {
                while (SDL_PollEvent(&event)) handle_event(event);
            }
            if (quit_) return;
        }
    }
}

// Takes a new snapshot unless frozen, advances donus, checks the audio stream, decides whether to
// capture, then draws with the active backend and books the presentation.
void WindowRun::render_frame() {
    render_start_ = run_clock.now_ns();
    const std::uint64_t render_start = render_start_;
    if (in_game() && !snapshot_frozen_) {
        snapshot_ = session_->frame(drawable_width_, drawable_height_);
        // The snapshot taken when the target source frame is reached is kept for every later
        // frame, so the captured image shows that state.
        snapshot_frozen_ = target_reached_;
    }
    // Advancing stops once the percentage passes 100.
    if (donus_.active && donus_.percentage <= 100.0f) {
        if (donus_.last_advance != 0) {
            // Nanoseconds times 1.6e-8 gives 1/16-second ticks. For example, 62.5 ms gives 1.0
            // tick.
            const float elapsed = static_cast<float>(static_cast<double>(render_start - donus_.last_advance) * 1.6e-8);
            const float advanced = assets::advance_donus_percentage(donus_.percentage, elapsed);
            donus_.percentage = advanced;
        }
        // The scene is resampled only when the percentage changed and is still within 100.
        if (donus_.percentage <= 100.0f && donus_.percentage != donus_.sampled) {
            rendering::sample_selected_animation(*inspection_scene_, donus_.percentage);
            donus_.sampled = donus_.percentage;
        }
        donus_.last_advance = render_start;
    }
    if (inspection_audio_.mixer) {
        const std::string error = inspection_audio_.mixer->error();
        if (!error.empty()) throw std::runtime_error("Native audio stream: " + error);
    }
    bool captured = false;
    if (!settings_.capture.empty()) {
        // With --source-frames, the capture is the frame drawn at the target. Otherwise it is the
        // last frame of --frames, for example the frame drawn with 99 already presented when
        // --frames is 100.
        captured = settings_.source_frames != 0 ? target_reached_ : presented_ == settings_.frames - 1;
    }
    if (backend_->vulkan) {
        // A swapchain that cannot present is usually a window whose size
        // changed under it: the next iteration measures the window again.
        if (render_vulkan_frame(captured, frame_start_))
            book_presentation(run_clock.now_ns());
        else
            window_changed_ = true;
        return;
    }
    render_opengl_frame(captured, frame_start_);
    book_presentation(run_clock.now_ns());
    republish_quality_drop();
}

void WindowRun::book_presentation(std::uint64_t returned_ns) {
    // The first presentation has no predecessor, so interval samples start from the second.
    if (previous_present_) present_interval_.record(returned_ns - *previous_present_);
    previous_present_ = returned_ns;
    ++presented_;
    // This marks that a presented frame carried the target state, which ends loop and counts as
    // success in leave.
    if (target_reached_) ended_with_target_frame_ = true;
}

int WindowRun::leave() {
    std::string_view failure;
    if (in_game()) {
        const std::uint64_t completed = session_->source_frames();
        // The first matching reason is chosen: target reached but quit before its frame, then game
        // quit, then window quit, else the presentation budget ran out.
        if (settings_.source_frames != 0 && !ended_with_target_frame_) {
            status_ = 1;
            failure = target_reached_ ? reason_quit_before_final
                      : session_quit_ ? reason_source_quit
                      : quit_         ? reason_window_quit
                                      : reason_present_budget;
            SDL_LogError(SDL_LOG_CATEGORY_APPLICATION,
                         "Finite source stop failed: %s; requested %llu completed %llu; target capture omitted",
                         failure.data(), static_cast<unsigned long long>(settings_.source_frames),
                         static_cast<unsigned long long>(completed));
        }
    }
    SDL_Log("Rendered frames: %llu", static_cast<unsigned long long>(presented_));
    // An empty failure reason marks the diagnostics as successful.
    if (!settings_.diagnostics_json.empty()) gather_diagnostics(failure, failure.empty());
    if (inspection_audio_.mixer) {
        const std::string error = inspection_audio_.mixer->error();
        // An audio stream error still fails the run at exit, after diagnostics are written.
        if (!error.empty()) throw std::runtime_error("Native audio stream: " + error);
        inspection_audio_.mixer->stop(inspection_audio_.voice);
    }
    return status_;
}

int run_runtime(Settings& settings) {
    return run_runtime(settings, GraphicsPanelLink{});
}

int run_runtime(Settings& settings, const GraphicsPanelLink& panel) {
    // Settings and mouse hints are checked before SDL_Init. The hints require raw relative mouse
    // motion without system scaling and with unit speed.
    validate_run(settings);
    require_mouse_hint(SDL_HINT_MOUSE_RELATIVE_SYSTEM_SCALE, "0");
    require_mouse_hint(SDL_HINT_MOUSE_RELATIVE_SPEED_SCALE, "1");
    // Declared before the WindowRun, so SDL_Quit runs after the run and the capability query are
    // torn down.
    SdlSession sdl;
    if (settings.graphics_capabilities) return run_capability_query(settings);
    WindowRun run(settings);
    // With an empty panel link, set_up connects the game's own graphics panel.
    if (panel.take_request || panel.configure) run.set_graphics_panel(panel);
    return run.run();
}

}  // namespace vrel

/*
 * Builds a RuntimeDiagnostics record at the end of a windowed run and writes it to the diagnostics
 * JSON path. gather_diagnostics reads, in a fixed order, the window and display, the quality
 * resolution, the OpenGL scene, composition and UI, then the Vulkan scene, the game session, mouse
 * state and audio. Where both backends fill a field, the later Vulkan block overwrites it.
 * gather_scene_counts adds submitted-scene totals and per-sprite omission entries. An audio error
 * or an inconsistent Vulkan draw count throws before the record is written.
 */
#include "app/quality/graphics_json.hpp"
#include "app/sdl_error.hpp"
#include "app/window_run.hpp"
#include "rendering/game_session.hpp"
#include "rendering/opengl/inspection_gl.hpp"
#include "ui/ui_frame.hpp"

#include <SDL3/SDL_opengl.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vrel {

namespace {

// glGetString returns null on error, and that becomes an empty string.
std::string gl_string(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text != nullptr ? text : "";
}

// Code 1 and code 2 each name one unknown item; any other code gets the combined text.
std::string_view omission_reason(std::uint32_t code) {
    switch (code) {
        case 1:
            return "source per-draw private sprite cache flags are unknown";
        case 2:
            return "source conditional sprite Euler cache is unknown";
        default:
            return "source per-draw private sprite cache flags and conditional Euler cache are unknown";
    }
}

void copy_scene_counts(RuntimeDiagnostics& d, const rendering::SubmittedSceneCounts& c) {
    d.mesh_vertices = c.mesh_vertices;
    d.mesh_triangles = c.mesh_triangles;
    d.mesh_groups = c.mesh_groups;
    d.world_instances = c.world_instances;
    d.world_models = c.world_models;
    d.world_vertices = c.world_vertices;
    d.world_triangles = c.world_triangles;
    d.world_lightmaps = c.world_lightmaps;
    d.world_materials = c.world_materials;
    d.world_entities = c.world_entities;
    d.world_sprite_entities = c.world_sprite_entities;
    d.world_omitted_sprite_entities = c.world_omitted_sprite_entities;
    d.sprite_private_flags_unknown = c.sprite_private_flags_unknown;
    d.sprite_cached_euler_unknown = c.sprite_cached_euler_unknown;
    d.world_hidden_entities = c.world_hidden_entities;
    d.world_unresolved_actions = c.world_unresolved_actions;
}

}  // namespace

// The walk skips what the counts skip (removed and invisible instances, a
// frame whose interface hides the world), so no entry names a sprite that
// the omitted total leaves out.
void gather_scene_counts(RuntimeDiagnostics& d, const rendering::FrameSnapshot& snapshot) {
    // The totals are copied even when the walk below returns early.
    copy_scene_counts(d, rendering::submitted_scene_counts(snapshot));
    const bool world_hidden = snapshot.ui != nullptr && !snapshot.ui->world_visible;
    if (snapshot.instances == nullptr || world_hidden) return;
    for (std::uint64_t i = 0; i < snapshot.instance_count; ++i) {
        const rendering::Instance& instance = snapshot.instances[i];
        if (!rendering::omitted_sprite(instance) || instance.sprite_unknown == 0) continue;
        // omission_count counts every omitted sprite, but only the first max_omissions get
        // entries. The count can therefore exceed the stored entries.
        if (d.omission_count < RuntimeDiagnostics::max_omissions) {
            SpriteOmission& entry = d.omissions[d.omission_count];
            // An instance without an entity leaves source_entity at its default.
            if (instance.entity) entry.source_entity = static_cast<std::int32_t>(*instance.entity);
            entry.source = instance.source;
            entry.reason = omission_reason(instance.sprite_unknown);
        }
        ++d.omission_count;
    }
}

void WindowRun::gather_diagnostics(std::string_view failure_reason, bool succeeded) {
    auto record = std::make_unique<RuntimeDiagnostics>();
    RuntimeDiagnostics& d = *record;
    SDL_Window* window = backend_->window.get();
    d.runtime_kind = in_game() ? "native-game" : "native-inspection";
    d.requested_source_frames = settings_.source_frames;
    // The target counts as reached only when the run succeeded and also ended on the target frame.
    d.target_reached = succeeded && ended_with_target_frame_;
    d.finite_stop_failure_reason = failure_reason;
    d.current_backend_limit = static_cast<std::uint32_t>(backend_->max_texture_dimension);
    d.current_backend_mip_witness = backend_->mip_storage;
    d.prepared_context_limit = gpu_context_.maximum_dimension;
    d.prepared_context_mip_witness = prepared_mip_support_;
    d.original_cold_limit_policy = "nonzero_feature_word_cold_limit";
    d.original_cold_limit_proof = "native_equivalent_inference";
    if (!SDL_GetWindowSize(window, &d.logical_width, &d.logical_height)) sdl_error("SDL_GetWindowSize for diagnostics");
    if (!SDL_GetWindowSizeInPixels(window, &d.drawable_width, &d.drawable_height))
        sdl_error("SDL_GetWindowSizeInPixels for diagnostics");
    d.fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    // Display id 0 means no display was found. The refresh rate is kept only when it is finite and
    // positive.
    if (const SDL_DisplayID display = SDL_GetDisplayForWindow(window); display != 0) {
        d.observed_display_id = display;
        const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(display);
        if (mode != nullptr && std::isfinite(mode->refresh_rate) && mode->refresh_rate > 0.0f)
            d.observed_refresh_hz = static_cast<double>(mode->refresh_rate);
    }
    d.frame_work = frame_work_;
    d.present_call = present_call_;
    d.present_interval = present_interval_;
    d.history_epoch = snapshot_.visibility_revision;
    d.backend = backend_->vulkan ? "vulkan" : "opengl";
    d.requested_backend = settings_.renderer;
    d.backend_fallback_reason = backend_->fallback_reason;
    d.camera = std::string(snapshot_.camera.provenance);
    // The OpenGL quality path judges the preset against the opengl backend with an empty
    // ray-tracing mask.
    if (backend_->quality) {
        using namespace rendering::quality;
        ResolvedGraphics resolved = backend_->quality->resolved();
        resolved.effective_preset = effective_profile(resolved, RendererBackend::opengl, 0);
        d.capabilities = capabilities_json(backend_->quality->capabilities());
        d.resolved = resolved_graphics_json(resolved);
    }
    // This runs after the OpenGL block, so when a Vulkan scene exists its capabilities, resolved
    // settings and renderer name replace any earlier values. Its ray-tracing mask is rt_enabled.
    if (rendering::VulkanScene* scene = backend_->vulkan_scene.get()) {
        using namespace rendering::quality;
        ResolvedGraphics resolved = scene->resolved_quality();
        resolved.effective_preset =
            effective_profile(resolved, RendererBackend::vulkan, scene->diagnostics().rt_enabled);
        d.capabilities = capabilities_json(scene->graphics_capabilities());
        d.resolved = resolved_graphics_json(resolved);
        d.vulkan = scene->diagnostics_json();
        d.vulkan_diagnostics = &scene->diagnostics();
        d.renderer = scene->diagnostics().device_name;
    }
    d.requested_vsync = vsync_mirror_;
    // Driver strings are read only on OpenGL, and the GL renderer string overwrites d.renderer. A
    // failed swap-interval query only logs a warning and leaves the field unset.
    if (!backend_->vulkan) {
        d.vendor = gl_string(GL_VENDOR);
        d.renderer = gl_string(GL_RENDERER);
        d.version = gl_string(GL_VERSION);
        rendering::opengl::check_gl("Read diagnostic OpenGL strings");
        int interval = 0;
        if (SDL_GL_GetSwapInterval(&interval))
            d.applied_swap_interval = interval;
        else
            SDL_LogWarn(SDL_LOG_CATEGORY_VIDEO, "Applied swap interval unavailable: %s", SDL_GetError());
    }
    if (const auto* scene = backend_->scene.get()) {
        const rendering::opengl::OriginalEffectRenderer& effects = scene->effects();
        d.source_ano_raw = scene->scene().source_profile[assets::SourceSelector::ano];
        d.source_sampler_anisotropy_level = effects.current_anisotropy();
        d.source_sampler_anisotropy_maximum = effects.max_anisotropy();
        d.source_sampler_anisotropy_supported = effects.anisotropy_supported();
        // A fallback reason is recorded only when the source asks for anisotropy (a nonzero ano
        // value) and the sampler cannot provide it.
        if (d.source_ano_raw != 0 && !effects.anisotropy_supported())
            d.source_sampler_anisotropy_fallback_reason =
                "OpenGL anisotropic sampling unavailable or invalid maximum; original capability-guarded linear "
                "filtering";
        const rendering::opengl::SceneDrawCounters& counters = scene->counters();
        d.draws.mesh = counters.mesh;
        d.draws.world = counters.world;
        d.draws.image = counters.image;
        d.draws.material = counters.material;
        d.draws.incomplete_material = counters.incomplete_material;
        d.draws.shadow = counters.shadow;
        d.draws.pbr = counters.pbr;
        d.draws.particle = scene->particle_draws();
        d.source_textures.images = scene->uploaded_textures();
        d.source_textures.precision_fallbacks = scene->fallback_textures();
        d.source_textures.fallback_reasons = scene->fallback_reasons();
        // With a nonzero STQ selector the source game's own shadow textures are in force.
        d.active_shadows.authored = scene->scene().source_profile[assets::SourceSelector::stq] != 0;
        d.active_shadows.cascades = scene->shadow_cascades_drawn();
        d.active_shadows.size = scene->shadow_size();
    }
    if (const auto* composition = backend_->composition.get()) {
        d.draws.source_bloom_passes = composition->bloom_pass_draws();
        d.draws.gamma_passes = composition->gamma_pass_draws();
    }
    if (const auto* ui = backend_->ui.get()) {
        d.draws.ui = ui->quad_draws() + ui->mesh_draws();
        d.ui_textures.images = ui->gpu_image_uploads();
        d.ui_textures.precision_fallbacks = ui->precision_fallbacks();
        d.ui_textures.fallback_reasons = ui->fallback_reasons();
    }
    // Vulkan counters replace every draw count set by the OpenGL blocks above. draw_calls excludes
    // UI draws; for example, 120 total with 30 UI gives 90. std::min stops the subtraction from
    // going below zero.
    if (const rendering::VulkanScene* scene = backend_->vulkan_scene.get()) {
        const rendering::VulkanBackendDiagnostics& vulkan = scene->diagnostics();
        d.draws.mesh = vulkan.mesh_draw_calls;
        d.draws.world = vulkan.world_draw_calls;
        d.draws.image = vulkan.image_draw_calls;
        d.draws.material = vulkan.material_draw_calls;
        d.draws.incomplete_material = vulkan.incomplete_material_draw_calls;
        d.draws.particle = vulkan.particle_draw_calls;
        d.draws.shadow = vulkan.shadow_draw_calls;
        d.draws.pbr = vulkan.pbr_draw_calls;
        d.draws.source_bloom_passes = vulkan.source_bloom_passes;
        d.draws.gamma_passes = vulkan.gamma_passes;
        d.draws.ui = vulkan.ui_draw_calls;
        d.total_draw_calls = scene->draw_calls();
        d.draw_calls = d.total_draw_calls - std::min(d.draws.ui, d.total_draw_calls);
    } else {
        // On OpenGL the material, incomplete-material and PBR counters are not added to
        // draw_calls; the total then adds the UI draws.
        d.draw_calls = d.draws.mesh + d.draws.world + d.draws.image + d.draws.particle + d.draws.shadow +
                       d.draws.source_bloom_passes + d.draws.gamma_passes;
        d.total_draw_calls = d.draw_calls + d.draws.ui;
    }
    d.frame_limit = settings_.frame_limit;
    d.rendered_frames = presented_;
    d.animation_percentage = donus_.sampled;
    d.animation_playback = donus_.active;
    gather_scene_counts(d, snapshot_);

    // Session and mouse fields exist only in game runs; inspection runs leave them at their
    // defaults.
    if (in_game()) {
        d.game = session_->diagnostics();
        d.completed_source_frames = session_->source_frames();
        d.input_scenario_finished = session_->input_scenario_finished();
        d.force_raw = mouse_.force_raw;
        d.previous_time_frame_raw = mouse_.previous_time_frame_raw;
        d.mode_raw = mouse_.mode_raw;
        d.history_x = mouse_.history_x;
        d.relative_requested = mouse_.relative_requested;
        d.focused = mouse_.focused;
        d.sample_frames = mouse_.sample_frames;
    }

    AudioObservation& a = d.audio;
    // Audio counts as requested in any game run, or when an audio path was given for inspection.
    a.requested = in_game() || !settings_.audio.empty();
    a.loop = settings_.audio_loop;
    // The clip is dereferenced whenever the mixer exists, so both must be set together. A mixer
    // error throws, and no record is written.
    if (inspection_audio_.mixer) {
        const audio::Audio& mixer = *inspection_audio_.mixer;
        a.mode = mixer.mode() == audio::Mode::device ? "device" : "offline";
        a.device_open = mixer.mode() == audio::Mode::device;
        a.playing = mixer.playing(inspection_audio_.voice);
        a.active_voices = static_cast<std::uint32_t>(mixer.active_voices());
        a.master_volume = mixer.master_volume();
        a.driver = mixer.driver();
        a.device = mixer.device();
        a.error = mixer.error();
        a.frames = mixer.rendered_frames();
        const audio::Clip& clip = *inspection_audio_.clip;
        a.clip_frames = clip.frames();
        a.sample_rate = static_cast<std::uint32_t>(clip.sample_rate);
        a.channels = static_cast<std::int32_t>(clip.channels);
        if (!a.error.empty()) throw std::runtime_error("Native audio stream: " + a.error);
    }
    // Game audio overwrites any inspection values. Playing is inferred from active voices because
    // no voice handle is tracked here.
    if (in_game()) {
        const audio::Audio& mixer = session_->audio();
        a.mode = mixer.mode() == audio::Mode::device ? "device" : "offline";
        a.device_open = mixer.mode() == audio::Mode::device;
        a.active_voices = static_cast<std::uint32_t>(mixer.active_voices());
        a.master_volume = mixer.master_volume();
        a.playing = a.active_voices > 0;
        a.driver = mixer.driver();
        a.device = mixer.device();
        a.error = mixer.error();
        a.frames = mixer.rendered_frames();
        if (!a.error.empty()) throw std::runtime_error("Native game audio stream: " + a.error);
    }
    // The clamp above would hide this case as zero draw calls, so it is rejected explicitly.
    if (backend_->vulkan_scene && d.draws.ui > d.total_draw_calls)
        throw std::logic_error("Vulkan UI draw count exceeds total observed draw count");
    // Reached only when nothing above threw, so a written record is always complete.
    write_runtime_diagnostics(settings_.diagnostics_json, settings_, d);
}

}  // namespace vrel

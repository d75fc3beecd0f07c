/*
 * Writes the runtime diagnostics report as one JSON object. write_runtime_diagnostics creates the
 * file, and write_report emits the top-level members in a fixed order. The opengl block, timings
 * and scene are handed to helpers. Each helper follows the writer's pattern: open_object or key,
 * then members, then a Last flag that decides whether a comma follows, so any member with a
 * successor must pass Last::no. Members that do not apply to the current backend or runtime kind
 * are written as null rather than left out.
 */
#include "app/diagnostics_json_writer.hpp"
#include "app/runtime_diagnostics.hpp"

#include <cerrno>
#include <system_error>

namespace vrel {

namespace {

using namespace diagnostics_detail;

// When timing_statistics yields nothing, the four percentile members are null while both counts
// are still written. retained_samples is the ring's count capped at its capacity.
void write_timing_distribution(RuntimeDiagnosticsJSON& json, std::string_view key, const RuntimeTimingSamples& ring,
                               std::string_view scope, Last last) {
    json.open_object(key);
    json.field("scope", scope);
    const auto stats = timing_statistics(ring);
    json.field("total_samples", ring.count);
    json.field("retained_samples", std::min(ring.count, RuntimeTimingSamples::capacity));
    // Parallel arrays of names and values; the fourth entry closes the object with Last::yes.
    const char* names[] = {"min_ms", "median_ms", "p95_ms", "max_ms"};
    const double values[] = {stats ? stats->min_ms : 0.0, stats ? stats->median_ms : 0.0, stats ? stats->p95_ms : 0.0,
                             stats ? stats->max_ms : 0.0};
    for (int i = 0; i < 4; ++i) {
        json.key(names[i]);
        if (stats)
            json.value(values[i]);
        else
            json.write("null");
        json.end(i == 3 ? Last::yes : Last::no);
    }
    json.close_object(last);
}

// Ends with "]}" and no separator, so each caller writes the comma or newline that follows.
void write_texture_preparation(RuntimeDiagnosticsJSON& json, std::string_view key, const TexturePreparation& images) {
    json.open_object(key);
    json.field("images", images.images);
    json.field("precision_fallbacks", images.precision_fallbacks);
    json.key("fallback_reasons");
    json.write("[");
    for (std::size_t i = 0; i < images.fallback_reasons.size(); ++i) {
        if (i > 0) json.write(",");
        json.value(std::string_view(images.fallback_reasons[i]));
    }
    json.write("]}");
}

void write_opengl(RuntimeDiagnosticsJSON& json, const RuntimeDiagnostics& d) {
    json.key("opengl");
    // Non-OpenGL backends get "opengl":null; otherwise the object closes with Last::no because
    // "vulkan" follows in write_report.
    if (d.backend != "opengl") {
        json.write("null");
        json.end(Last::no);
        return;
    }
    json.write("{\n");
    json.nullable_field("vendor", d.vendor);
    json.nullable_field("renderer", d.renderer);
    json.nullable_field("version", d.version);
    json.field("source_ano_raw", d.source_ano_raw);
    json.field("source_sampler_anisotropy_level", d.source_sampler_anisotropy_level);
    json.field("source_sampler_anisotropy_maximum", d.source_sampler_anisotropy_maximum);
    json.field("source_sampler_anisotropy_supported", d.source_sampler_anisotropy_supported);
    json.field("source_sampler_anisotropy_fallback_reason", d.source_sampler_anisotropy_fallback_reason);
    json.open_object("active_shadows");
    const ActiveShadows& shadows = d.active_shadows;
    // authored takes precedence; otherwise nonzero cascades mean supplemental shadows and zero
    // means off.
    json.field("mode", shadows.authored ? "authored" : shadows.cascades != 0 ? "supplemental" : "off");
    json.field("cascades", shadows.cascades);
    json.field("size", shadows.size, Last::yes);
    json.close_object(Last::no);
    write_texture_preparation(json, "source_textures", d.source_textures);
    json.write(",\n");
    write_texture_preparation(json, "ui_textures", d.ui_textures);
    json.write("\n");
    json.close_object(Last::no);
}

void write_timings(RuntimeDiagnosticsJSON& json, const RuntimeDiagnostics& d) {
    const bool opengl = d.backend == "opengl";
    json.open_object("timings");
    json.field("clock", "SDL_GetTicksNS");
    json.field("context_scope", "final_window_context_since_last_successful_graphics_apply");
    json.field("sample_scope", "elapsed_per_draw_attempt_return_intervals_per_successful_presentation");
    json.field("retention", "latest_samples_ring");
    json.field("capacity", RuntimeTimingSamples::capacity);
    json.field("percentiles", "median_average_central_pair_p95_nearest_rank");
    json.field("measurement_scope", "wall_clock_not_pure_cpu_time_not_input_latency_not_physical_scanout");
    // OpenGL writes frame_work twice, here and again below under a different scope text. Other
    // backends write the two OpenGL-only distributions as literal nulls.
    if (opengl) {
        write_timing_distribution(json, "cpu_work_ms", d.frame_work,
                                  "frame_loop_entry_through_render_and_capture_before_SDL_GL_SwapWindow_excludes_"
                                  "limiter_wait_includes_driver_waits",
                                  Last::no);
        write_timing_distribution(json, "present_call_ms", d.present_call,
                                  "SDL_GL_SwapWindow_entry_to_return_not_physical_scanout", Last::no);
    } else {
        json.write("\"cpu_work_ms\":null,\n\"present_call_ms\":null,\n");
    }
    write_timing_distribution(
        json, "frame_cpu_elapsed_until_draw_return_ms", d.frame_work,
        opengl ? "frame_loop_entry_through_render_and_capture_before_swap_includes_driver_waits_excludes_limiter_wait"
               : "frame_loop_entry_through_Vulkan_draw_return_includes_driver_acquire_present_waits_excludes_limiter_"
                 "wait",
        Last::no);
    write_timing_distribution(
        json, "present_return_interval_ms", d.present_interval,
        opengl ? "successive_successful_SDL_GL_SwapWindow_returns_includes_intervening_work_and_waits_not_scanout"
               : "successive_successful_Vulkan_draw_returns_CPU_present_submission_return_not_scanout",
        Last::yes);
    json.close_object(Last::no);
}

void write_scene(RuntimeDiagnosticsJSON& json, const RuntimeDiagnostics& d) {
    const bool game = d.runtime_kind == "native-game";
    json.open_object("scene");
    json.field("camera", d.camera);
    json.field("inspection_camera", d.runtime_kind == "native-inspection" ? "new_orthographic" : "not_active");
    json.field("gameplay", game ? "source_native_port" : "not_executed");
    json.field("timing", game ? "source_32hz_ticks_0.5_scheduler_parity_not_proven" : "inspection_presentation_only");
    json.field("animation_percentage", d.animation_percentage);
    json.field("animation_playback", d.animation_playback);
    json.field("animation_clock",
               d.animation_playback ? "recovered_donus_time16" : "explicit_frozen_percentage_or_unselected");
    json.field("material_rendering", "source_material_translation; see backend completeness observations");
    // The table fixes the order of these counts in the report, each written as a uint64_t member.
    const std::pair<const char*, std::uint64_t> counts[] = {
        {"mesh_vertices", d.mesh_vertices},
        {"mesh_triangles", d.mesh_triangles},
        {"mesh_groups", d.mesh_groups},
        {"world_instances", d.world_instances},
        {"world_models", d.world_models},
        {"world_vertices", d.world_vertices},
        {"world_triangles", d.world_triangles},
        {"world_lightmaps", d.world_lightmaps},
        {"world_materials", d.world_materials},
        {"world_entities", d.world_entities},
        {"world_sprite_entities", d.world_sprite_entities},
        {"world_omitted_sprite_entities", d.world_omitted_sprite_entities},
        {"sprite_private_flags_unknown", d.sprite_private_flags_unknown},
        {"sprite_cached_euler_unknown", d.sprite_cached_euler_unknown},
    };
    for (const auto& [name, count] : counts) json.field(name, count);

    // Only the first max_omissions entries are listed. list_truncated compares that number with
    // world_omitted_sprite_entities: with 50 omitted entities and a limit of 32, 32 entries are
    // written and the flag is true.
    const std::uint64_t used = std::min<std::uint64_t>(d.omission_count, RuntimeDiagnostics::max_omissions);
    json.open_object("source_sprite_omissions");
    json.field("total_omitted", d.world_omitted_sprite_entities);
    json.field("list_truncated", used < d.world_omitted_sprite_entities);
    json.key("entries");
    json.write("[");
    for (std::uint64_t i = 0; i < used; ++i) {
        const SpriteOmission& omission = d.omissions[i];
        // A comma precedes every entry after the first, and each entry is a three-member object.
        json.write(i > 0 ? ",{\n" : "{\n");
        json.key("source_entity");
        if (omission.source_entity)
            json.value(*omission.source_entity);
        else
            json.write("null");
        json.end(Last::no);
        json.field("source", omission.source);
        json.field("reason", omission.reason, Last::yes);
        json.write("}");
    }
    json.write("]\n");
    json.close_object(Last::no);
    json.field("world_hidden_entities", d.world_hidden_entities);
    json.field("world_unresolved_actions", d.world_unresolved_actions);
    json.field("draw_calls", d.draw_calls, Last::yes);
    json.close_object(Last::no);
}

void write_report(RuntimeDiagnosticsJSON& json, const Settings& settings, const RuntimeDiagnostics& d) {
    const bool game = d.runtime_kind == "native-game";
    json.write("{\n");
    json.field("schema_version", std::uint64_t{1});
    json.field("runtime_kind", d.runtime_kind);
    json.field("backend", d.backend);
    json.field("requested_backend", d.requested_backend);
    json.field("backend_fallback_reason", d.backend_fallback_reason);
    json.field("history_epoch", d.history_epoch);
    // source_frames repeats completed_source_frames under a second name.
    json.field("source_frames", d.completed_source_frames);
    json.field("requested_source_frames", d.requested_source_frames);
    json.field("completed_source_frames", d.completed_source_frames);
    json.key("last_source_frame_index");
    // This is null until a source frame completes, and otherwise the zero-based index of the last
    // one: 120 completed frames give 119.
    if (d.completed_source_frames == 0)
        json.write("null");
    else
        json.value(d.completed_source_frames - 1);
    json.end(Last::no);
    json.field("target_reached", d.target_reached);
    json.nullable_field("finite_stop_failure_reason", d.finite_stop_failure_reason);
    json.field("input_scenario_finished", d.input_scenario_finished);

    json.open_object("source_texture_preparation");
    json.field("original_cold_limit_policy", d.original_cold_limit_policy);
    json.field("original_cold_limit_proof", d.original_cold_limit_proof);
    json.field("original_caps_observed", false);
    json.field("current_backend_mip_witness", d.current_backend_mip_witness);
    json.field("prepared_context_mip_witness", d.prepared_context_mip_witness);
    json.field("current_backend_limit", d.current_backend_limit);
    json.field("prepared_context_limit", d.prepared_context_limit, Last::yes);
    json.close_object(Last::no);

    json.key("source_input");
    // Only native-game runs report mouse input, nested as {"mouse":{...}}, which is why two braces
    // close it.
    if (game) {
        json.write("{\"mouse\":{\n");
        json.field("publication", "physical_source_producer_before_optional_script_override");
        json.field("force_raw", d.force_raw);
        json.field("history_x", d.history_x);
        json.field("previous_time_frame_raw", d.previous_time_frame_raw);
        json.field("mode_raw", d.mode_raw);
        json.field("relative_requested", d.relative_requested);
        json.field("focused", d.focused);
        json.field("sample_frames", d.sample_frames);
        json.field("backend_parity", d.backend_parity, Last::yes);
        json.write("}}");
    } else {
        json.write("null");
    }
    json.end(Last::no);

    json.key("game");
    // d.game is written raw, not escaped, so it must already be JSON text; the same holds for
    // capabilities, resolved and vulkan below.
    json.write(d.game.empty() ? std::string_view("null") : std::string_view(d.game));
    json.end(Last::no);

    json.key("graphics");
    if (d.capabilities.empty()) {
        json.write("null");
    } else {
        json.write("{\"capabilities\":");
        json.write(d.capabilities);
        json.write(",\"resolved\":");
        json.write(d.resolved);
        json.write("}");
    }
    json.end(Last::no);

    json.open_object("window");
    json.field("logical_width", d.logical_width);
    json.field("logical_height", d.logical_height);
    json.field("drawable_width", d.drawable_width);
    json.field("drawable_height", d.drawable_height);
    json.field("fullscreen", d.fullscreen, Last::yes);
    json.close_object(Last::no);

    write_opengl(json, d);

    json.key("vulkan");
    // Vulkan text appears only for the Vulkan backend and only when it is nonempty.
    json.write(d.backend == "vulkan" && !d.vulkan.empty() ? std::string_view(d.vulkan) : std::string_view("null"));
    json.end(Last::no);

    json.open_object("display");
    json.field("requested_vsync", d.requested_vsync);
    json.key("applied_swap_interval");
    // A swap interval is reported only for OpenGL and only when one was recorded.
    if (d.backend == "opengl" && d.applied_swap_interval)
        json.value(*d.applied_swap_interval);
    else
        json.write("null");
    json.end(Last::no);
    json.field("frame_limit", d.frame_limit);
    json.field("frame_limit_scope", "requested_presentation_cap_not_attained_fps");
    json.key("observed_display_id");
    if (d.observed_display_id)
        json.value(*d.observed_display_id);
    else
        json.write("null");
    json.end(Last::no);
    json.key("observed_refresh_hz");
    if (d.observed_refresh_hz)
        json.value(*d.observed_refresh_hz);
    else
        json.write("null");
    json.end(Last::no);
    json.field("refresh_scope", "SDL_current_display_mode_at_final_window");
    json.field("vrr_status", "unknown");
    json.field("input_to_photon_status", "unmeasured", Last::yes);
    json.close_object(Last::no);

    write_timings(json, d);

    json.open_object("sources");
    json.field("game_dir", settings.game_dir.native());
    json.field("mesh", settings.mesh.native());
    json.field("texture", settings.texture.native());
    json.field("world", settings.world.native());
    json.field("animation", settings.animation);
    json.field("percentage", d.animation_percentage);
    // An unsupplied percentage reads 0 here; percentage_supplied tells it apart from an explicit
    // 0.
    json.field("requested_percentage", settings.percentage.value_or(0.0f));
    json.field("percentage_supplied", settings.percentage.has_value());
    json.field("input_script", settings.input_script.native());
    json.field("audio", settings.audio.native(), Last::yes);
    json.close_object(Last::no);

    json.field("rendered_frames", d.rendered_frames);
    write_scene(json, d);

    const AudioObservation& a = d.audio;
    json.open_object("audio");
    json.field("requested", a.requested);
    json.field("mode", a.mode);
    json.field("device_open", a.device_open);
    json.field("loop", a.loop);
    json.field("playing", a.playing);
    json.field("active_voices", a.active_voices);
    json.field("master_volume", a.master_volume);
    json.field("playing_observation", game ? "active_logical_voices_not_listener_proof" : "selected_clip_voice");
    json.field("listener_proof", "not_observed");
    // Driver and device are null when audio was not requested, whatever text they hold.
    json.nullable_field("driver", a.requested ? std::string_view(a.driver) : std::string_view());
    json.nullable_field("device", a.requested ? std::string_view(a.device) : std::string_view());
    json.nullable_field("error", a.error);
    json.field("frames", a.frames);
    json.field("clip_frames", a.clip_frames);
    json.field("sample_rate", a.sample_rate);
    // The cast selects the uint32_t overload of value.
    json.field("channels", static_cast<std::uint32_t>(a.channels), Last::yes);
    json.close_object(Last::no);

    const DrawCallCounts& c = d.draws;
    json.open_object("draw_calls");
    json.field("mesh", c.mesh);
    json.field("world", c.world);
    json.field("image", c.image);
    json.field("material", c.material);
    json.field("incomplete_material", c.incomplete_material);
    json.field("particle", c.particle);
    json.field("shadow", c.shadow);
    json.field("pbr", c.pbr);
    json.field("source_bloom_passes", c.source_bloom_passes);
    json.field("gamma_passes", c.gamma_passes);
    json.field("ui", c.ui, Last::yes);
    // draw_calls is the last member, so it closes with Last::yes before the outer brace.
    json.close_object(Last::yes);
    json.write("}\n");
}

int errno_or_eio() {
    return errno != 0 ? errno : EIO;
}

}  // namespace

void write_runtime_diagnostics(const std::filesystem::path& path, const Settings& settings,
                               const RuntimeDiagnostics& diagnostics) {
    // Cleared so a failure reports fopen's own error, or EIO when it set none.
    errno = 0;
    // "x": created new, so an existing report is never overwritten.
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (file == nullptr)
        throw std::system_error(errno_or_eio(), std::generic_category(),
                                "cannot exclusively create runtime diagnostics: " + path.string());
    // If writing throws, the file is closed and the same exception is rethrown.
    try {
        RuntimeDiagnosticsJSON json(file);
        write_report(json, settings, diagnostics);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    errno = 0;
    // Closing is checked too, since buffered bytes are written at fclose and can fail there.
    if (std::fclose(file) != 0)
        throw std::system_error(errno_or_eio(), std::generic_category(),
                                "cannot close runtime diagnostics: " + path.string());
}

}  // namespace vrel

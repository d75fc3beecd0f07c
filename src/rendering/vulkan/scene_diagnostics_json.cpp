/*
 * Builds the Vulkan backend's diagnostics report as a single JSON object string. diagnostics_json
 * first drains any in-flight frame through completed() and retires pending uploads, so the last
 * submitted frame's timestamps and ray counters are included. It then refreshes the median and p95
 * summaries and saves the pipeline cache. The small Json writer appends comma-separated keys into
 * one stream. Objects from other modules are spliced in raw, while the shadow summary and the
 * sprite omission list are assembled by hand with the same escaping helper. The call has side
 * effects: it can block on the frame fence and it writes the pipeline cache.
 */
#include "app/quality/graphics_json.hpp"
#include "assets/json_text.hpp"
#include "rendering/vulkan/frame_rules.hpp"
#include "rendering/vulkan/vulkan_errors.hpp"
#include "rendering/vulkan/vulkan_scene_impl.hpp"

#include <sstream>

namespace vrel::rendering {

namespace {

// Caps the entries array of source_sprite_omissions. Once 64 entries are listed the loop stops,
// and list_truncated reports whether the total was larger than what was listed.
constexpr std::size_t max_omission_entries = 64;

// Every text goes through the report writer's escaping, so control and
// non-UTF-8 bytes never make the object invalid JSON.
struct Json {
    // Collects the whole object. The caller writes the opening brace and the final closing braces
    // straight into this stream.
    std::ostringstream out;
    // Stays true until the first key is written, so key() puts a comma before every key except the
    // first.
    bool first = true;

    // Writes the separator, the escaped name and the colon. Every other member calls it first, and
    // callers that build a nested value by hand call it directly before streaming that value.
    void key(std::string_view name) {
        if (!first) out << ',';
        first = false;
        std::string quoted;
        assets::append_json_text(quoted, name);
        out << quoted << ':';
    }
    void text(std::string_view name, std::string_view value) {
        key(name);
        std::string quoted;
        assets::append_json_text(quoted, value);
        out << quoted;
    }
    template <typename T>
    void number(std::string_view name, T value) {
        key(name);
        // The unary plus promotes character-sized integer types to int, so an 8-bit field prints
        // as digits rather than as a raw character.
        out << +value;
    }
    void boolean(std::string_view name, bool value) {
        key(name);
        out << (value ? "true" : "false");
    }
    // Writes value unescaped, so it must already be a complete JSON value, such as a nested object
    // or the literal null.
    void raw(std::string_view name, std::string_view value) {
        key(name);
        out << value;
    }
};

}  // namespace

std::string VulkanScene::Impl::diagnostics_json() {
    // Waiting on frame_fence and then calling completed() folds the last submitted frame's
    // timestamps into the rings before they are summarized below.
    if (frame_pending) {
        check(vrel_active_vulkan_dispatch->vkWaitForFences(device, 1, &frame_fence, VK_TRUE, UINT64_MAX),
              "drain diagnostic frame");
        completed();
    }
    // Each report taken while uploads are still pending increments upload_readiness_waits, then
    // calls retire_uploads with true, unlike the false that completed() passes.
    if (!pending_uploads.empty()) {
        ++diagnostics.upload_readiness_waits;
        retire_uploads(true);
    }
    VulkanBackendDiagnostics& g = diagnostics;
    // Each summary takes a ring's samples and count together with the previously stored median and
    // p95. The result is written back, so the fields serialized below hold the refreshed values.
    const TimingSummary gpu =
        summarize_timings(gpu_frame_ring.entries, gpu_frame_ring.count, {g.gpu_median_ns, g.gpu_p95_ns});
    g.gpu_median_ns = gpu.median;
    g.gpu_p95_ns = gpu.p95;
    const TimingSummary uploads =
        summarize_timings(upload_ring.entries, upload_ring.count, {g.upload_gpu_median_ns, g.upload_gpu_p95_ns});
    g.upload_gpu_median_ns = uploads.median;
    g.upload_gpu_p95_ns = uploads.p95;
    const TimingSummary pipelines = summarize_timings(dispatch.pipeline_creation_ns, dispatch.pipeline_creation_calls,
                                                      {g.pipeline_creation_median_ns, g.pipeline_creation_p95_ns});
    g.pipeline_creation_median_ns = pipelines.median;
    g.pipeline_creation_p95_ns = pipelines.p95;
    // Capped at 2048 to match the gpu_distribution_scope label. For example, 5000 timed frames
    // report 2048 samples, while 300 report 300.
    g.gpu_distribution_samples = std::min<std::uint64_t>(gpu_frame_ring.count, 2048);
    // Every report saves the pipeline cache as a side effect, and it does so before the pipeline
    // cache fields are serialized.
    save_pipeline_cache();
    g.validation_errors = validation_error_count.load();
    // authored is true only when a scene is prepared and its stq source profile entry is nonzero.
    // With no prepared scene, the mode can still come out as supplemental or off.
    const bool authored = prepared_scene != nullptr && prepared_scene->source_profile[assets::SourceSelector::stq] != 0;
    // A default-constructed Diagnostics stands in when no quality passes exist.
    const QualityPasses::Diagnostics drawn =
        quality_passes != nullptr ? quality_passes->diagnostics() : QualityPasses::Diagnostics{};
    // Mirrors the condition under which draw records quality-pass shadows, and additionally needs
    // a nonzero cascade count. Authored takes precedence: an authored scene with 4 drawn cascades
    // still reports mode authored.
    const bool supplemental = !authored && drawn.shadow_cascades != 0 && (diagnostics.rt_enabled & 2) == 0;
    const std::string_view shadow_mode = authored ? "authored" : supplemental ? "supplemental" : "off";

    Json j;
    // The opening brace is written directly. The two matching closing braces come at the end of
    // the omission list.
    j.out << '{';
    j.text("backend", "vulkan");
    j.text("device_name", g.device_name);
    j.text("driver_name", g.driver_name);
    j.text("driver_info", g.driver_info);
    j.number("vendor_id", g.vendor_id);
    j.number("device_id", g.device_id);
    j.number("api_version", g.api_version);
    j.number("driver_version", g.driver_version);
    j.text("present_mode", g.present_mode);
    j.number("rt_requested", g.rt_requested);
    j.number("rt_enabled", g.rt_enabled);
    j.boolean("rt_supported", g.rt_supported);
    j.number("rt_supported_effects", g.rt_supported_effects);
    j.text("rt_fallback_reason", g.rt_fallback_reason);
    j.text("quality_fallback_reason", g.quality_fallback_reason);
    j.boolean("rt_high_quality", g.rt_high_quality);
    j.number("rt_rays_per_valid_pixel", g.rt_rays_per_valid_pixel);
    j.number("rt_denoise_radius", g.rt_denoise_radius);
    j.text("rt_denoising", quality::denoising_name(g.rt_denoising));
    j.number("rt_denoise_passes", g.rt_denoise_passes);
    j.number("native_texture_images", g.native_texture_images);
    j.number("bc_texture_images", g.bc_texture_images);
    j.number("packed_texture_images", g.packed_texture_images);
    j.number("texture_precision_fallbacks", g.texture_precision_fallbacks);
    j.text("source_material_fallback_reason", g.source_material_fallback_reason);
    j.number("sprite_private_flags_unknown", g.sprite_private_flags_unknown);
    j.number("sprite_cached_euler_unknown", g.sprite_cached_euler_unknown);
    j.text("source_sprite_fallback_reason", g.source_sprite_fallback_reason);
    j.number("draw_calls", g.draw_calls);
    j.number("world_draw_calls", g.world_draw_calls);
    j.number("mesh_draw_calls", g.mesh_draw_calls);
    j.number("image_draw_calls", g.image_draw_calls);
    j.number("incomplete_shadow_casters", g.incomplete_shadow_casters);
    j.number("ui_draw_calls", g.ui_draw_calls);
    j.number("ui_mesh_draw_calls", g.ui_mesh_draw_calls);
    j.number("material_draw_calls", g.material_draw_calls);
    j.number("incomplete_material_draw_calls", g.incomplete_material_draw_calls);
    j.number("pbr_draw_calls", g.pbr_draw_calls);
    j.number("particle_draw_calls", g.particle_draw_calls);
    j.number("ui_bc_images", g.ui_bc_images);
    j.number("ui_packed16_images", g.ui_packed16_images);
    j.number("ui_rgba8_images", g.ui_rgba8_images);
    j.number("ui_precision_fallback_images", g.ui_precision_fallback_images);
    j.number("source_particle_anisotropy_raw", g.source_particle_anisotropy_raw);
    j.number("source_particle_anisotropy_dword", g.source_particle_anisotropy_dword);
    j.number("source_particle_sampler_anisotropy", g.source_particle_sampler_anisotropy);
    j.boolean("source_particle_sampler_anisotropic", g.source_particle_sampler_anisotropic);
    j.boolean("source_effect_sampler_unresolved", g.source_effect_sampler_unresolved);
    j.number("shadow_draw_calls", g.shadow_draw_calls);
    j.number("post_passes", g.post_passes);
    {
        // Built as a raw nested object. Cascades and size are reported only in supplemental mode,
        // so mode authored or off reports cascades 0 and size 0.
        std::string shadows = "{\"mode\":";
        assets::append_json_text(shadows, shadow_mode);
        shadows += ",\"cascades\":" + std::to_string(supplemental ? drawn.shadow_cascades : 0) +
                   ",\"size\":" + std::to_string(supplemental ? drawn.shadow_size : 0) + "}";
        j.raw("active_shadows", shadows);
    }
    j.number("source_bloom_passes", g.source_bloom_passes);
    j.number("gamma_passes", g.gamma_passes);
    j.number("msaa_resolves", g.msaa_resolves);
    j.number("color_attachment_format", static_cast<std::uint32_t>(g.color_attachment_format));
    j.number("generated_mip_images", g.generated_mip_images);
    j.number("generated_mip_levels", g.generated_mip_levels);
    j.number("depth_resolve_mode", static_cast<std::uint32_t>(g.depth_resolve_mode));
    j.number("frames", g.frames);
    j.boolean("validation_enabled", g.validation_enabled);
    j.number("validation_errors", g.validation_errors);
    j.boolean("gpu_timing_available", g.gpu_timing_available);
    j.number("gpu_frame_ns", g.gpu_frame_ns);
    j.number("gpu_total_ns", g.gpu_total_ns);
    j.number("gpu_timed_frames", g.gpu_timed_frames);
    j.number("gpu_median_ns", g.gpu_median_ns);
    j.number("gpu_p95_ns", g.gpu_p95_ns);
    j.number("gpu_distribution_samples", g.gpu_distribution_samples);
    // A fixed label; the 2048 in it matches the cap applied to gpu_distribution_samples above.
    j.text("gpu_distribution_scope", "last_2048_completed_frames");
    j.text("gpu_timing_scope", "frame_commands_including_uploads_and_capture_excluding_present");
    j.number("upload_submissions", g.upload_submissions);
    j.number("upload_completed", g.upload_completed);
    j.number("upload_bytes", g.upload_bytes);
    j.number("upload_backpressure_waits", g.upload_backpressure_waits);
    j.number("upload_readiness_waits", g.upload_readiness_waits);
    j.number("upload_peak_pending", g.upload_peak_pending);
    j.number("upload_peak_bytes", g.upload_peak_bytes);
    j.text("upload_byte_scope", "retained_static_staging_allocation_including_copy_padding");
    j.text("frame_upload_byte_scope", "submitted_transfer_payload");
    j.number("upload_gpu_total_ns", g.upload_gpu_total_ns);
    j.number("upload_gpu_samples", g.upload_gpu_samples);
    j.number("upload_gpu_median_ns", g.upload_gpu_median_ns);
    j.number("upload_gpu_p95_ns", g.upload_gpu_p95_ns);
    j.text("upload_gpu_distribution_scope", "last_2048_completed_batches_and_nonempty_frame_upload_sections");
    j.number("frame_upload_copies", g.frame_upload_copies);
    j.number("frame_upload_bytes", g.frame_upload_bytes);
    j.text("pipeline_cache_path", g.pipeline_cache_path);
    j.text("pipeline_cache_load_status", g.pipeline_cache_load_status);
    j.text("pipeline_cache_save_status", g.pipeline_cache_save_status);
    j.text("pipeline_cache_error", g.pipeline_cache_error);
    j.number("pipeline_cache_loaded_bytes", g.pipeline_cache_loaded_bytes);
    j.number("pipeline_cache_saved_bytes", g.pipeline_cache_saved_bytes);
    j.number("pipeline_cache_load_ns", g.pipeline_cache_load_ns);
    j.number("pipeline_cache_save_ns", g.pipeline_cache_save_ns);
    // These pipeline fields come from the dispatch counters and cache_identity rather than from
    // the diagnostics struct.
    j.number("pipeline_cache_key", cache_identity.key);
    j.number("pipeline_creation_calls", dispatch.pipeline_creation_calls);
    j.number("pipeline_creation_total_ns", dispatch.pipeline_creation_total_ns);
    j.number("pipeline_creation_median_ns", g.pipeline_creation_median_ns);
    j.number("pipeline_creation_p95_ns", g.pipeline_creation_p95_ns);
    j.number("pipeline_cached_creations", dispatch.pipeline_cached_creations);
    j.number("pipeline_uncached_creations", dispatch.pipeline_uncached_creations);
    j.number("pipeline_creation_failures", dispatch.pipeline_creation_failures);
    j.text("pipeline_creation_distribution_scope", "last_512_host_creation_calls_not_driver_cache_hits");
    j.number("pipeline_cache_handle_mismatches", dispatch.pipeline_cache_handle_mismatches);
    // Capped at 2048 in the same way as the GPU frame samples, matching
    // upload_gpu_distribution_scope.
    j.number("upload_gpu_distribution_samples", std::min<std::uint64_t>(upload_ring.count, 2048));
    j.number("native_environment_cubes", static_cast<std::uint64_t>(environments.size()));
    j.number("composition_upload_waits", g.composition_upload_waits);
    j.number("upload_pending_bound", upload_pending_bound);
    j.number("upload_byte_window", upload_byte_window);
    j.text("upload_byte_bound_policy", "window_or_single_larger_source_payload");
    j.number("rt_queries", g.rt_queries);
    j.number("rt_triangles", g.rt_triangles);
    j.number("rt_instances", g.rt_instances);
    j.number("rt_blas_updates", g.rt_blas_updates);
    j.number("rt_tlas_updates", g.rt_tlas_updates);
    // Objects produced by other modules are spliced in unescaped. A missing ray tracer is reported
    // as the JSON literal null.
    j.raw("graphics_capabilities", quality::capabilities_json(capabilities));
    j.raw("resolved_graphics", quality::resolved_graphics_json(graphics_in_effect));
    j.raw("raytracing", rays ? rays->diagnostics_json() : std::string("null"));
    // The omission object is streamed by hand after key(), so its commas and braces are managed
    // here rather than by the Json writer.
    j.key("source_sprite_omissions");
    j.out << "{\"total_omitted\":" << omitted_sprite_total << ",\"entries\":[";
    std::size_t listed = 0;
    // Walks the instances that draw() copied for the last frame. Instances that are not omitted,
    // or whose sprite_unknown lies outside 1 to 3 and so yields an empty reason, are skipped and
    // do not count toward the cap.
    for (const Instance& instance : last_instances) {
        if (listed == max_omission_entries) break;
        if (!omitted_sprite(instance)) continue;
        const std::string_view reason = omitted_sprite_reason(instance.sprite_unknown);
        if (reason.empty()) continue;
        // Only the first listed entry gets no leading comma. The count listed decides this rather
        // than the loop position, so skipped instances never leave a dangling comma.
        std::string entry = listed == 0 ? "{\"source_entity\":" : ",{\"source_entity\":";
        // An instance without an entity writes null for source_entity.
        entry += instance.entity ? std::to_string(*instance.entity) : "null";
        entry += ",\"source\":";
        assets::append_json_text(entry, instance.source);
        entry += ",\"reason\":";
        assets::append_json_text(entry, reason);
        entry += '}';
        j.out << entry;
        ++listed;
    }
    // list_truncated is true whenever fewer entries were listed than omitted_sprite_total; a total
    // of 70 with 64 listed gives true. The final two braces close the omission object and then the
    // report.
    j.out << "],\"list_truncated\":" << (listed < omitted_sprite_total ? "true" : "false") << "}}";
    return j.out.str();
}

}  // namespace vrel::rendering

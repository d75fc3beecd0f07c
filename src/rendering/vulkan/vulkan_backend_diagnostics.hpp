/*
 * Declares one flat value record that holds device facts, fallback reasons, draw and pass
 * counters, GPU timing figures, upload statistics, pipeline-cache results and a few Vulkan state
 * values. It has no methods, so whatever fills it sets fields directly and readers copy them out.
 * Every numeric field starts at zero and every flag at false. The strings start empty, and the
 * enum and Vulkan fields start at their off or undefined values, so a field that was never written
 * reads as absent rather than as garbage.
 */
#pragma once

// The Vulkan scene's diagnostics record; member names are the keys of the
// report's "vulkan" object.

#include "app/quality/graphic_settings.hpp"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vrel::rendering {

// A copyable aggregate with default member initialisers. Every member owns its data except
// source_sprite_fallback_reason, so a copy is independent of the original apart from that one
// view.
struct VulkanBackendDiagnostics {
    std::string device_name;
    std::string driver_name;
    std::string driver_info;
    std::string present_mode;
    std::string rt_fallback_reason;
    std::string quality_fallback_reason;
    std::string source_material_fallback_reason;
    // A std::string_view does not own its characters, unlike the std::string reasons above. The
    // text it points at must outlive this record and every copy of it.
    std::string_view source_sprite_fallback_reason;
    std::uint64_t sprite_private_flags_unknown = 0;
    std::uint64_t sprite_cached_euler_unknown = 0;
    std::uint32_t vendor_id = 0;
    std::uint32_t device_id = 0;
    std::uint32_t api_version = 0;
    std::uint32_t driver_version = 0;
    std::uint32_t rt_requested = 0;
    std::uint32_t rt_enabled = 0;
    std::uint32_t rt_supported_effects = 0;
    std::uint32_t rt_rays_per_valid_pixel = 0;
    std::uint32_t rt_denoise_radius = 0;
    bool rt_high_quality = false;
    // Starts at quality::Denoising::off, so a record that was never filled reports denoising as
    // off, alongside zero denoise passes and a zero radius.
    quality::Denoising rt_denoising = quality::Denoising::off;
    std::uint32_t rt_denoise_passes = 0;
    bool rt_supported = false;
    bool validation_enabled = false;
    std::uint64_t world_draw_calls = 0;
    std::uint64_t mesh_draw_calls = 0;
    std::uint64_t image_draw_calls = 0;
    std::uint64_t draw_calls = 0;
    std::uint64_t rt_triangles = 0;
    std::uint64_t rt_instances = 0;
    std::uint64_t rt_queries = 0;
    std::uint64_t validation_errors = 0;
    std::uint64_t frames = 0;
    bool gpu_timing_available = false;
    std::uint64_t gpu_frame_ns = 0;
    std::uint64_t gpu_total_ns = 0;
    std::uint64_t gpu_timed_frames = 0;
    std::uint64_t ui_draw_calls = 0;
    std::uint64_t gpu_median_ns = 0;
    std::uint64_t gpu_p95_ns = 0;
    std::uint64_t gpu_distribution_samples = 0;
    std::uint64_t upload_submissions = 0;
    std::uint64_t upload_completed = 0;
    std::uint64_t upload_bytes = 0;
    std::uint64_t upload_backpressure_waits = 0;
    std::uint64_t upload_readiness_waits = 0;
    std::uint64_t upload_peak_pending = 0;
    std::uint64_t upload_peak_bytes = 0;
    std::uint64_t upload_gpu_total_ns = 0;
    std::uint64_t upload_gpu_samples = 0;
    std::uint64_t upload_gpu_median_ns = 0;
    std::uint64_t upload_gpu_p95_ns = 0;
    std::uint64_t frame_upload_copies = 0;
    std::uint64_t frame_upload_bytes = 0;
    std::uint64_t composition_upload_waits = 0;
    std::string pipeline_cache_path;
    std::string pipeline_cache_load_status;
    std::string pipeline_cache_save_status;
    std::string pipeline_cache_error;
    std::uint64_t pipeline_cache_loaded_bytes = 0;
    std::uint64_t pipeline_cache_saved_bytes = 0;
    std::uint64_t pipeline_cache_load_ns = 0;
    std::uint64_t pipeline_cache_save_ns = 0;
    std::uint64_t pipeline_creation_median_ns = 0;
    std::uint64_t pipeline_creation_p95_ns = 0;
    std::uint64_t rt_blas_updates = 0;
    std::uint64_t rt_tlas_updates = 0;
    std::uint64_t msaa_resolves = 0;
    std::uint64_t material_draw_calls = 0;
    std::uint64_t incomplete_material_draw_calls = 0;
    std::uint64_t pbr_draw_calls = 0;
    std::uint64_t particle_draw_calls = 0;
    std::uint64_t shadow_draw_calls = 0;
    std::uint64_t post_passes = 0;
    std::uint64_t source_bloom_passes = 0;
    std::uint64_t gamma_passes = 0;
    std::uint64_t ui_mesh_draw_calls = 0;
    std::uint64_t generated_mip_images = 0;
    std::uint64_t generated_mip_levels = 0;
    std::uint64_t native_texture_images = 0;
    std::uint64_t bc_texture_images = 0;
    std::uint64_t packed_texture_images = 0;
    std::uint64_t texture_precision_fallbacks = 0;
    std::uint64_t incomplete_shadow_casters = 0;
    std::uint64_t ui_bc_images = 0;
    std::uint64_t ui_packed16_images = 0;
    std::uint64_t ui_rgba8_images = 0;
    std::uint64_t ui_precision_fallback_images = 0;
    std::int32_t source_particle_anisotropy_raw = 0;
    std::uint32_t source_particle_anisotropy_dword = 0;
    float source_particle_sampler_anisotropy = 0.0f;
    bool source_particle_sampler_anisotropic = false;
    bool source_effect_sampler_unresolved = false;
    // Both fields start at the Vulkan values for no format (VK_FORMAT_UNDEFINED) and no resolve
    // (VK_RESOLVE_MODE_NONE). They keep those values until a renderer records the ones it used.
    VkFormat color_attachment_format = VK_FORMAT_UNDEFINED;
    VkResolveModeFlagBits depth_resolve_mode = VK_RESOLVE_MODE_NONE;
};

}  // namespace vrel::rendering

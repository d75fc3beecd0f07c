#pragma once

// One windowed run's observations, the timing rings they carry, and the two
// JSON documents the runtime writes: the diagnostics report and the answer
// to the capability query.

#include "app/quality/graphics_resolution.hpp"
#include "app/settings.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrel {

namespace rendering {
struct VulkanBackendDiagnostics;
}

// The latest timing samples in nanoseconds; sample k is kept at k mod 512.
struct RuntimeTimingSamples {
    static constexpr std::uint64_t capacity = 512;
    std::array<std::uint64_t, capacity> samples{};
    std::uint64_t count = 0;

    void record(std::uint64_t nanoseconds) { samples[count++ % capacity] = nanoseconds; }
    void reset() { count = 0; }
};

// Statistics of the retained samples, in milliseconds: median is the average
// of the two central samples, p95 the nearest rank.
struct RuntimeTimingStatistics {
    std::uint64_t total_samples = 0;
    std::uint64_t retained_samples = 0;
    double min_ms = 0.0;
    double median_ms = 0.0;
    double p95_ms = 0.0;
    double max_ms = 0.0;
};
// Nothing when no sample was recorded.
std::optional<RuntimeTimingStatistics> timing_statistics(const RuntimeTimingSamples& ring);

// One source sprite that was not drawn.
struct SpriteOmission {
    std::optional<std::int32_t> source_entity;
    std::string_view source;
    std::string_view reason;
};

// Images prepared for one renderer and those that fell back to another
// precision.
struct TexturePreparation {
    std::uint64_t images = 0;
    std::uint64_t precision_fallbacks = 0;
    std::vector<std::string> fallback_reasons;
};

struct ActiveShadows {
    bool authored = false;
    std::uint32_t cascades = 0;
    std::uint32_t size = 0;
};

// Draw calls of the last frame by kind.
struct DrawCallCounts {
    std::uint64_t mesh = 0;
    std::uint64_t world = 0;
    std::uint64_t image = 0;
    std::uint64_t ui = 0;
    std::uint64_t material = 0;
    std::uint64_t incomplete_material = 0;
    std::uint64_t particle = 0;
    std::uint64_t shadow = 0;
    std::uint64_t pbr = 0;
    std::uint64_t source_bloom_passes = 0;
    std::uint64_t gamma_passes = 0;
};

struct AudioObservation {
    bool requested = false;
    bool loop = false;
    bool playing = false;
    std::uint32_t active_voices = 0;
    float master_volume = 0.0f;
    std::string mode = "not_requested";
    bool device_open = false;
    std::string driver;
    std::string device;
    std::string error;
    std::uint64_t frames = 0;
    std::uint64_t clip_frames = 0;
    std::uint32_t sample_rate = 0;
    std::int32_t channels = 0;
};

struct RuntimeDiagnostics {
    static constexpr std::size_t max_omissions = 64;

    std::string runtime_kind = "native-inspection";
    std::string game;
    std::uint64_t completed_source_frames = 0;
    std::uint64_t requested_source_frames = 0;
    std::uint64_t history_epoch = 0;
    bool target_reached = false;
    std::string_view finite_stop_failure_reason;
    bool input_scenario_finished = false;
    std::int32_t force_raw = 0;
    std::int32_t previous_time_frame_raw = 0;
    std::int32_t mode_raw = 0;
    float history_x = 0.0f;
    bool relative_requested = false;
    bool focused = false;
    std::uint64_t sample_frames = 0;
    std::string backend_parity = "not_proven";
    std::uint32_t current_backend_limit = 0;
    std::uint32_t prepared_context_limit = 0;
    bool current_backend_mip_witness = false;
    bool prepared_context_mip_witness = false;
    std::string original_cold_limit_policy = "not_prepared";
    std::string original_cold_limit_proof = "not_prepared";
    std::string camera = "new_orthographic";
    std::string capabilities;
    std::string resolved;
    std::string backend = "opengl";
    std::string requested_backend;
    std::string backend_fallback_reason;
    const rendering::VulkanBackendDiagnostics* vulkan_diagnostics = nullptr;  // not owned, not written
    std::string vulkan;
    std::int32_t logical_width = 0;
    std::int32_t logical_height = 0;
    std::int32_t drawable_width = 0;
    std::int32_t drawable_height = 0;
    bool fullscreen = false;
    std::string vendor;
    std::string renderer;
    std::string version;
    std::int32_t source_ano_raw = 0;
    float source_sampler_anisotropy_level = 0.0f;
    float source_sampler_anisotropy_maximum = 0.0f;
    bool source_sampler_anisotropy_supported = false;
    std::string source_sampler_anisotropy_fallback_reason;
    TexturePreparation source_textures;
    TexturePreparation ui_textures;
    bool requested_vsync = false;
    std::optional<std::int32_t> applied_swap_interval;
    std::int32_t frame_limit = 0;
    std::uint64_t rendered_frames = 0;
    std::optional<std::uint32_t> observed_display_id;
    std::optional<double> observed_refresh_hz;
    RuntimeTimingSamples frame_work;
    RuntimeTimingSamples present_call;
    RuntimeTimingSamples present_interval;
    float animation_percentage = 0.0f;
    bool animation_playback = false;
    std::uint64_t mesh_vertices = 0;
    std::uint64_t mesh_triangles = 0;
    std::uint64_t mesh_groups = 0;
    std::uint64_t world_instances = 0;
    std::uint64_t world_models = 0;
    std::uint64_t world_vertices = 0;
    std::uint64_t world_triangles = 0;
    std::uint64_t world_lightmaps = 0;
    std::uint64_t world_materials = 0;
    std::uint64_t world_entities = 0;
    std::uint64_t world_sprite_entities = 0;
    std::uint64_t world_omitted_sprite_entities = 0;
    std::uint64_t sprite_private_flags_unknown = 0;
    std::uint64_t sprite_cached_euler_unknown = 0;
    std::array<SpriteOmission, max_omissions> omissions{};
    std::uint64_t omission_count = 0;
    std::uint64_t world_hidden_entities = 0;
    std::uint64_t world_unresolved_actions = 0;
    std::uint64_t total_draw_calls = 0;  // with the user interface; not written
    std::uint64_t draw_calls = 0;        // without the user interface
    DrawCallCounts draws;
    ActiveShadows active_shadows;
    AudioObservation audio;
};

// Creates the report file exclusively (an existing file is never touched)
// and writes the report. Throws std::system_error or std::runtime_error.
void write_runtime_diagnostics(const std::filesystem::path& path, const Settings& settings,
                               const RuntimeDiagnostics& diagnostics);

// What the capability document reports of the Vulkan renderer's ray tracing.
struct RayTracingSupport {
    std::uint32_t supported_mask = 0;
    std::string fallback_reason;
};

// Writes the capability document to `out` and flushes it; `vulkan` is null
// for OpenGL. Nothing is written when a graphics record cannot be written.
void write_graphics_capabilities(std::FILE* out, std::string_view renderer, std::string_view device,
                                 const rendering::quality::GraphicsCapabilities& capabilities,
                                 const rendering::quality::ResolvedGraphics& resolved, const RayTracingSupport* vulkan,
                                 std::uint32_t requested_mask);

// The same on standard output.
inline void write_graphics_capabilities(std::string_view renderer, std::string_view device,
                                        const rendering::quality::GraphicsCapabilities& capabilities,
                                        const rendering::quality::ResolvedGraphics& resolved,
                                        const RayTracingSupport* vulkan, std::uint32_t requested_mask) {
    write_graphics_capabilities(stdout, renderer, device, capabilities, resolved, vulkan, requested_mask);
}

// For the Vulkan renderer's own diagnostics record, which carries the
// supported mask and the fallback reason as rt_supported_effects and
// rt_fallback_reason.
template <typename VulkanDiagnostics>
void write_graphics_capabilities(std::string_view renderer, std::string_view device,
                                 const rendering::quality::GraphicsCapabilities& capabilities,
                                 const rendering::quality::ResolvedGraphics& resolved, const VulkanDiagnostics* vulkan,
                                 std::uint32_t requested_mask) {
    if (vulkan == nullptr) {
        write_graphics_capabilities(stdout, renderer, device, capabilities, resolved, nullptr, requested_mask);
        return;
    }
    const RayTracingSupport support{vulkan->rt_supported_effects, std::string(vulkan->rt_fallback_reason)};
    write_graphics_capabilities(stdout, renderer, device, capabilities, resolved, &support, requested_mask);
}

}  // namespace vrel

#pragma once

// The option names of dorsac-kestavo's graphics request and the JSON keys of
// its capability and resolved-graphics objects, as constant data. The
// runtime's parser and writers and the launcher read these same tables, so
// both programs speak one vocabulary.

#include <array>
#include <string_view>

namespace vrel::rendering::quality {

// One graphics override: its command-line option and its runtime.conf key.
struct GraphicsOptionName {
    std::string_view option;
    std::string_view key;
};

// The eleven graphics overrides, in their fixed order.
inline constexpr std::array<GraphicsOptionName, 11> graphics_options{{
    {"--msaa", "msaa"},
    {"--post-aa", "post_aa"},
    {"--ssao", "ssao"},
    {"--shadows", "shadows"},
    {"--pbr", "pbr"},
    {"--internal-hdr", "internal_hdr"},
    {"--bloom", "bloom"},
    {"--exposure-ev", "exposure_ev"},
    {"--tone-map", "tone_map"},
    {"--texture-filter", "texture_filter"},
    {"--denoising", "denoising"},
}};

// The request options that are not overrides.
inline constexpr std::string_view quality_option = "--quality";
inline constexpr std::string_view renderer_option = "--renderer";
inline constexpr std::string_view rt_reflections_option = "--rt-reflections";
inline constexpr std::string_view rt_shadows_option = "--rt-shadows";
inline constexpr std::string_view rt_gi_option = "--rt-gi";
inline constexpr std::string_view material_override_option = "--material-override";
inline constexpr std::string_view graphics_capabilities_option = "--graphics-capabilities";

// Keys of the capabilities object, in the order it is written.
inline constexpr std::array<std::string_view, 13> capability_keys{
    "sample_counts",
    "fxaa",
    "ssao",
    "pbr",
    "internal_hdr",
    "bloom",
    "max_shadow_cascades",
    "max_shadow_size",
    "hdr_display_output",
    "trilinear",
    "max_anisotropy",
    "temporal_denoise",
    "high_quality_denoise",
};

// Keys of the resolved-graphics object, in the order it is written.
inline constexpr std::array<std::string_view, 23> resolved_keys{
    "requested_preset",  "effective_preset", "samples",   "post_aa",         "ssao",         "ssao_samples",
    "ssao_radius",       "ssao_bias",        "shadows",   "shadow_cascades", "shadow_size",  "pbr",
    "internal_hdr",      "exposure_ev",      "bloom",     "bloom_strength",  "tone_mapping", "hdr_display_output",
    "texture_filtering", "anisotropy",       "denoising", "denoise_passes",  "fallbacks",
};

// Members of the capability document around the two objects.
inline constexpr std::array<std::string_view, 6> capability_document_keys{
    "schema_version", "renderer", "device", "capabilities", "resolved", "ray_tracing",
};

}  // namespace vrel::rendering::quality

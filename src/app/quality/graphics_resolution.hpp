#pragma once

// What a renderer can do, what is in effect, and the resolution of a
// graphics request against a renderer's capabilities.

#include "app/quality/graphic_settings.hpp"

#include <cstdint>

namespace vrel::rendering::quality {

// Filled by each renderer after initialisation.
struct GraphicsCapabilities {
    std::uint32_t sample_counts = 0;  // bit whose value is the count: 2, 4, 8
    bool fxaa = false;
    bool ssao = false;
    bool pbr = false;
    bool internal_hdr = false;
    bool bloom = false;
    std::uint32_t max_shadow_cascades = 0;
    std::uint32_t max_shadow_size = 0;
    bool hdr_display_output = false;
    bool trilinear = false;
    float max_anisotropy = 1.0f;
    bool temporal_denoise = false;
    bool high_quality_denoise = false;

    friend bool operator==(const GraphicsCapabilities&, const GraphicsCapabilities&) = default;
};

// Bits of ResolvedGraphics::fallbacks, one per reduced feature.
inline constexpr std::uint32_t fallback_samples = 0x1;
inline constexpr std::uint32_t fallback_post_aa = 0x2;
inline constexpr std::uint32_t fallback_ssao = 0x4;
inline constexpr std::uint32_t fallback_shadows = 0x8;
inline constexpr std::uint32_t fallback_pbr = 0x10;
inline constexpr std::uint32_t fallback_internal_hdr = 0x20;
inline constexpr std::uint32_t fallback_bloom = 0x40;
inline constexpr std::uint32_t fallback_texture_filtering = 0x80;
inline constexpr std::uint32_t fallback_denoising = 0x100;

// The settings in effect; member names are the keys of its JSON form.
struct ResolvedGraphics {
    Preset requested_preset = Preset::original;
    Preset effective_preset = Preset::original;
    std::uint32_t samples = 0;
    PostAA post_aa = PostAA::off;
    TextureFiltering texture_filtering = TextureFiltering::original;
    float anisotropy = 0.0f;
    Denoising denoising = Denoising::off;
    std::uint32_t denoise_passes = 0;
    bool ssao = false;
    bool pbr = false;
    bool internal_hdr = false;
    bool bloom = false;
    bool hdr_display_output = false;
    ShadowQuality shadows = ShadowQuality::off;
    std::uint32_t ssao_samples = 0;
    std::uint32_t shadow_cascades = 0;
    std::uint32_t shadow_size = 0;
    float exposure_ev = 0.0f;
    float bloom_strength = 0.0f;
    float ssao_radius = 0.0f;
    float ssao_bias = 0.0f;
    ToneMapping tone_mapping = ToneMapping::reinhard;
    std::uint32_t fallbacks = 0;

    friend bool operator==(const ResolvedGraphics&, const ResolvedGraphics&) = default;
};

// Shader constants of the quality passes: three 16-byte aligned groups.
struct QualityUniforms {
    alignas(16) float group1[4];
    alignas(16) float group2[4];
    alignas(16) float group3[4];
};

// The request's preset when nothing was reduced and the backend and mask are
// that preset's own; custom otherwise.
Preset effective_profile(const ResolvedGraphics& resolved, RendererBackend backend, std::uint32_t rt_mask);

// Applies preset defaults and overrides and reduces what the capabilities
// cannot deliver (one fallback bit each). Throws std::invalid_argument on a
// malformed request.
ResolvedGraphics resolve_graphics(const GraphicSettings& request, const GraphicsCapabilities& capabilities);

// Throws std::invalid_argument when width or height is 0.
QualityUniforms quality_uniforms(const ResolvedGraphics& resolved, std::uint32_t width, std::uint32_t height);

}  // namespace vrel::rendering::quality

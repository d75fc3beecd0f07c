/*
 * Resolves a graphics request against a renderer's capabilities. validate_request rejects
 * malformed input first. The chosen preset's defaults then fill every option the request leaves
 * unset. Each feature is then reduced to what the capabilities allow, and every reduction ORs that
 * feature's fallback bit into the result. effective_profile later decides whether the result still
 * counts as its named preset. quality_uniforms packs the result into the shader constant groups.
 */
#include "app/quality/graphics_resolution.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vrel::rendering::quality {

namespace {

// The requested values of one preset before overrides and reductions.
struct PresetValues {
    std::uint32_t msaa;
    PostAA post_aa;
    bool ssao;
    ShadowQuality shadows;
    bool pbr;
    bool internal_hdr;
    bool bloom;
    ToneMapping tone_mapping;
    TextureFiltering texture_filtering;
    float anisotropy_cap;
    std::uint32_t ssao_samples;
    Denoising denoising;
};

// Only custom depends on the capabilities: it defaults to standard denoising when temporal
// denoising exists, so its own default never causes a denoise fallback. The default branch serves
// every other preset, including original.
PresetValues preset_values(Preset preset, const GraphicsCapabilities& caps) {
    switch (preset) {
        case Preset::enhanced:
            return {4,
                    PostAA::fxaa,
                    true,
                    ShadowQuality::low,
                    true,
                    true,
                    true,
                    ToneMapping::aces,
                    TextureFiltering::anisotropic,
                    4.0f,
                    16,
                    Denoising::off};
        case Preset::ultra:
            return {8,
                    PostAA::fxaa,
                    true,
                    ShadowQuality::high,
                    true,
                    true,
                    true,
                    ToneMapping::aces,
                    TextureFiltering::anisotropic,
                    8.0f,
                    32,
                    Denoising::high};
        case Preset::custom:
            return {1,
                    PostAA::off,
                    false,
                    ShadowQuality::off,
                    false,
                    false,
                    false,
                    ToneMapping::reinhard,
                    TextureFiltering::original,
                    4.0f,
                    16,
                    caps.temporal_denoise ? Denoising::standard : Denoising::off};
        default:
            return {1,
                    PostAA::off,
                    false,
                    ShadowQuality::off,
                    false,
                    false,
                    false,
                    ToneMapping::reinhard,
                    TextureFiltering::original,
                    4.0f,
                    16,
                    Denoising::off};
    }
}

// A NaN fails std::isfinite, so it is rejected before the range test.
bool unit_scalar(float value) {
    return std::isfinite(value) && value >= 0.0f && value <= 1.0f;
}

// Every check runs before any resolution, so a malformed request throws and leaves no partial
// result. Enum checks cast to the underlying byte and reject anything above the highest valid
// value.
void validate_request(const GraphicSettings& s, const GraphicsCapabilities& caps) {
    auto fail = [](const char* message) { throw std::invalid_argument(message); };
    if (static_cast<std::uint8_t>(s.preset) > 3) fail("invalid graphics preset");
    if (s.msaa && *s.msaa != 1 && *s.msaa != 2 && *s.msaa != 4 && *s.msaa != 8)
        fail("graphics samples must be 1, 2, 4 or 8");
    if (s.post_aa && static_cast<std::uint8_t>(*s.post_aa) > 1) fail("invalid graphics post AA");
    if (s.shadows && static_cast<std::uint8_t>(*s.shadows) > 2) fail("invalid graphics shadow quality");
    if (s.tone_map && static_cast<std::uint8_t>(*s.tone_map) > 1) fail("invalid graphics tone mapping");
    if (s.texture_filter && static_cast<std::uint8_t>(*s.texture_filter) > 2)
        fail("invalid graphics texture filtering");
    if (s.denoising && static_cast<std::uint8_t>(*s.denoising) > 2) fail("invalid graphics denoising");
    // Without this check, a non-finite maximum could flow into r.anisotropy through std::min
    // below.
    if (!std::isfinite(caps.max_anisotropy)) fail("graphics maximum anisotropy must be finite");
    // The range [-10, 10] is inclusive; a NaN fails the finiteness test.
    if (s.exposure_ev && !(std::isfinite(*s.exposure_ev) && *s.exposure_ev >= -10.0f && *s.exposure_ev <= 10.0f))
        fail("graphics exposure EV must be finite and within [-10, 10]");
    for (const auto& m : s.material_overrides) {
        if (m.name.empty() || !unit_scalar(m.metallic) || !unit_scalar(m.roughness) ||
            (m.reflectivity && !unit_scalar(*m.reflectivity)))
            fail("native material overrides require an exact name and finite scalars within [0, 1]");
    }
}

// The count is also its bit's value, so offers(caps, 4) tests bit 0x4.
bool offers(const GraphicsCapabilities& caps, std::uint32_t count) {
    return (caps.sample_counts & count) != 0;
}

}  // namespace

// A result counts as a named preset only if nothing was reduced and the backend and ray-tracing
// mask match that preset's defaults. A missing defaults entry also yields custom.
Preset effective_profile(const ResolvedGraphics& resolved, RendererBackend backend, std::uint32_t rt_mask) {
    const Preset preset = resolved.effective_preset;
    if (preset != Preset::original && preset != Preset::enhanced && preset != Preset::ultra) return Preset::custom;
    if (resolved.fallbacks != 0) return Preset::custom;
    const auto defaults = profile_defaults(preset);
    if (!defaults || defaults->first != backend || defaults->second != rt_mask) return Preset::custom;
    return preset;
}

ResolvedGraphics resolve_graphics(const GraphicSettings& s, const GraphicsCapabilities& caps) {
    validate_request(s, caps);

    ResolvedGraphics r{};
    r.requested_preset = s.preset;
    // requested_profile's answer; the diagnostics later overwrite it with effective_profile.
    r.effective_preset = requested_profile(s);
    // Stays 1 unless anisotropic filtering survives the reductions below.
    r.anisotropy = 1.0f;
    r.fallbacks = 0;
    const bool modern = s.preset == Preset::enhanced || s.preset == Preset::ultra;
    const PresetValues p = preset_values(s.preset, caps);

    // Samples: the largest offered count not above the request.
    const std::uint32_t wanted_samples = s.msaa.value_or(p.msaa);
    // Each step raises the count only when the request reaches it and the renderer offers it. For
    // example, a request of 8 with sample_counts 6 passes 2, then 4, then misses 8, giving 4 and a
    // samples fallback. A request of 2 with only 4 offered drops to 1, never up.
    r.samples = 1;
    if (wanted_samples > 1 && offers(caps, 2)) r.samples = 2;
    if (wanted_samples > 3 && offers(caps, 4)) r.samples = 4;
    if (wanted_samples > 7 && offers(caps, 8)) r.samples = 8;
    if (r.samples != wanted_samples) r.fallbacks |= fallback_samples;

    // Texture filtering.
    r.texture_filtering = s.texture_filter.value_or(p.texture_filtering);
    // Anisotropic filtering steps down to trilinear when the maximum anisotropy is not above 1,
    // and to original when trilinear is missing.
    if (r.texture_filtering == TextureFiltering::anisotropic) {
        if (!caps.trilinear) {
            r.texture_filtering = TextureFiltering::original;
            r.fallbacks |= fallback_texture_filtering;
        } else if (!(caps.max_anisotropy > 1.0f)) {
            r.texture_filtering = TextureFiltering::trilinear;
            r.fallbacks |= fallback_texture_filtering;
        } else {
            // The result is capped at the preset's cap. For example, a maximum of 16 with cap 8
            // gives 8 and no fallback; a maximum of 2 gives 2 and a fallback.
            r.anisotropy = std::min(caps.max_anisotropy, p.anisotropy_cap);
            if (r.anisotropy != p.anisotropy_cap) r.fallbacks |= fallback_texture_filtering;
        }
    } else if (r.texture_filtering == TextureFiltering::trilinear && !caps.trilinear) {
        r.texture_filtering = TextureFiltering::original;
        r.fallbacks |= fallback_texture_filtering;
    }

    // Denoising.
    r.denoising = s.denoising.value_or(p.denoising);
    // The two steps run in order. With high requested and no temporal support, the first step
    // turns denoising off and the second cannot fire.
    if (r.denoising != Denoising::off && !caps.temporal_denoise) {
        r.denoising = Denoising::off;
        r.fallbacks |= fallback_denoising;
    }
    if (r.denoising == Denoising::high && !caps.high_quality_denoise) {
        r.denoising = Denoising::standard;
        r.fallbacks |= fallback_denoising;
    }
    // Passes: 3 for high, 1 for standard, 0 for off.
    r.denoise_passes = r.denoising == Denoising::high ? 3 : r.denoising == Denoising::standard ? 1 : 0;

    // Post antialiasing.
    r.post_aa = s.post_aa.value_or(p.post_aa);
    if (r.post_aa == PostAA::fxaa && !caps.fxaa) {
        r.post_aa = PostAA::off;
        r.fallbacks |= fallback_post_aa;
    }

    // SSAO.
    r.ssao = s.ssao.value_or(p.ssao);
    if (r.ssao && !caps.ssao) {
        r.ssao = false;
        r.fallbacks |= fallback_ssao;
    }
    // When SSAO is off, the sample count, radius and bias stay 0 from the value-initialised
    // result, and the uniforms carry zeros.
    if (r.ssao) {
        r.ssao_samples = p.ssao_samples;
        r.ssao_radius = 16.0f;
        r.ssao_bias = 0.025f;
    }

    // Shadows.
    ShadowQuality shadows = s.shadows.value_or(p.shadows);
    if (shadows != ShadowQuality::off) {
        // Zero cascades, or a maximum size below 256, disables shadows entirely whatever quality
        // was asked for.
        if (caps.max_shadow_cascades == 0 || caps.max_shadow_size < 256) {
            shadows = ShadowQuality::off;
            r.fallbacks |= fallback_shadows;
        } else if (shadows == ShadowQuality::high) {
            if (caps.max_shadow_size >= 2048 && caps.max_shadow_cascades >= 4) {
                r.shadow_cascades = 4;
                r.shadow_size = 2048;
            } else {
                r.fallbacks |= fallback_shadows;
                shadows = ShadowQuality::low;
            }
        }
        // Low quality caps at 2 cascades and 1024 texels. Capabilities of 3 cascades and 1536 give
        // 2 and 1024 with no fallback. Capabilities of 1 cascade and 4096 give 1 and 1024 with a
        // fallback.
        if (shadows == ShadowQuality::low) {
            r.shadow_cascades = std::min<std::uint32_t>(caps.max_shadow_cascades, 2);
            r.shadow_size = std::min<std::uint32_t>(caps.max_shadow_size, 1024);
            if (caps.max_shadow_cascades == 1 || caps.max_shadow_size < 1024) r.fallbacks |= fallback_shadows;
        }
    }
    r.shadows = shadows;

    // PBR.
    r.pbr = s.pbr.value_or(p.pbr);
    if (r.pbr && !caps.pbr) {
        r.pbr = false;
        r.fallbacks |= fallback_pbr;
    }

    // Internal HDR, bloom, exposure and tone mapping are decided together:
    // anything that only makes sense in HDR asks for it.
    const bool exposure_set = s.exposure_ev && *s.exposure_ev != 0.0f;
    const bool bloom_forced = s.bloom && *s.bloom;
    const bool tone_set = s.tone_map.has_value();
    // An explicit internal_hdr setting wins. Otherwise HDR is on for enhanced and ultra, or
    // whenever exposure, forced bloom or tone mapping is set. For example, original with bloom
    // forced on gets HDR.
    bool hdr = s.internal_hdr ? *s.internal_hdr : (exposure_set || bloom_forced || modern || tone_set);
    if (hdr && !caps.internal_hdr) {
        hdr = false;
        r.fallbacks |= fallback_internal_hdr;
    }
    // An explicit "off" that conflicts with HDR-only settings records the fallback even though the
    // capabilities demoted nothing.
    if (s.internal_hdr && !*s.internal_hdr && (exposure_set || bloom_forced || tone_set))
        r.fallbacks |= fallback_internal_hdr;
    const bool bloom_requested = s.bloom.value_or(p.bloom);
    // Without HDR, bloom, exposure and tone mapping are forced to neutral values. Bloom requested
    // by the preset or by an override then records a bloom fallback.
    if (!hdr) {
        r.bloom = false;
        if (bloom_requested) r.fallbacks |= fallback_bloom;
        r.bloom_strength = 0.0f;
        r.exposure_ev = 0.0f;
        r.tone_mapping = ToneMapping::reinhard;
    } else {
        r.bloom = bloom_requested;
        if (r.bloom && !caps.bloom) {
            r.bloom = false;
            r.fallbacks |= fallback_bloom;
        }
        // Bloom has a fixed strength of 0.08 and no override.
        r.bloom_strength = r.bloom ? 0.08f : 0.0f;
        r.exposure_ev = s.exposure_ev.value_or(0.0f);
        r.tone_mapping = s.tone_map.value_or(p.tone_mapping);
    }
    r.internal_hdr = hdr;
    // This value is copied from the capabilities, not from the request.
    r.hdr_display_output = caps.hdr_display_output;
    return r;
}

// Zero dimensions are rejected because the texel sizes below divide by them. group2[0] turns EV
// into a linear factor: EV -1 gives 0.5 and EV 2 gives 4. group3 begins with the texel size; for
// example, width 1920 gives 1/1920.
QualityUniforms quality_uniforms(const ResolvedGraphics& r, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) throw std::invalid_argument("graphics uniform dimensions must be nonzero");
    QualityUniforms u{};
    u.group1[0] = r.post_aa == PostAA::fxaa ? 1.0f : 0.0f;
    u.group1[1] = static_cast<float>(r.ssao_samples);
    u.group1[2] = r.pbr ? 1.0f : 0.0f;
    u.group1[3] = r.internal_hdr ? 1.0f : 0.0f;
    u.group2[0] = std::exp2(r.exposure_ev);
    u.group2[1] = r.bloom_strength;
    u.group2[2] = r.tone_mapping == ToneMapping::aces ? 1.0f : 0.0f;
    u.group2[3] = r.ssao_radius;
    u.group3[0] = 1.0f / static_cast<float>(width);
    u.group3[1] = 1.0f / static_cast<float>(height);
    u.group3[2] = r.ssao_bias;
    u.group3[3] = static_cast<float>(r.shadow_cascades);
    return u;
}

}  // namespace vrel::rendering::quality

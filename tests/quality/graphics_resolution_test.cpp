/*
 * Tests resolve_graphics, which merges a GraphicSettings request with a device's
 * GraphicsCapabilities into one ResolvedGraphics. The preset sets defaults, explicit fields
 * override them, and anything the device cannot do is lowered or turned off, each such reduction
 * setting a bit in fallbacks. The table cases start from preset() and full_device(), apply one
 * request edit and one device edit, then check values and the exact fallback mask. Malformed input
 * must throw std::invalid_argument with the message of the first failed check. effective_profile
 * and quality_uniforms are then tested on resolved results.
 */
#include "app/quality/graphics_resolution.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using namespace vrel::rendering::quality;

// Supports everything the presets ask for, so in each table case a fallback bit can come only from
// that case's own edits.
GraphicsCapabilities full_device() {
    GraphicsCapabilities c;
    c.sample_counts = 2 | 4 | 8;
    c.fxaa = c.ssao = c.pbr = c.internal_hdr = c.bloom = true;
    c.max_shadow_cascades = 4;
    c.max_shadow_size = 4096;
    c.trilinear = true;
    c.max_anisotropy = 16.0f;
    c.temporal_denoise = c.high_quality_denoise = true;
    return c;
}

// A request with only the preset set, every override left unset.
GraphicSettings preset(Preset p) {
    GraphicSettings s;
    s.preset = p;
    return s;
}

// On a full device, original turns everything off, with 1 sample, anisotropy 1 and Reinhard tone
// mapping, and sets no fallback because nothing was reduced.
TEST(ResolveGraphics, PresetsOnAFullDevice) {
    const auto original = resolve_graphics(preset(Preset::original), full_device());
    EXPECT_EQ(original.samples, 1u);
    EXPECT_EQ(original.post_aa, PostAA::off);
    EXPECT_FALSE(original.ssao || original.pbr || original.internal_hdr || original.bloom);
    EXPECT_EQ(original.shadows, ShadowQuality::off);
    EXPECT_EQ(original.texture_filtering, TextureFiltering::original);
    EXPECT_EQ(original.anisotropy, 1.0f);
    EXPECT_EQ(original.tone_mapping, ToneMapping::reinhard);
    EXPECT_EQ(original.fallbacks, 0u);

    // Ultra's own shadow size of 2048 and anisotropy of 8 sit below the device limits of 4096 and
    // 16, so they are not device clamps.
    const auto ultra = resolve_graphics(preset(Preset::ultra), full_device());
    EXPECT_EQ(ultra.samples, 8u);
    EXPECT_EQ(ultra.ssao_samples, 32u);
    EXPECT_EQ(ultra.shadows, ShadowQuality::high);
    EXPECT_EQ(ultra.shadow_cascades, 4u);
    EXPECT_EQ(ultra.shadow_size, 2048u);
    EXPECT_EQ(ultra.anisotropy, 8.0f);
    EXPECT_EQ(ultra.denoising, Denoising::high);
    EXPECT_EQ(ultra.denoise_passes, 3u);
    EXPECT_EQ(ultra.tone_mapping, ToneMapping::aces);
    EXPECT_EQ(ultra.bloom_strength, 0.08f);
    EXPECT_EQ(ultra.fallbacks, 0u);
    EXPECT_EQ(ultra.effective_preset, Preset::ultra);
}

// One table row: a name for SCOPED_TRACE, the starting preset, a request edit, a device edit, a
// value check, and the exact fallbacks mask expected.
struct Case {
    const char* name;
    Preset preset;
    std::function<void(GraphicSettings&)> request;
    std::function<void(GraphicsCapabilities&)> device;
    std::function<void(const ResolvedGraphics&)> check;
    std::uint32_t fallbacks;
};

TEST(ResolveGraphics, ReductionsAndFallbackBits) {
    // Generic no-op that fits either edit slot.
    auto none = [](auto&) {};
    // Samples: ultra asks for 8 and keeps it when the mask has bit 8. With only 2 it drops to 2,
    // and an msaa 2 request on mask 0 drops to 1, both setting fallback_samples.
    const Case cases[] = {
        {"ultra, device with 2 and 8 samples", Preset::ultra, none,
         [](GraphicsCapabilities& c) { c.sample_counts = 2 | 8; },
         [](const ResolvedGraphics& r) { EXPECT_EQ(r.samples, 8u); }, 0},
        {"ultra, device with 2 samples only", Preset::ultra, none, [](GraphicsCapabilities& c) { c.sample_counts = 2; },
         [](const ResolvedGraphics& r) { EXPECT_EQ(r.samples, 2u); }, fallback_samples},
        {"msaa 2 on a device without multisampling", Preset::original, [](GraphicSettings& s) { s.msaa = 2; },
         [](GraphicsCapabilities& c) { c.sample_counts = 0; },
         [](const ResolvedGraphics& r) { EXPECT_EQ(r.samples, 1u); }, fallback_samples},
        {"enhanced, anisotropy 16", Preset::enhanced, none, none,
         [](const ResolvedGraphics& r) {
             EXPECT_EQ(r.texture_filtering, TextureFiltering::anisotropic);
             // Enhanced asks for 4x anisotropy; the device maximum of 16 covers it, so no bit is
             // set. A maximum of 2 clamps it to 2. At 1, filtering drops to trilinear, and to
             // original when trilinear is also missing; each of these sets
             // fallback_texture_filtering.
             EXPECT_EQ(r.anisotropy, 4.0f);
         },
         0},
        {"enhanced, anisotropy 2", Preset::enhanced, none, [](GraphicsCapabilities& c) { c.max_anisotropy = 2.0f; },
         [](const ResolvedGraphics& r) { EXPECT_EQ(r.anisotropy, 2.0f); }, fallback_texture_filtering},
        {"enhanced, anisotropy 1", Preset::enhanced, none, [](GraphicsCapabilities& c) { c.max_anisotropy = 1.0f; },
         [](const ResolvedGraphics& r) {
             EXPECT_EQ(r.texture_filtering, TextureFiltering::trilinear);
             EXPECT_EQ(r.anisotropy, 1.0f);
         },
         fallback_texture_filtering},
        {"enhanced, no trilinear", Preset::enhanced, none, [](GraphicsCapabilities& c) { c.trilinear = false; },
         [](const ResolvedGraphics& r) { EXPECT_EQ(r.texture_filtering, TextureFiltering::original); },
         fallback_texture_filtering},
        {"trilinear requested, no trilinear", Preset::original,
         [](GraphicSettings& s) { s.texture_filter = TextureFiltering::trilinear; },
         [](GraphicsCapabilities& c) { c.trilinear = false; },
         [](const ResolvedGraphics& r) { EXPECT_EQ(r.texture_filtering, TextureFiltering::original); },
         fallback_texture_filtering},
        {"high shadows, 4 cascades of 1024", Preset::original,
         [](GraphicSettings& s) { s.shadows = ShadowQuality::high; },
         [](GraphicsCapabilities& c) { c.max_shadow_size = 1024; },
         [](const ResolvedGraphics& r) {
             // High shadows need larger maps, so a 1024 limit drops them to low, whose values are
             // 2 cascades of 1024, the same as in the enhanced golden.
             EXPECT_EQ(r.shadows, ShadowQuality::low);
             EXPECT_EQ(r.shadow_cascades, 2u);
             EXPECT_EQ(r.shadow_size, 1024u);
         },
         fallback_shadows},
        {"high shadows, 1 cascade of 4096", Preset::original,
         [](GraphicSettings& s) { s.shadows = ShadowQuality::high; },
         [](GraphicsCapabilities& c) { c.max_shadow_cascades = 1; },
         [](const ResolvedGraphics& r) {
             // High also needs more cascades; with a device limit of 1 it becomes low with the
             // cascade count clamped to 1 and the size kept at 1024.
             EXPECT_EQ(r.shadows, ShadowQuality::low);
             EXPECT_EQ(r.shadow_cascades, 1u);
             EXPECT_EQ(r.shadow_size, 1024u);
         },
         fallback_shadows},
        {"high shadows, size 255", Preset::original, [](GraphicSettings& s) { s.shadows = ShadowQuality::high; },
         [](GraphicsCapabilities& c) { c.max_shadow_size = 255; },
         [](const ResolvedGraphics& r) {
             // A 255 limit fits no level, so shadows turn off with cascades and size both 0. In
             // the next case a 512 limit instead shrinks low shadows to 512.
             EXPECT_EQ(r.shadows, ShadowQuality::off);
             EXPECT_EQ(r.shadow_cascades, 0u);
             EXPECT_EQ(r.shadow_size, 0u);
         },
         fallback_shadows},
        {"low shadows, size 512", Preset::enhanced, none, [](GraphicsCapabilities& c) { c.max_shadow_size = 512; },
         [](const ResolvedGraphics& r) { EXPECT_EQ(r.shadow_size, 512u); }, fallback_shadows},
        {"original with tone map aces turns HDR on", Preset::original,
         [](GraphicSettings& s) { s.tone_map = ToneMapping::aces; }, none,
         [](const ResolvedGraphics& r) {
             // ACES on original forces internal HDR on, while bloom stays off and exposure stays
             // 0, with no fallback.
             EXPECT_TRUE(r.internal_hdr);
             EXPECT_EQ(r.tone_mapping, ToneMapping::aces);
             EXPECT_EQ(r.exposure_ev, 0.0f);
             EXPECT_FALSE(r.bloom);
         },
         0},
        {"original with exposure 0 leaves HDR off", Preset::original, [](GraphicSettings& s) { s.exposure_ev = 0.0f; },
         none,
         [](const ResolvedGraphics& r) {
             // Setting exposure makes the request custom, yet 0, and -0 in the next case, leave
             // HDR off; 1.5 turns it on and passes through unchanged.
             EXPECT_FALSE(r.internal_hdr);
             EXPECT_EQ(r.exposure_ev, 0.0f);
         },
         0},
        {"original with exposure -0 leaves HDR off", Preset::original,
         [](GraphicSettings& s) { s.exposure_ev = -0.0f; }, none,
         [](const ResolvedGraphics& r) { EXPECT_FALSE(r.internal_hdr); }, 0},
        {"original with exposure 1.5", Preset::original, [](GraphicSettings& s) { s.exposure_ev = 1.5f; }, none,
         [](const ResolvedGraphics& r) {
             EXPECT_TRUE(r.internal_hdr);
             EXPECT_EQ(r.exposure_ev, 1.5f);
         },
         0},
        {"original with bloom on", Preset::original, [](GraphicSettings& s) { s.bloom = true; }, none,
         [](const ResolvedGraphics& r) {
             // Bloom requested on original also turns HDR on, but keeps original's Reinhard tone
             // mapping.
             EXPECT_TRUE(r.internal_hdr);
             EXPECT_TRUE(r.bloom);
             EXPECT_EQ(r.tone_mapping, ToneMapping::reinhard);
         },
         0},
        {"enhanced with internal HDR off", Preset::enhanced, [](GraphicSettings& s) { s.internal_hdr = false; }, none,
         [](const ResolvedGraphics& r) {
             // Turning HDR off by request also drops bloom (strength 0) and changes the preset's
             // ACES to Reinhard, but only fallback_bloom is set. The explicit ACES request in the
             // next case adds fallback_internal_hdr.
             EXPECT_FALSE(r.internal_hdr);
             EXPECT_FALSE(r.bloom);
             EXPECT_EQ(r.bloom_strength, 0.0f);
             EXPECT_EQ(r.tone_mapping, ToneMapping::reinhard);
         },
         fallback_bloom},
        {"enhanced with internal HDR off and tone map aces", Preset::enhanced,
         [](GraphicSettings& s) {
             s.internal_hdr = false;
             s.tone_map = ToneMapping::aces;
         },
         none, [](const ResolvedGraphics& r) { EXPECT_EQ(r.tone_mapping, ToneMapping::reinhard); },
         fallback_bloom | fallback_internal_hdr},
        {"enhanced without internal HDR", Preset::enhanced, none,
         [](GraphicsCapabilities& c) { c.internal_hdr = false; },
         [](const ResolvedGraphics& r) { EXPECT_FALSE(r.internal_hdr || r.bloom); },
         fallback_internal_hdr | fallback_bloom},
        {"enhanced without bloom", Preset::enhanced, none, [](GraphicsCapabilities& c) { c.bloom = false; },
         [](const ResolvedGraphics& r) {
             // Without device bloom, HDR stays on and only bloom drops, with its strength set to
             // 0.
             EXPECT_TRUE(r.internal_hdr);
             EXPECT_FALSE(r.bloom);
             EXPECT_EQ(r.bloom_strength, 0.0f);
         },
         fallback_bloom},
        {"enhanced without fxaa, ssao and pbr", Preset::enhanced, none,
         [](GraphicsCapabilities& c) { c.fxaa = c.ssao = c.pbr = false; },
         [](const ResolvedGraphics& r) {
             // Missing FXAA, SSAO and PBR each clear their own feature and set their own bit;
             // SSAO's sample count and radius fall to 0 along with it.
             EXPECT_EQ(r.post_aa, PostAA::off);
             EXPECT_FALSE(r.ssao);
             EXPECT_EQ(r.ssao_samples, 0u);
             EXPECT_EQ(r.ssao_radius, 0.0f);
             EXPECT_FALSE(r.pbr);
         },
         fallback_post_aa | fallback_ssao | fallback_pbr},
        {"custom with temporal denoising", Preset::custom, none,
         [](GraphicsCapabilities& c) { c.high_quality_denoise = false; },
         [](const ResolvedGraphics& r) {
             // With high-quality denoising removed, custom gets standard denoising with 1 pass.
             // With temporal denoising removed instead, denoising is off; neither case sets a
             // fallback bit.
             EXPECT_EQ(r.denoising, Denoising::standard);
             EXPECT_EQ(r.denoise_passes, 1u);
         },
         0},
        {"custom without temporal denoising", Preset::custom, none,
         [](GraphicsCapabilities& c) { c.temporal_denoise = false; },
         [](const ResolvedGraphics& r) { EXPECT_EQ(r.denoising, Denoising::off); }, 0},
        {"ultra without high-quality denoising", Preset::ultra, none,
         [](GraphicsCapabilities& c) { c.high_quality_denoise = false; },
         [](const ResolvedGraphics& r) {
             // Ultra resolves to high denoising with 3 passes on a full device. Without
             // high-quality support it drops to standard with 1 pass, and with no denoise support
             // at all a high request goes off; both set fallback_denoising.
             EXPECT_EQ(r.denoising, Denoising::standard);
             EXPECT_EQ(r.denoise_passes, 1u);
         },
         fallback_denoising},
        {"denoising high without any denoising", Preset::original,
         [](GraphicSettings& s) { s.denoising = Denoising::high; },
         [](GraphicsCapabilities& c) { c.temporal_denoise = c.high_quality_denoise = false; },
         [](const ResolvedGraphics& r) { EXPECT_EQ(r.denoising, Denoising::off); }, fallback_denoising},
        {"hdr display output is copied", Preset::original, none,
         [](GraphicsCapabilities& c) { c.hdr_display_output = true; },
         [](const ResolvedGraphics& r) { EXPECT_TRUE(r.hdr_display_output); }, 0},
    };
    // Every row starts from fresh copies, so edits never leak between rows, and SCOPED_TRACE tags
    // each failure with the row's name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphicSettings request = preset(c.preset);
        c.request(request);
        GraphicsCapabilities device = full_device();
        c.device(device);
        const ResolvedGraphics r = resolve_graphics(request, device);
        c.check(r);
        // Exact equality, so an extra bit fails just as a missing one does.
        EXPECT_EQ(r.fallbacks, c.fallbacks);
    }
}

// The last case breaks preset, msaa and anisotropy together and expects the preset message, which
// pins the preset check ahead of the others.
TEST(ResolveGraphics, MalformedRequestsAreRefusedInOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<std::function<void(GraphicSettings&, GraphicsCapabilities&)>, std::string> cases[] = {
        {[](auto& s, auto&) { s.preset = static_cast<Preset>(4); }, "invalid graphics preset"},
        {[](auto& s, auto&) { s.msaa = 3; }, "graphics samples must be 1, 2, 4 or 8"},
        {[](auto& s, auto&) { s.post_aa = static_cast<PostAA>(2); }, "invalid graphics post AA"},
        {[](auto& s, auto&) { s.shadows = static_cast<ShadowQuality>(3); }, "invalid graphics shadow quality"},
        {[](auto& s, auto&) { s.tone_map = static_cast<ToneMapping>(2); }, "invalid graphics tone mapping"},
        {[](auto& s, auto&) { s.texture_filter = static_cast<TextureFiltering>(3); },
         "invalid graphics texture filtering"},
        {[](auto& s, auto&) { s.denoising = static_cast<Denoising>(3); }, "invalid graphics denoising"},
        {[nan](auto&, auto& c) { c.max_anisotropy = nan; }, "graphics maximum anisotropy must be finite"},
        {[](auto& s, auto&) { s.exposure_ev = 10.5f; }, "graphics exposure EV must be finite and within [-10, 10]"},
        {[](auto& s, auto&) {
             // An empty name is refused, because an override needs an exact material name.
             s.material_overrides.push_back({"", 0.5f, 0.5f, std::nullopt});
         },
         "native material overrides require an exact name and finite scalars within [0, 1]"},
        {[](auto& s, auto&) {
             // The optional fourth scalar is also range-checked: 1.5 lies outside [0, 1].
             s.material_overrides.push_back({"Steel", 0.5f, 0.5f, 1.5f});
         },
         "native material overrides require an exact name and finite scalars within [0, 1]"},
        {[nan](auto& s, auto& c) {
             s.msaa = 3;
             s.preset = static_cast<Preset>(9);
             c.max_anisotropy = nan;
         },
         "invalid graphics preset"},
    };
    for (const auto& [edit, message] : cases) {
        GraphicSettings s;
        GraphicsCapabilities c = full_device();
        edit(s, c);
        try {
            resolve_graphics(s, c);
            ADD_FAILURE() << "accepted: " << message;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

TEST(ResolveGraphics, ExposureBoundsAreInclusive) {
    for (float ev : {-10.0f, 10.0f}) {
        GraphicSettings s;
        s.exposure_ev = ev;
        // Both -10 and 10 pass through unchanged, while 10.5 in the malformed cases is refused.
        EXPECT_EQ(resolve_graphics(s, full_device()).exposure_ev, ev);
    }
}

// effective_profile returns the preset only when the result has no fallback bits and the backend
// and mask equal that preset's profile_defaults. Any mismatch gives custom, as with opengl or mask
// 1 for enhanced, or mask 0 for ultra.
TEST(EffectiveProfile, MatchesOnlyThePresetsOwnBackendAndMask) {
    const auto enhanced = resolve_graphics(preset(Preset::enhanced), full_device());
    EXPECT_EQ(effective_profile(enhanced, RendererBackend::vulkan, 0), Preset::enhanced);
    EXPECT_EQ(effective_profile(enhanced, RendererBackend::opengl, 0), Preset::custom);
    EXPECT_EQ(effective_profile(enhanced, RendererBackend::vulkan, 1), Preset::custom);
    auto reduced = enhanced;
    reduced.fallbacks = fallback_bloom;
    EXPECT_EQ(effective_profile(reduced, RendererBackend::vulkan, 0), Preset::custom);

    const auto ultra = resolve_graphics(preset(Preset::ultra), full_device());
    EXPECT_EQ(effective_profile(ultra, RendererBackend::vulkan, 7), Preset::ultra);
    EXPECT_EQ(effective_profile(ultra, RendererBackend::vulkan, 0), Preset::custom);

    // A backend override makes the resolved effective_preset custom, so even original's own
    // backend and mask 0 report custom.
    GraphicSettings overridden = preset(Preset::original);
    overridden.backend_override = true;
    const auto custom = resolve_graphics(overridden, full_device());
    EXPECT_EQ(custom.effective_preset, Preset::custom);
    EXPECT_EQ(effective_profile(custom, RendererBackend::opengl, 0), Preset::custom);
}

TEST(QualityUniforms, GroupsCarryTheResolvedValues) {
    GraphicSettings s = preset(Preset::ultra);
    s.exposure_ev = 1.0f;
    const auto r = resolve_graphics(s, full_device());
    // The expected values below include resolved fields such as 32 SSAO samples, bloom strength
    // 0.08 and bias 0.025, and 0.25 and 0.5 equal 1/4 and 1/2 of the dimensions 4 and 2 passed
    // here.
    const QualityUniforms u = quality_uniforms(r, 4, 2);
    EXPECT_EQ(u.group1[0], 1.0f);
    EXPECT_EQ(u.group1[1], 32.0f);
    EXPECT_EQ(u.group1[2], 1.0f);
    EXPECT_EQ(u.group1[3], 1.0f);
    EXPECT_EQ(u.group2[0], 2.0f);
    EXPECT_EQ(u.group2[1], 0.08f);
    EXPECT_EQ(u.group2[2], 1.0f);
    EXPECT_EQ(u.group2[3], 16.0f);
    EXPECT_EQ(u.group3[0], 0.25f);
    EXPECT_EQ(u.group3[1], 0.5f);
    EXPECT_EQ(u.group3[2], 0.025f);
    EXPECT_EQ(u.group3[3], 4.0f);
    // Pins the layout at three groups of four floats, 12 × 4 = 48 bytes.
    static_assert(sizeof(QualityUniforms) == 48);
}

TEST(QualityUniforms, ZeroSizeIsRefused) {
    const auto r = resolve_graphics(GraphicSettings{}, full_device());
    // A zero in either dimension is refused with one shared message.
    EXPECT_THROW(quality_uniforms(r, 0, 1), std::invalid_argument);
    try {
        quality_uniforms(r, 1, 0);
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "graphics uniform dimensions must be nonzero");
    }
}

}  // namespace

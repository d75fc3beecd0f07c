/*
 * Tests the preset bookkeeping of GraphicSettings. requested_profile reports the chosen preset for
 * an untouched record and custom once any override field is set. profile_defaults maps each fixed
 * preset to a backend and an unsigned ray tracing mask, and yields nothing for custom or
 * out-of-range values. The *_name functions turn enum values into strings, with "unknown" for any
 * value outside the enum.
 */
#include "app/quality/graphic_settings.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vrel::rendering::quality;

TEST(RequestedProfile, DefaultRecordIsOriginal) {
    EXPECT_EQ(requested_profile(GraphicSettings{}), Preset::original);
}

TEST(RequestedProfile, AnyOverrideMakesTheRequestCustom) {
    using Edit = void (*)(GraphicSettings&);
    // Each edit sets exactly one override. Some set a value the preset already resolves to, such
    // as texture filtering original or SSAO off under original, so custom follows from the
    // override being set at all, not from a changed result.
    const Edit edits[] = {
        [](GraphicSettings& s) { s.backend_override = true; },
        [](GraphicSettings& s) { s.texture_filter = TextureFiltering::original; },
        [](GraphicSettings& s) { s.denoising = Denoising::off; },
        [](GraphicSettings& s) { s.msaa = 1; },
        [](GraphicSettings& s) { s.post_aa = PostAA::off; },
        [](GraphicSettings& s) { s.ssao = false; },
        [](GraphicSettings& s) { s.shadows = ShadowQuality::off; },
        [](GraphicSettings& s) { s.pbr = false; },
        [](GraphicSettings& s) { s.internal_hdr = false; },
        [](GraphicSettings& s) { s.bloom = false; },
        [](GraphicSettings& s) { s.exposure_ev = 0.0f; },
        [](GraphicSettings& s) { s.tone_map = ToneMapping::reinhard; },
        [](GraphicSettings& s) {
            s.material_overrides.push_back({"Steel", 0.5f, 0.5f, std::nullopt});
        },
    };
    for (Preset preset : {Preset::original, Preset::enhanced, Preset::ultra}) {
        int index = 0;
        for (Edit edit : edits) {
            GraphicSettings s;
            s.preset = preset;
            // Checked before each edit, so a fresh record is known not to be custom already.
            EXPECT_EQ(requested_profile(s), preset);
            edit(s);
            // The index and the preset name point to the edit that failed.
            EXPECT_EQ(requested_profile(s), Preset::custom) << "edit " << index << " under " << preset_name(preset);
            ++index;
        }
    }
}

TEST(ProfileDefaults, PresetsSelectBackendAndRayTracingMask) {
    // The second member is the ray tracing mask: 0 for original and enhanced, 7 for ultra.
    EXPECT_EQ(profile_defaults(Preset::original), std::pair(RendererBackend::opengl, 0u));
    EXPECT_EQ(profile_defaults(Preset::enhanced), std::pair(RendererBackend::vulkan, 0u));
    EXPECT_EQ(profile_defaults(Preset::ultra), std::pair(RendererBackend::vulkan, 7u));
    // Custom has no fixed backend or mask, and neither does the out-of-range value 4, so both
    // results test false.
    EXPECT_FALSE(profile_defaults(Preset::custom));
    EXPECT_FALSE(profile_defaults(static_cast<Preset>(4)));
}

TEST(ValueNames, KnownValuesAndUnknown) {
    EXPECT_EQ(preset_name(Preset::ultra), "ultra");
    EXPECT_EQ(post_aa_name(PostAA::fxaa), "fxaa");
    EXPECT_EQ(shadow_quality_name(ShadowQuality::high), "high");
    EXPECT_EQ(tone_mapping_name(ToneMapping::aces), "aces");
    EXPECT_EQ(texture_filtering_name(TextureFiltering::anisotropic), "anisotropic");
    EXPECT_EQ(denoising_name(Denoising::standard), "standard");
    EXPECT_EQ(renderer_backend_name(RendererBackend::vulkan), "vulkan");

    EXPECT_EQ(preset_name(static_cast<Preset>(7)), "unknown");
    EXPECT_EQ(post_aa_name(static_cast<PostAA>(7)), "unknown");
    EXPECT_EQ(shadow_quality_name(static_cast<ShadowQuality>(7)), "unknown");
    EXPECT_EQ(tone_mapping_name(static_cast<ToneMapping>(7)), "unknown");
    EXPECT_EQ(texture_filtering_name(static_cast<TextureFiltering>(7)), "unknown");
    EXPECT_EQ(denoising_name(static_cast<Denoising>(7)), "unknown");
}

}  // namespace

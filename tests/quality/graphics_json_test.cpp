/*
 * Golden-string tests for the JSON diagnostics. resolved_graphics_json serializes what
 * resolve_graphics yields for the enhanced preset on enhanced_device, and capabilities_json
 * serializes the device itself. The goldens pin member order, float text and enum names exactly,
 * so reordering or reformatting any member breaks them. Both serializers refuse non-finite floats
 * with std::invalid_argument.
 */
#include "app/quality/graphics_json.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace {

using namespace vrel::rendering::quality;

// Sample counts are a bitmask of 2, 4 and 8. The denoise flags keep their defaults, which the
// capabilities golden shows as false.
GraphicsCapabilities enhanced_device() {
    GraphicsCapabilities c;
    c.sample_counts = 2 | 4 | 8;
    c.fxaa = c.ssao = c.pbr = c.internal_hdr = c.bloom = true;
    c.max_shadow_cascades = 4;
    c.max_shadow_size = 4096;
    c.trilinear = true;
    c.max_anisotropy = 16.0f;
    return c;
}

TEST(ResolvedGraphicsJson, EnhancedPresetGolden) {
    GraphicSettings s;
    s.preset = Preset::enhanced;
    // Floats are written to nine significant digits, so 0.025f appears as 0.0250000004 and 0.08f
    // as 0.0799999982, while whole values such as 16 and 0 have no decimal point.
    EXPECT_EQ(
        resolved_graphics_json(resolve_graphics(s, enhanced_device())),
        R"({"requested_preset":"enhanced","effective_preset":"enhanced","samples":4,"post_aa":"fxaa",)"
        R"("ssao":true,"ssao_samples":16,"ssao_radius":16,"ssao_bias":0.0250000004,"shadows":"low",)"
        R"("shadow_cascades":2,"shadow_size":1024,"pbr":true,"internal_hdr":true,"exposure_ev":0,)"
        R"("bloom":true,"bloom_strength":0.0799999982,"tone_mapping":"aces","hdr_display_output":false,)"
        R"("texture_filtering":"anisotropic","anisotropy":4,"denoising":"off","denoise_passes":0,"fallbacks":0})");
}

TEST(ResolvedGraphicsJson, FloatFormsFallbacksAndUnknownNames) {
    ResolvedGraphics r;
    // Negative zero keeps its sign in the text.
    r.exposure_ev = -0.0f;
    // fallbacks is written in decimal: 0x1 | 0x80 is 1 + 128 = 129.
    r.fallbacks = 0x1 | 0x80;
    // An out-of-range shadow value is written as unknown instead of throwing.
    r.shadows = static_cast<ShadowQuality>(9);
    const std::string text = resolved_graphics_json(r);
    EXPECT_NE(text.find(R"("exposure_ev":-0,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("fallbacks":129})"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("shadows":"unknown",)"), std::string::npos) << text;
    r.exposure_ev = 1.5f;
    EXPECT_NE(resolved_graphics_json(r).find(R"("exposure_ev":1.5,)"), std::string::npos);
}

TEST(CapabilitiesJson, GoldenAndSampleCounts) {
    // sample_counts always lists 1 first, even though the mask 2|4|8 has no bit for 1, followed by
    // each set count in ascending order.
    EXPECT_EQ(capabilities_json(enhanced_device()),
              R"({"sample_counts":[1,2,4,8],"fxaa":true,"ssao":true,"pbr":true,"internal_hdr":true,"bloom":true,)"
              R"("max_shadow_cascades":4,"max_shadow_size":4096,"hdr_display_output":false,"trilinear":true,)"
              R"("max_anisotropy":16,"temporal_denoise":false,"high_quality_denoise":false})");
    GraphicsCapabilities c;
    // Default capabilities still list single sampling, and setting only bit 8 gives [1,8].
    EXPECT_EQ(capabilities_json(c).substr(0, 21), R"({"sample_counts":[1],)");
    c.sample_counts = 8;
    EXPECT_EQ(capabilities_json(c).substr(0, 23), R"({"sample_counts":[1,8],)");
}

// Each serializer checks its own float members and throws its own message; infinity and NaN are
// both refused.
TEST(GraphicsJson, NonFiniteFloatsAreRefused) {
    GraphicsCapabilities c;
    c.max_anisotropy = std::numeric_limits<float>::infinity();
    try {
        capabilities_json(c);
        ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "graphics capability diagnostic float members must be finite");
    }
    ResolvedGraphics r;
    r.bloom_strength = std::numeric_limits<float>::quiet_NaN();
    try {
        resolved_graphics_json(r);
        ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "graphics diagnostic float members must be finite");
    }
}

}  // namespace

/*
 * Tests the settings_detail parsers and checks shared by command-line options and config keys.
 * number and decimal accept only plain digit forms inside an inclusive range. graphic_option and
 * source_option map one key and word onto GraphicSettings or Settings, and material_override
 * parses NAME=metallic,roughness[,reflectivity]. validate_persistent checks a whole Settings in a
 * fixed order and reports the first failure. effective_source_profile and
 * source_profile_requires_restart decide which source profile a preset implies and whether a
 * change needs a restart. Every message starts with the key passed in, so "--width" and "width"
 * each label their own errors.
 */
#include "app/settings_values.hpp"
#include "app/settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using namespace vrel::settings_detail;
using vrel::Settings;
using vrel::rendering::quality::GraphicSettings;
using vrel::rendering::quality::Preset;

// Returns the what() text of a thrown std::exception, or "(no failure)" when f returns normally,
// so a missing throw also fails the comparison.
template <typename F>
std::string failure(F&& f) {
    try {
        f();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no failure)";
}

TEST(Number, AcceptedAndRefusedForms) {
    // Leading zeros are accepted, and the lower bound is inclusive: "0320" parses to 320.
    EXPECT_EQ(number<int>("0320", 320, 7680, "--width"), 320);
    EXPECT_EQ(number<int>("-5", -10, 10, "n"), -5);
    // The full unsigned 64-bit range parses without overflow.
    EXPECT_EQ(number<std::uint64_t>("18446744073709551615", 1, UINT64_MAX, "--frames"), UINT64_MAX);
    const std::string width_range = "--width: expected an integer in 320..7680";
    // Signs, surrounding spaces, hex, exponents, a lone minus, out-of-range values and values too
    // large for int all give the same range message.
    for (const char* text : {"+320", " 320", "320 ", "0x140", "3e2", "-", "319", "7681", "99999999999"})
        EXPECT_EQ(failure([&] { number<int>(text, 320, 7680, "--width"); }), width_range) << text;
    EXPECT_EQ(failure([] { number<int>("-5", 0, 1000, "frame_limit"); }),
              "frame_limit: expected an integer in 0..1000");
    EXPECT_EQ(failure([] { number<std::uint32_t>("4294967296", 0, UINT32_MAX, "k"); }),
              "k: expected an integer in 0..4294967295");
    // "-0" is refused for an unsigned type even though its value, 0, lies in range.
    EXPECT_EQ(failure([] { number<std::uint32_t>("-0", 0, 7, "rt_effects"); }),
              "rt_effects: expected an integer in 0..7");
    // Empty text gets its own message rather than the range one.
    EXPECT_EQ(failure([] { number<int>("", 320, 7680, "--width"); }), "--width: expected a nonempty integer");
    // With a lower bound of 1, zero is out of range for --frames.
    EXPECT_EQ(failure([] { number<std::uint64_t>("0", 1, UINT64_MAX, "--frames"); }),
              "--frames: expected an integer in 1..18446744073709551615");
    // checked_range gives a value that is already numeric the same message as parsed text.
    EXPECT_EQ(failure([] { checked_range(7681, 320, 7680, "width"); }), "width: expected an integer in 320..7680");
}

TEST(Decimal, AcceptedAndRefusedForms) {
    // An exponent is accepted, and the result may equal the upper bound, 1e1 = 10.
    EXPECT_EQ(decimal("1e1", -10, 10, "exposure_ev"), 10.0);
    // A leading or a trailing dot alone is a valid decimal.
    EXPECT_EQ(decimal(".5", -10, 10, "exposure_ev"), 0.5);
    EXPECT_EQ(decimal("5.", -10, 10, "exposure_ev"), 5.0);
    EXPECT_EQ(decimal("-2", -10, 10, "exposure_ev"), -2.0);
    EXPECT_EQ(decimal("-1E-1", -10, 10, "exposure_ev"), -0.1);
    // A plus sign, nan, inf, hex floats, spaces, a bare exponent, an overflowing exponent, a comma
    // and values just past the bound are all refused with one range message.
    for (const char* text : {"10.0000001", "+1", "nan", "inf", "-inf", "0x1p1", " 1", "1 ", "1e", "1e999", "1,5"})
        EXPECT_EQ(failure([&] { decimal(text, -10, 10, "exposure_ev"); }),
                  "exposure_ev: expected a finite decimal in -10.000000..10.000000")
            << text;
    EXPECT_EQ(failure([] { decimal("", 0.1, 60, "--audio-seconds"); }), "--audio-seconds: expected a nonempty decimal");
    // Bounds print with six decimals, so 0.1 shows as 0.100000.
    EXPECT_EQ(failure([] { decimal("90", 0.1, 60, "--audio-seconds"); }),
              "--audio-seconds: expected a finite decimal in 0.100000..60.000000");
}

TEST(GraphicOption, WordsAndFailuresCarryTheKey) {
    GraphicSettings g;
    graphic_option(g, "msaa", "8");
    graphic_option(g, "post_aa", "fxaa");
    graphic_option(g, "ssao", "off");
    graphic_option(g, "shadows", "high");
    graphic_option(g, "tone_map", "aces");
    graphic_option(g, "denoising", "standard");
    graphic_option(g, "exposure_ev", "-2.5");
    graphic_option(g, "texture_filter", "trilinear");
    // The preset is set last, yet the fields set before it keep their values, and pbr, never set,
    // stays empty.
    graphic_option(g, "quality", "ultra");
    EXPECT_EQ(g.msaa, 8u);
    EXPECT_EQ(g.post_aa, vrel::rendering::quality::PostAA::fxaa);
    EXPECT_EQ(g.ssao, false);
    EXPECT_EQ(g.shadows, vrel::rendering::quality::ShadowQuality::high);
    EXPECT_EQ(g.exposure_ev, -2.5f);
    EXPECT_EQ(g.preset, Preset::ultra);
    EXPECT_FALSE(g.pbr.has_value());

    // msaa 16 fails the 1..8 range first, while 3 passes the range but not the allowed set. Words
    // are case sensitive, and an unknown key is named in its message.
    const std::pair<std::pair<const char*, const char*>, std::string> bad[] = {
        {{"msaa", "16"}, "msaa: expected an integer in 1..8"},
        {{"msaa", "3"}, "msaa: expected 1, 2, 4 or 8"},
        {{"post_aa", "FXAA"}, "post_aa: expected off or fxaa"},
        {{"pbr", "true"}, "pbr: expected on or off"},
        {{"shadows", "medium"}, "shadows: expected off, low or high"},
        {{"tone_map", "filmic"}, "tone_map: expected reinhard or aces"},
        {{"denoising", "low"}, "denoising: expected off, standard or high"},
        {{"texture_filter", "bilinear"}, "texture_filter: expected original, trilinear or anisotropic"},
        {{"quality", "Ultra"}, "quality: expected original, enhanced, ultra or custom"},
        {{"gamma", "1"}, "gamma: unknown graphics field"},
    };
    for (const auto& [input, message] : bad)
        EXPECT_EQ(failure([&g, &in = input] { graphic_option(g, in.first, in.second); }), message);
}

TEST(SourceOption, StoresTheSelectorAndMarksStqAndCgmExplicit) {
    Settings s;
    // Setting source_stq or source_cgm marks it explicit, even at 0.
    source_option(s, "source_stq", "0");
    EXPECT_TRUE(s.source_stq_explicit);
    EXPECT_FALSE(s.source_cgm_explicit);
    source_option(s, "source_cgm", "3");
    // Other selectors such as source_bloom store only their value and set no flag.
    source_option(s, "source_bloom", "1");
    EXPECT_TRUE(s.source_cgm_explicit);
    EXPECT_EQ(s.source_profile, (vrel::assets::SourceProfile{{0, 0, 0, 3, 0, 0, 1}}));
    // Each selector has its own upper bound, 3 for stq and 1 for ano.
    EXPECT_EQ(failure([&] { source_option(s, "source_stq", "4"); }), "source_stq: expected an integer in 0..3");
    EXPECT_EQ(failure([&] { source_option(s, "source_ano", "2"); }), "source_ano: expected an integer in 0..1");
    EXPECT_EQ(failure([&] { source_option(s, "source_xyz", "0"); }), "source_xyz: unknown original source selector");
}

TEST(MaterialOverride, TextFormAndFailures) {
    GraphicSettings g;
    material_override(g, "Steel=0.5,0.25", MergeRule::replace_same_name);
    // The name may hold spaces and commas; only the '=' separates it from the values.
    material_override(g, "A B,C=0,1", MergeRule::replace_same_name);
    material_override(g, "Glass=0.5,0.25,1", MergeRule::replace_same_name);
    ASSERT_EQ(g.material_overrides.size(), 3u);
    // With two values the reflectivity stays unset.
    EXPECT_EQ(g.material_overrides[0], (vrel::rendering::quality::ModernMaterialOverride{"Steel", 0.5f, 0.25f, {}}));
    EXPECT_EQ(g.material_overrides[1].name, "A B,C");
    EXPECT_EQ(g.material_overrides[2].reflectivity, 1.0f);

    // A refused text adds no entry. A fourth value stays inside the third decimal's text, so it
    // fails as a bad decimal rather than as a format error.
    const std::pair<const char*, std::string> bad[] = {
        {"", "expected NAME=metallic,roughness[,reflectivity]"},
        {"Steel", "expected NAME=metallic,roughness[,reflectivity]"},
        {"=0.5,0.5", "expected a nonempty exact material name"},
        {"Ste\tel=0.5,0.5", "material name contains a control byte or '=' delimiter"},
        {"Ste\x7f=0.5,0.5", "material name contains a control byte or '=' delimiter"},
        {"Steel=", "expected metallic,roughness[,reflectivity]"},
        {"Steel=0.5", "expected metallic,roughness[,reflectivity]"},
        {"Steel=0.5,0.25,", "expected a nonempty decimal"},
        {"Steel=,0.25", "expected a nonempty decimal"},
        {"Steel=0.5,0.25,0.1,0.2", "expected a finite decimal in 0.000000..1.000000"},
        {"Steel=1.5,0.25", "expected a finite decimal in 0.000000..1.000000"},
    };
    for (const auto& [text, reason] : bad) {
        // Each case starts from an empty GraphicSettings, so the emptiness check below sees only
        // that case's effect.
        GraphicSettings fresh;
        EXPECT_EQ(failure([&fresh, &t = text] { material_override(fresh, t, MergeRule::replace_same_name); }),
                  "material_override: " + reason)
            << text;
        EXPECT_TRUE(fresh.material_overrides.empty());
    }
}

TEST(MaterialOverride, SameNameReplacesInPlaceOrIsRefused) {
    GraphicSettings g;
    material_override(g, "Metal=1,0.2", MergeRule::replace_same_name);
    material_override(g, "Wood=0,1", MergeRule::replace_same_name);
    // Replacing Metal keeps it at index 0 and keeps the list order, so the count stays 2.
    material_override(g, "Metal=0,0.5,0.3", MergeRule::replace_same_name);
    ASSERT_EQ(g.material_overrides.size(), 2u);
    EXPECT_EQ(g.material_overrides[0], (vrel::rendering::quality::ModernMaterialOverride{"Metal", 0.0f, 0.5f, 0.3f}));
    // Under refuse_same_name, a name already present throws instead of replacing the entry.
    EXPECT_EQ(failure([&] { material_override(g, "Wood=0,1", MergeRule::refuse_same_name); }),
              "material_override: duplicate exact material name");
    // The text form writes up to nine significant digits, 0 as "0" and 0.3f as 0.300000012.
    EXPECT_EQ(material_override_text(g.material_overrides[0]), "Metal=0,0.5,0.300000012");
}

// Each case edits a default Settings and expects that one edit to be the first failure reported.
// Ranges here print as -10..10 and 0..1, without the six decimals the parsers use.
TEST(ValidatePersistent, ChecksInOrder) {
    using Edit = std::function<void(Settings&)>;
    const std::pair<Edit, std::string> cases[] = {
        {[](Settings& s) { s.renderer = "d3d"; }, "renderer: expected opengl or vulkan"},
        {[](Settings& s) {
             // With renderer vulkan set, only the range check can fail; this shows the range is
             // checked on its own.
             s.renderer = "vulkan";
             s.rt_effects = 8;
         },
         "rt_effects: expected an integer in 0..7"},
        {[](Settings& s) { s.rt_effects = 1; }, "rt_effects: ray-tracing effects require renderer vulkan"},
        {[](Settings& s) { s.width = 100; }, "width: expected an integer in 320..7680"},
        {[](Settings& s) { s.height = 5000; }, "height: expected an integer in 240..4320"},
        {[](Settings& s) { s.frame_limit = 1001; }, "frame_limit: expected an integer in 0..1000"},
        {[](Settings& s) { s.game_dir = std::string("a\0b", 3); }, "game_dir: path contains a NUL byte"},
        {[](Settings& s) { s.graphics.preset = static_cast<Preset>(4); }, "quality: invalid preset"},
        {[](Settings& s) { s.graphics.msaa = 3; }, "msaa: expected 1, 2, 4 or 8"},
        {[](Settings& s) { s.graphics.post_aa = static_cast<vrel::rendering::quality::PostAA>(2); },
         "post_aa: invalid post antialiasing"},
        {[](Settings& s) { s.graphics.shadows = static_cast<vrel::rendering::quality::ShadowQuality>(3); },
         "shadows: invalid shadow quality"},
        {[](Settings& s) { s.graphics.tone_map = static_cast<vrel::rendering::quality::ToneMapping>(2); },
         "tone_map: invalid tone mapping"},
        {[](Settings& s) { s.graphics.texture_filter = static_cast<vrel::rendering::quality::TextureFiltering>(3); },
         "texture_filter: invalid texture filtering"},
        {[](Settings& s) { s.graphics.denoising = static_cast<vrel::rendering::quality::Denoising>(3); },
         "denoising: invalid denoising quality"},
        {[](Settings& s) { s.graphics.exposure_ev = std::numeric_limits<float>::infinity(); },
         "exposure_ev: expected a finite decimal in -10..10"},
        {[](Settings& s) {
             s.graphics.material_overrides = {{"", 0, 0, {}}};
         },
         "material_override: expected a nonempty exact material name"},
        {[](Settings& s) {
             s.graphics.material_overrides = {{"a=b", 0, 0, {}}};
         },
         "material_override: material name contains a control byte or '=' delimiter"},
        {[](Settings& s) {
             s.graphics.material_overrides = {{"a", 0, 0, 2.0f}};
         },
         "material_override: expected a finite decimal in 0..1"},
        {[](Settings& s) {
             // A repeated name is caught even when another entry lies between the two.
             s.graphics.material_overrides = {{"a", 0, 0, {}}, {"b", 0, 0, {}}, {"a", 1, 1, {}}};
         },
         "material_override: duplicate exact material name"},
        // Entries are checked one after another: the first entry's range
        // failure comes before the second entry's name failure.
        {[](Settings& s) {
             s.graphics.material_overrides = {{"a", 2, 0, {}}, {"", 0, 0, {}}};
         },
         "material_override: expected a finite decimal in 0..1"},
        {[](Settings& s) { s.source_profile[vrel::assets::SourceSelector::ano] = 2; },
         "source_profile: original source selectors exceed recovered bounds"},
    };
    for (const auto& [edit, message] : cases) {
        Settings s;
        edit(s);
        EXPECT_EQ(failure([&] { vrel::validate_persistent(s); }), message);
    }
    // rt_effects with renderer vulkan passes, the counterpart of the third case.
    Settings vulkan;
    vulkan.renderer = "vulkan";
    vulkan.rt_effects = 1;
    EXPECT_NO_THROW(vrel::validate_persistent(vulkan));
}

TEST(EffectiveSourceProfile, PresetsInferStqAndCgmUnlessExplicit) {
    using vrel::assets::SourceSelector;
    struct Row {
        Preset preset;
        bool stq_explicit, cgm_explicit;
        std::uint8_t stq, cgm;
    };
    // enhanced infers stq 2 and cgm 3, and ultra infers 3 and 3. An explicit flag keeps the stored
    // 0 instead. original and custom infer nothing.
    const Row rows[] = {
        {Preset::enhanced, false, false, 2, 3}, {Preset::ultra, false, false, 3, 3},
        {Preset::enhanced, true, true, 0, 0},   {Preset::ultra, true, false, 0, 3},
        {Preset::original, false, false, 0, 0}, {Preset::custom, false, false, 0, 0},
    };
    for (const Row& row : rows) {
        Settings s;
        s.graphics.preset = row.preset;
        s.source_stq_explicit = row.stq_explicit;
        s.source_cgm_explicit = row.cgm_explicit;
        // A selector that no preset infers passes through unchanged in every row.
        s.source_profile[SourceSelector::atq] = 2;
        const auto profile = vrel::effective_source_profile(s);
        EXPECT_EQ(profile[SourceSelector::stq], row.stq);
        EXPECT_EQ(profile[SourceSelector::cgm], row.cgm);
        EXPECT_EQ(profile[SourceSelector::atq], 2);
    }
}

TEST(SourceProfileRequiresRestart, Cases) {
    using vrel::assets::SourceProfile;
    using vrel::assets::SourceSelector;
    Settings current, requested;
    // Requesting ultra alone, even though it implies stq 3 and cgm 3, does not call for a restart
    // against an all-zero active profile.
    requested.graphics.preset = Preset::ultra;
    EXPECT_FALSE(vrel::source_profile_requires_restart(current, requested, SourceProfile{}));

    current = {};
    requested = {};
    // A stored selector in current alone does not count; a requested stq of 2 differing from
    // active's 0 does.
    current.source_profile[SourceSelector::stq] = 1;
    EXPECT_FALSE(vrel::source_profile_requires_restart(current, requested, SourceProfile{}));
    requested.source_profile[SourceSelector::stq] = 2;
    EXPECT_TRUE(vrel::source_profile_requires_restart(current, requested, SourceProfile{}));

    current = {};
    current.graphics.preset = Preset::enhanced;
    requested = current;
    // Both sides use enhanced, but the explicit flag replaces the inferred cgm 3 with the stored
    // 0, which differs from active's 3.
    requested.source_cgm_explicit = true;
    SourceProfile active{};
    active[SourceSelector::stq] = 2;
    active[SourceSelector::cgm] = 3;
    EXPECT_TRUE(vrel::source_profile_requires_restart(current, requested, active));
}

}  // namespace

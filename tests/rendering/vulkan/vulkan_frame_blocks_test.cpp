// The per-frame globals, the material block and the shadow-caster rule.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "rendering/vulkan/vulkan_frame_blocks.hpp"

namespace vrel::rendering {
namespace {

// Reinterprets the 32 bits of one block word as a float, so float fields can be checked by value
// while integer fields such as the technique and the texture mask are checked as raw words.
float word_float(const VulkanMaterialBlock& block, std::size_t word) {
    return std::bit_cast<float>(block.words[word]);
}

TEST(VulkanFrameBlocks, GlobalsPlaceTheCameraVisualStateAndBloom) {
    FrameSnapshot snapshot;
    // The camera matrix holds 1 to 16, so each expected word names its source element: word 3 must
    // read 4.
    for (int i = 0; i < 16; ++i) snapshot.camera.view_projection[i] = static_cast<float>(i + 1);
    // Without a visual state, bloom or gamma only the camera and the flags are written.
    VulkanGlobals bare = vulkan_globals(snapshot, true, false);
    // The globals are 72 words. With arguments (true, false) and no visual state, only the 16
    // matrix words and word 69 are nonzero. The second call, made with (false, true), reads 0 at
    // word 69 instead.
    for (std::size_t i = 0; i < 72; ++i) {
        const float expected = i < 16 ? static_cast<float>(i + 1) : (i == 69 ? 1.0f : 0.0f);
        EXPECT_EQ(bare.words[i], expected) << i;
    }

    NativeGameVisualState visual;
    visual.sun_color = {0.1f, 0.2f, 0.3f, 0.4f};
    visual.sun_direction = {0.0f, -1.0f, 0.0f};
    visual.view_position = {10.0f, 20.0f, 30.0f};
    visual.view_direction = {1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 16; ++i) visual.world_to_view[i] = static_cast<float>(100 + i);
    visual.view_valid = true;
    visual.fog_color = {0.5f, 0.6f, 0.7f, 1.0f};
    visual.fog_start = 100.0f;
    visual.fog_end = 900.0f;
    visual.fog_enabled = true;
    SourceBloomParameters bloom;
    bloom.enabled = true;
    OriginalGammaRamps gamma;
    // The snapshot only points at these locals, so they must stay alive until the globals are
    // built below.
    snapshot.visual = &visual;
    snapshot.bloom = &bloom;
    snapshot.gamma = &gamma;
    // The sky matrix holds 0, -1, ..., -15, so that sky words can be told apart from the main
    // camera's 1 to 16.
    for (int i = 0; i < 16; ++i) snapshot.sky.camera.view_projection[i] = static_cast<float>(-i);

    const VulkanGlobals globals = vulkan_globals(snapshot, false, true);
    // Each row gives a starting word and the values expected in the words that follow it. The view
    // position lands at 16 with 1 as its fourth word, and the sun direction at 20 with 0. The sun
    // and fog colours sit at 28 and 32, and fog start and end at 36 and 37. The bloom parameters
    // fill 40 to 44, and the world_to_view rows begin at 52. Words that no row lists, such as 56
    // to 63, go unchecked.
    const std::vector<std::pair<std::size_t, std::vector<float>>> rows{
        {16, {10, 20, 30, 1}},
        {20, {0, -1, 0, 0}},
        {24, {0, 0, 0, 0}},
        {28, {0.1f, 0.2f, 0.3f, 0.4f}},
        {32, {0.5f, 0.6f, 0.7f, 1.0f}},
        {36, {100, 900, 1, 1}},
        {40, {bloom.threshold, bloom.blur_width, bloom.highlight, bloom.scene_intensity}},
        {44, {bloom.glow, 1, 256, 256}},
        {48, {1, 0, 0, 0}},
        {52, {100, 101, 102, 103}},
        {64, {112, 113, 114, 115}},
        {68, {1, 0, 1, 0}},
    };
    for (const auto& [at, values] : rows) {
        for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(globals.words[at + i], values[i]) << at + i;
    }

    // Sky globals must equal the main globals word for word, except that the first 16 words come
    // from the sky camera: word 5 reads -5 here, while it reads 6 in the main globals.
    const VulkanGlobals sky = vulkan_sky_globals(globals, snapshot);
    for (std::size_t i = 0; i < 72; ++i) {
        EXPECT_EQ(sky.words[i], i < 16 ? -static_cast<float>(i) : globals.words[i]) << i;
    }
}

TEST(VulkanFrameBlocks, MaterialBlockLayout) {
    NativeMaterialState material;
    material.ambient = {1, 2, 3, 4};
    material.diffuse = {5, 6, 7, 8};
    material.specular = {9, 10, 11, 12};
    material.emissive = {13, 14, 15, 16};
    // The skills hold 20 to 39, so that each one lands at the word of the same number (20 to 39
    // below).
    for (int i = 0; i < 20; ++i) material.skills[i] = static_cast<float>(20 + i);
    material.power = 40;
    material.alpha = 0.25f;
    material.entity_ambient = 41;
    material.entity_albedo = 42;
    for (int i = 0; i < 16; ++i) material.texture_transform[i] = static_cast<float>(50 + i);
    material.bump_matrix = {70, 71, 72, 73};
    // The bytes FF, 33, 00 and 80 of this factor are expected at words 64 to 67 as byte/255:
    // 255/255 = 1.0, 51/255 = 0.2, 0 and 128/255.
    material.texture_factor = 0x80FF3300;
    material.albedo = 43;
    material.bump_environment = true;

    MaterialBlockInputs inputs;
    inputs.technique = MaterialTechnique::cube_normal_car;
    inputs.texture_mask = 0x113;
    inputs.source_exact = true;
    inputs.vertex_channels = 2;
    inputs.direct_light_known = true;
    inputs.modern = {0.5f, 0.25f, 0.125f, 1.0f};
    inputs.environment_max_lod = 5.0f;
    inputs.draw_identifier = 12.0f;
    const VulkanMaterialBlock block = vulkan_material_block(material, inputs);

    // The first four words are integers: the technique (8 for cube_normal_car), the texture mask,
    // 1 with source_exact set, and the two vertex channels.
    EXPECT_EQ(block.words[0], 8u);
    EXPECT_EQ(block.words[1], 0x113u);
    EXPECT_EQ(block.words[2], 1u);
    EXPECT_EQ(block.words[3], 2u);
    // Pairs of word and float value. Ambient, diffuse, specular and emissive occupy 4 to 19, the
    // skills 20 to 39, power and alpha 40 and 41, and the entity ambient and albedo 42 and 43. The
    // texture transform fills 44 to 59, the bump matrix 60 to 63, the texture factor 64 to 67 and
    // the albedo 68. The modern colour sits at 72 to 75, the environment LOD at 76 and the draw
    // identifier at 78.
    const std::vector<std::pair<std::size_t, float>> floats{
        {4, 1},   {7, 4},   {8, 5},      {12, 9},    {16, 13},    {19, 16},           {20, 20},
        {39, 39}, {40, 40}, {41, 0.25f}, {42, 41},   {43, 42},    {44, 50},           {59, 65},
        {60, 70}, {63, 73}, {64, 1.0f},  {65, 0.2f}, {66, 0.0f},  {67, 128.0f / 255}, {68, 43},
        {69, 1},  {70, 1},  {71, 1},     {72, 0.5f}, {73, 0.25f}, {74, 0.125f},       {75, 1},
        {76, 5},  {77, 1},  {78, 12},    {79, 0},
    };
    for (const auto& [word, value] : floats) EXPECT_FLOAT_EQ(word_float(block, word), value) << word;

    // Both inputs change at once. Words 70, 76 and 77 drop from 1, 5 and 1 to 0, and the test does
    // not separate which input drives which word.
    inputs.environment_max_lod.reset();
    inputs.direct_light_known = false;
    const VulkanMaterialBlock without = vulkan_material_block(material, inputs);
    EXPECT_EQ(word_float(without, 70), 0.0f);
    EXPECT_EQ(word_float(without, 76), 0.0f);
    EXPECT_EQ(word_float(without, 77), 0.0f);

    // The fallback block is 80 words, all zero except word 2, which holds 1, and words 4 to 7,
    // which hold 1.0f.
    const VulkanMaterialBlock fallback = vulkan_default_material_block();
    for (std::size_t i = 0; i < 80; ++i) {
        // Raw words are compared, so a float slot must hold the bit pattern of 1.0f, not the
        // integer 1.
        const std::uint32_t expected = i == 2 ? 1u : (i >= 4 && i < 8 ? std::bit_cast<std::uint32_t>(1.0f) : 0u);
        EXPECT_EQ(fallback.words[i], expected) << i;
    }
}

// Cases are built to show precedence: each differs from a default instance and an opaque raster
// state by one or two changes, so the expected result shows which rule is checked first.
TEST(VulkanFrameBlocks, ShadowCasterRuleTakesTheFirstRuleThatApplies) {
    struct Case {
        std::string name;
        Instance instance;
        RasterState pass0;
        ShadowCasterInputs inputs;
        ShadowCasting expected;
    };
    // Both helpers start from a default-constructed value and apply one edit, so each case states
    // only what it changes.
    const auto with = [](auto change) {
        Instance instance;
        change(instance);
        return instance;
    };
    const auto state = [](auto change) {
        RasterState raster;
        change(raster);
        return raster;
    };
    const RasterState opaque;
    const RasterState blended_no_write = state([](RasterState& s) {
        s.blend = true;
        s.depth_write = false;
    });
    const RasterState blended_additive = state([](RasterState& s) {
        s.blend = true;
        s.destination_factor = blend_factor::one;
    });
    // The two decisions differ only in their third flag and their last value, 0.5 against 1.0.
    // That difference alone separates skipped from casts on an opaque pass.
    const OriginalModelAlphaDecision see_through{true, true, false, 2, 3, 0.5f};
    const OriginalModelAlphaDecision full{true, true, true, 2, 3, 1.0f};
    // The rows are built to show this order: the first ShadowCasterInputs flag skips even opaque
    // world geometry. With the second flag set, flag 0x400 casts and a blended pass without depth
    // writes is skipped. Without that flag, 0x400 alone skips the instance.
    const std::vector<Case> cases{
        {"opaque world", {}, opaque, {}, ShadowCasting::casts},
        {"source shadow textures", {}, opaque, {true, false}, ShadowCasting::skipped},
        {"hidden", with([](Instance& i) { i.removed = true; }), opaque, {}, ShadowCasting::skipped},
        {"invisible flag", with([](Instance& i) { i.flags = 0x100; }), opaque, {}, ShadowCasting::skipped},
        {"omitted sprite", with([](Instance& i) { i.sprite = true; }), opaque, {}, ShadowCasting::skipped},
        {"complete sprite",
         with([](Instance& i) { i.sprite = i.sprite_raster_known = true; }),
         opaque,
         {},
         ShadowCasting::casts},
        {"no depth test", {}, state([](RasterState& s) { s.depth_test = false; }), {}, ShadowCasting::skipped},
        {"overlay beats blending",
         {},
         state([](RasterState& s) {
             // Blending without depth writes would skip a caster, as the row with those inputs
             // shows. texture_alpha_only still yields casts, so that rule is checked first.
             s.texture_alpha_only = true;
             s.blend = true;
             s.depth_write = false;
         }),
         {},
         ShadowCasting::casts},
        {"alpha tested", {}, state([](RasterState& s) { s.alpha_test = true; }), {}, ShadowCasting::casts},
        {"blended without depth writes", {}, blended_no_write, {false, true}, ShadowCasting::skipped},
        {"tangent technique", with([](Instance& i) { i.flags = 0x400; }), opaque, {false, true}, ShadowCasting::casts},
        {"translucent flag", with([](Instance& i) { i.flags = 0x400; }), opaque, {}, ShadowCasting::skipped},
        {"see-through decision",
         with([&](Instance& i) { i.alpha_decision = see_through; }),
         opaque,
         {},
         ShadowCasting::skipped},
        {"decision that does not apply",
         with([&](Instance& i) { i.alpha_decision = OriginalModelAlphaDecision{}; }),
         opaque,
         {},
         ShadowCasting::casts},
        {"full-alpha decision", with([&](Instance& i) { i.alpha_decision = full; }), opaque, {}, ShadowCasting::casts},
        {"full-alpha decision, additive pass",
         with([&](Instance& i) { i.alpha_decision = full; }),
         blended_additive,
         {},
         ShadowCasting::skipped},
        {"object mesh without decision",
         with([](Instance& i) { i.kind = instance_kind::object_mesh; }),
         opaque,
         {},
         ShadowCasting::unproven},
        {"blended image",
         with([](Instance& i) { i.kind = instance_kind::image; }),
         blended_additive,
         {},
         ShadowCasting::unproven},
    };
    // Each case runs on its own, and its name is attached to any failure.
    for (const Case& c : cases) {
        EXPECT_EQ(shadow_caster_rule(c.instance, c.pass0, c.inputs), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace vrel::rendering

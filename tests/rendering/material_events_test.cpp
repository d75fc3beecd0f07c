// Material script events, tangent decisions, imported meshes, water, environment view and gamma.
#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <vector>

#include "rendering/material_state.hpp"

namespace vrel::rendering {
namespace {

// Matching ignores case (MTL_ghost and Mtl_tentem both give 1), while a longer name with a known
// prefix, such as Mtl_tabela_8_9, and the empty name both give 0.
TEST(MaterialEvents, ViewEventsByName) {
    EXPECT_EQ(source_material_view_event("MTL_ghost"), 1);
    EXPECT_EQ(source_material_view_event("Mtl_tentem"), 1);
    EXPECT_EQ(source_material_view_event("mtl_car3"), 2);
    EXPECT_EQ(source_material_view_event("Mtl_yeni_atmos_sol"), 2);
    EXPECT_EQ(source_material_view_event("Mtl_tabela"), 3);
    EXPECT_EQ(source_material_view_event("Mtl_r_kaporta"), 3);
    EXPECT_EQ(source_material_view_event("Mtl_tabela_8_9"), 0);
    EXPECT_EQ(source_material_view_event(""), 0);
}

// configure_material_state must run first: it sets source_known, which is what makes the name
// eligible for an event.
TEST(MaterialEvents, EventStateOfAKnownMaterial) {
    NativeMaterialState state;
    configure_material_state(state, "Mtl_arac_cam", 0, 50.0f);
    ASSERT_TRUE(state.source_known);
    initialize_source_material_event_state(state, "Mtl_arac_cam");
    EXPECT_TRUE(state.events_initialized);
    EXPECT_TRUE(state.event_eligible);
    EXPECT_EQ(state.event, material_event::view_while_skill1);
    // In the tangent-off list: decided off, bits 16 to 19 known.
    EXPECT_EQ(state.source_flags, 0u);
    EXPECT_EQ(state.source_flags_known, 0xFu << 16);
    EXPECT_TRUE(source_material_default_event_eligible(state));
    // Setting bit 18 alone is enough to make the default event ineligible.
    state.source_flags |= 1u << 18;
    EXPECT_FALSE(source_material_default_event_eligible(state));
}

TEST(MaterialEvents, TangentListsFollowTheShadowQuality) {
    struct Case {
        const char* name;
        std::uint8_t shq;
        bool shader_variants;
        std::uint32_t flags;
    };
    // Unknown materials are not eligible: a decision marks bit 16 alone.
    const Case cases[] = {
        {"Mtl_kul_car", 1, true, source_flag_tangents}, {"Mtl_kul_car", 0, true, 0}, {"Mtl_kul_car", 2, false, 0},
        {"Mtl_tup_yol", 2, true, source_flag_tangents}, {"Mtl_tup_yol", 1, true, 0}, {"mtl_denizwater", 2, true, 0},
    };
    // Each case starts from a fresh state; its shq selector picks the tangent list that applies,
    // and with shader_variants off even a listed name is decided off.
    for (const Case& c : cases) {
        NativeMaterialState state;
        state.source_profile[assets::SourceSelector::shq] = c.shq;
        state.shader_variants = c.shader_variants;
        initialize_source_material_event_state(state, c.name);
        EXPECT_FALSE(state.event_eligible) << c.name;
        EXPECT_EQ(state.source_flags, c.flags) << c.name << " shq " << int(c.shq);
        EXPECT_EQ(state.source_flags_known, source_flag_tangents) << c.name;
        EXPECT_EQ(state.event, 0);
    }
    // A name in no list leaves every flag unknown.
    NativeMaterialState undecided;
    initialize_source_material_event_state(undecided, "Mtl_unlisted");
    EXPECT_EQ(undecided.source_flags_known, 0u);
    // An shq value of 3 matches no list, so nothing is decided even for a listed name.
    NativeMaterialState out_of_range;
    out_of_range.source_profile[assets::SourceSelector::shq] = 3;
    initialize_source_material_event_state(out_of_range, "Mtl_kul_car");
    EXPECT_EQ(out_of_range.source_flags_known, 0u);
}

// source_known is set by hand here instead of through configure_material_state; the upper-case
// name still matches.
TEST(MaterialEvents, WaterEventOfAnEligibleWaterMaterial) {
    NativeMaterialState state;
    state.source_known = true;
    initialize_source_material_event_state(state, "MTL_DENIZWATER");
    EXPECT_EQ(state.event, material_event::water);
}

// The table encodes one rule: any state that is on gives true; otherwise any undecided state
// present gives no answer; otherwise the answer is false, including when both are null.
TEST(MaterialEvents, TangentRequestTable) {
    NativeMaterialState on, off, undecided;
    on.source_flags_known = off.source_flags_known = source_flag_tangents;
    on.source_flags = source_flag_tangents;
    struct Case {
        const NativeMaterialState* primary;
        const NativeMaterialState* secondary;
        std::optional<bool> answer;
    };
    const Case cases[] = {
        {&on, nullptr, true},
        {&on, &off, true},
        {&undecided, &on, true},
        {&undecided, &off, std::nullopt},
        {&undecided, nullptr, std::nullopt},
        {&undecided, &undecided, std::nullopt},
        {&off, &on, true},
        {&off, &off, false},
        {&off, nullptr, false},
        {&off, &undecided, std::nullopt},
        {nullptr, &on, true},
        {nullptr, nullptr, false},
    };
    int row = 0;
    for (const Case& c : cases) EXPECT_EQ(source_material_tangent_request(c.primary, c.secondary), c.answer) << row++;
}

TEST(MaterialEvents, ImportedMeshes) {
    // The two recognised names map to different forms, so the result comes from a per-name table
    // rather than a fixed prefix rewrite; an unlisted SHM_ name gives no material.
    EXPECT_EQ(source_imported_mesh_material("shm_beton"), "Mtl_SH_beton");
    EXPECT_EQ(source_imported_mesh_material("SHM_parca_2"), "Mtl_parca_2");
    EXPECT_FALSE(source_imported_mesh_material("SHM_other"));
    NativeMaterialState state;
    // Bit 0x20000 is unrelated to tangents and must survive the call, showing that only the
    // tangent bit is cleared.
    state.source_flags = source_flag_tangents | 0x20000u;
    EXPECT_TRUE(apply_source_imported_mesh_tangent_off(state, "SHM_gecis"));
    EXPECT_EQ(state.source_flags, 0x20000u);
    EXPECT_EQ(state.source_flags_known, source_flag_tangents);
    // The same name without its SHM_ prefix is rejected.
    EXPECT_FALSE(apply_source_imported_mesh_tangent_off(state, "gecis"));
}

TEST(MaterialEvents, WaterOffsetsAdvanceByHalfTheTime) {
    WaterMaterialEventState water;
    NativeMaterialState state;
    state.texture_transform.fill(7.0f);
    // The defaults overwrite all sixteen transform entries (set to 7 above) with zero.
    initialize_water_material_source_defaults(water, state);
    EXPECT_EQ(state.texture_transform, (std::array<float, 16>{}));
    // Var raws hold 1024 per unit, so raw 2048 is 2.0; half of it is 1.0, raw 1024, and the
    // transform stores the offset divided by 256.
    start_water_material_event(water, state, physics::Var::from_raw(2048));  // 2.0: offsets grow by 1.0
    EXPECT_EQ(water.events, 1u);
    EXPECT_EQ(water.offset_u.raw(), 1024);
    EXPECT_EQ(state.texture_transform[8], 1.0f / 256.0f);
    // Half of raw -3 is -1.5, truncated to -1, so offset_v falls from 1024 to 1023; resuming does
    // not count a new event.
    resume_water_material_event(water, state, physics::Var::from_raw(-3));  // -1.5 truncates to -1
    EXPECT_EQ(water.events, 1u);
    EXPECT_EQ(water.offset_v.raw(), 1023);
    EXPECT_EQ(state.texture_transform[9], 1023.0f / 1024.0f / 256.0f);
}

TEST(MaterialEvents, EnvironmentViewDropsTheTranslation) {
    NativeMaterialState state;
    std::array<float, 16> view{};
    // Fills the view with 1 to 16 so every output entry shows which input it came from.
    std::iota(view.begin(), view.end(), 1.0f);
    update_environment_material_view(state, view);
    EXPECT_EQ(state.texture_transform[0], 1.0f);
    EXPECT_EQ(state.texture_transform[11], 12.0f);
    // Entries 12 to 14 hold the translation and are zeroed, while 11 and 15 pass through
    // unchanged.
    EXPECT_EQ(state.texture_transform[12], 0.0f);
    EXPECT_EQ(state.texture_transform[14], 0.0f);
    EXPECT_EQ(state.texture_transform[15], 16.0f);
}

TEST(Gamma, DecodesTheFourTables) {
    std::vector<std::uint8_t> lut(1024);
    // Table 0 reverses its input, and the red, green and blue tables follow it at offsets 256, 512
    // and 768.
    for (int i = 0; i < 256; ++i) {
        lut[i] = static_cast<std::uint8_t>(255 - i);      // T0 reverses
        lut[256 + i] = static_cast<std::uint8_t>(i);      // red through T0
        lut[512 + i] = static_cast<std::uint8_t>(i / 2);  // green
        lut[768 + i] = 7;                                 // blue constant
    }
    const OriginalGammaRamps zero = decode_original_gamma(lut, 0);
    EXPECT_FALSE(zero.use_corrected);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(zero.identity[0][i], i * 256);
        // Each channel is read through table 0 and widened to 16 bits: red i becomes 255-i, green
        // i/2 becomes 255-i/2, and constant blue 7 becomes 248, each times 256; the identity ramp
        // skips table 0.
        EXPECT_EQ(zero.corrected[0][i], (255 - i) * 256);
        EXPECT_EQ(zero.corrected[1][i], (255 - i / 2) * 256);
        EXPECT_EQ(zero.corrected[2][i], 248 * 256);
    }
    // A level of -300 drives every entry of both ramps to zero.
    const OriginalGammaRamps dark = decode_original_gamma(lut, -300);
    for (const auto& channel : dark.corrected)
        for (std::uint16_t v : channel) EXPECT_EQ(v, 0);
    for (const auto& channel : dark.identity)
        for (std::uint16_t v : channel) EXPECT_EQ(v, 0);
    // A level of 10 lifts entry 250 of the identity ramp to 255*256, so the output saturates at
    // the top instead of wrapping.
    EXPECT_EQ(decode_original_gamma(lut, 10).identity[0][250], 255 * 256);

    // One byte short of 1024 is enough to make decoding throw.
    lut.resize(1023);
    try {
        decode_original_gamma(lut, 0);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Original gamma resource is shorter than the source's 1024-byte LUT.");
    }
}

}  // namespace
}  // namespace vrel::rendering

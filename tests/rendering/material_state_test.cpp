// Techniques, texture roles, configuration by name and the original alpha decision.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "rendering/material_constant_table.hpp"
#include "rendering/material_state.hpp"

namespace vrel::rendering {
namespace {

using T = MaterialTechnique;

TEST(MaterialTechniques, EffectNamesMapToTheirTechniques) {
    struct Case {
        const char* name;
        T technique;
    };
    // The lookup ignores case, drops any leading part up to a '/', '\' or ':', and needs the .fx
    // extension; an empty name is fixed function, but a name with nothing after its separator is
    // unknown.
    const Case cases[] = {
        {"", T::fixed_function},
        {"Normal_Optim.fx", T::normal_optim},
        {"effects\\Normal_Mix.FX", T::normal_mix},
        {"a/b/CUBENORMAL_CAR.fx", T::cube_normal_car},
        {"kap.wrs:water_entskin.fx", T::water_entskin},
        {"multi_texture5c.fx", T::multi_texture5c},
        {"effects/", T::unknown},
        {"Normal_Optim", T::unknown},
        {"other.fx", T::unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(material_from_effect(c.name), c.technique) << c.name;
    // technique_from_path also keeps only the part after the last separator, but unlike
    // material_from_effect it treats an empty name, or a path ending in '/', as fixed function.
    EXPECT_EQ(technique_from_path("app/kaynak_kap.rvrel::CubeNormal_Car.fx"), T::cube_normal_car);
    EXPECT_EQ(technique_from_path("fx/EnvCube_Alpha.fx"), T::env_cube_alpha);
    EXPECT_EQ(technique_from_path(""), T::fixed_function);
    EXPECT_EQ(technique_from_path("fx/"), T::fixed_function);
}

TEST(MaterialTechniques, TechniqueTableColumns) {
    // tangents, cube, second UV set, for techniques 0..20.
    const char* tangents = "011111111100000000000";
    const char* cube = "000000011111000000000";
    const char* uv1 = "000001100000111111110";
    // The loop casts 0 to 20 straight to the enum, so these tables rely on the technique values
    // being contiguous in that range.
    for (std::uint32_t t = 0; t <= 20; ++t) {
        const auto technique = static_cast<T>(t);
        EXPECT_EQ(material_requires_tangent(technique), tangents[t] == '1') << t;
        EXPECT_EQ(material_uses_cube(technique), cube[t] == '1') << t;
        EXPECT_EQ(material_requires_uv1(technique), uv1[t] == '1') << t;
    }
}

TEST(MaterialTechniques, TextureRolesUseTheTechniqueSlots) {
    NativeMaterialState state;
    // Slot k holds texture 100+k, so each expected value names its slot directly: 104 is slot 4.
    for (std::uint32_t k = 0; k < 8; ++k) state.textures[k] = 100 + k;
    struct Case {
        T technique;
        TextureRole role;
        std::optional<std::uint32_t> texture;
    };
    const Case cases[] = {
        {T::fixed_function, TextureRole::base, 100},
        {T::normal_optim, TextureRole::normal, 104},
        {T::normal_mix, TextureRole::normal, 101},
        {T::cube_normal_mix, TextureRole::normal, 101},
        {T::cube_normal_car, TextureRole::normal, 105},
        {T::normal_t_spc_golge, TextureRole::light, 104},
        {T::shadow_map, TextureRole::light, 104},
        {T::env_cube_mix, TextureRole::cube, 104},
        {T::multi_texture4b, TextureRole::terrain, 104},
        {T::water_entskin, TextureRole::bump, 104},
        {T::fixed_function, TextureRole::normal, std::nullopt},
        {T::normal_optim, TextureRole::cube, std::nullopt},
        {T::env_cube_mix, TextureRole::normal, std::nullopt},
        {T::unknown, TextureRole::light, std::nullopt},
    };
    for (const Case& c : cases) {
        state.technique = c.technique;
        EXPECT_EQ(material_texture(state, c.role), c.texture) << static_cast<int>(c.technique);
    }
}

TEST(MaterialTechniques, RequiredTextures) {
    NativeMaterialState state;
    state.technique = T::multi_texture5a;
    for (std::uint32_t k : {0u, 4u, 5u, 6u}) state.textures[k] = k;
    // With the flag true, multi_texture5a also needs slot 7; with it false, slots 0, 4, 5 and 6
    // are enough.
    EXPECT_FALSE(material_has_required_textures(state, true));
    EXPECT_TRUE(material_has_required_textures(state, false));
    state.textures[7] = 7;
    EXPECT_TRUE(material_has_required_textures(state, true));

    NativeMaterialState normal;
    normal.technique = T::normal_t_opt_golge;  // normal in slot 5, light map in slot 4
    normal.textures[0] = 0;
    normal.textures[4] = 4;
    // Slot 4 alone is not enough for normal_t_opt_golge: its normal map in slot 5 is required as
    // well.
    EXPECT_FALSE(material_has_required_textures(normal, true));
    normal.textures[5] = 5;
    EXPECT_TRUE(material_has_required_textures(normal, true));

    NativeMaterialState unknown;
    unknown.technique = T::unknown;
    unknown.textures[0] = 0;
    // An unknown technique never passes the strict check, and with no textures at all even the
    // relaxed check fails.
    EXPECT_FALSE(material_has_required_textures(unknown, true));
    EXPECT_TRUE(material_has_required_textures(unknown, false));
    EXPECT_FALSE(material_has_required_textures(NativeMaterialState{}, false));
}

TEST(MaterialTechniques, DrawStateFollowsTheEffectsSwitch) {
    NativeMaterialState state;
    state.technique = T::multi_texture4a;
    configure_material_state(state, "", 0, 100.0f);
    const OriginalMaterialDrawState on = original_material_draw_state(state, true);
    EXPECT_EQ(on.technique, T::multi_texture4a);
    // The draw state points into the material's own pass array instead of holding a copy, so
    // changes to the passes reach it.
    EXPECT_EQ(on.passes, state.passes.data());
    EXPECT_EQ(on.pass_count, 4u);
    const OriginalMaterialDrawState off = original_material_draw_state(state, false);
    // With effects off, any technique falls back to fixed function using the single fixed_pass.
    EXPECT_EQ(off.technique, T::fixed_function);
    EXPECT_EQ(off.passes, &state.fixed_pass);
    EXPECT_EQ(off.pass_count, 1u);
}

TEST(MaterialDefaults, DefaultStateIsNeutral) {
    const NativeMaterialState state;
    EXPECT_TRUE(state.shader_variants);
    EXPECT_TRUE(state.alpha_variants);
    EXPECT_EQ(state.entity_albedo, 50.0f);
    EXPECT_EQ(state.alpha, 0.5f);
    EXPECT_EQ(state.pass_count, 1);
    // Every sampler starts as {3, 3, 3, 0, 0}; the technique-specific cases below change only
    // particular slots.
    for (const SamplerState& sampler : state.samplers) EXPECT_EQ(sampler, (SamplerState{3, 3, 3, 0, 0}));
    const RasterState neutral;
    EXPECT_FALSE(neutral.blend);
    EXPECT_TRUE(neutral.depth_test && neutral.depth_write);
    EXPECT_EQ(neutral.source_factor, blend_factor::one);
    EXPECT_EQ(neutral.destination_factor, blend_factor::zero);
    // The reference is pinned by its exact bit pattern, so no float tolerance can hide a change in
    // the constant.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(overlay_alpha_reference), 0x3EC8C8C9u);
}

TEST(MaterialConfiguration, AlphaPercentIsClampedToAFraction) {
    // The percentage is divided by 100 and clamped to [0, 1]; NaN becomes 0 rather than spreading
    // into the state.
    const float cases[][2] = {
        {150.0f, 1.0f}, {40.0f, 0.4f}, {-3.0f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& c : cases) {
        NativeMaterialState state;
        configure_material_state(state, "", 0, c[0]);
        // FLOAT_EQ allows a few ulps because 40/100 has no exact float form.
        EXPECT_FLOAT_EQ(state.alpha, c[1]) << c[0];
    }
}

TEST(MaterialConfiguration, OutOfRangeSelectorsMakeTheMaterialUnknown) {
    for (std::size_t selector = 0; selector < assets::source_selector_count; ++selector) {
        NativeMaterialState state;
        // One above each selector's limit is the nearest value out of range, so every selector's
        // bound is checked on its own.
        state.source_profile[selector] = static_cast<std::uint8_t>(assets::source_selector_limits[selector] + 1);
        state.textures[0] = 1;
        configure_material_state(state, "mat_model", 0, 50.0f);
        EXPECT_EQ(state.technique, T::unknown) << selector;
        EXPECT_FALSE(state.source_known);
        // A texture in slot 0 still does not make the textures complete once the material is
        // unknown; named stays true because the name is not empty.
        EXPECT_FALSE(state.textures_complete);
        EXPECT_TRUE(state.named);
    }
}

TEST(MaterialConfiguration, TranslucentAndOverlayShapeTheBaseRaster) {
    NativeMaterialState state;
    configure_material_state(state, "", entity_flag::translucent | entity_flag::overlay, 50.0f);
    // The translucent flag chooses source-alpha blending, and the overlay flag adds the alpha test
    // with the overlay reference.
    EXPECT_TRUE(state.raster.blend);
    EXPECT_EQ(state.raster.source_factor, blend_factor::source_alpha);
    EXPECT_EQ(state.raster.destination_factor, blend_factor::inverse_source_alpha);
    EXPECT_TRUE(state.raster.alpha_test);
    EXPECT_EQ(state.raster.alpha_reference, overlay_alpha_reference);
    // The base raster is copied into both the fixed pass and pass 0, so all three compare equal.
    EXPECT_EQ(state.fixed_pass.raster, state.raster);
    EXPECT_EQ(state.passes[0].raster, state.raster);
    EXPECT_TRUE(state.translucent);
    EXPECT_TRUE(state.fixed_lighting);
    EXPECT_TRUE(state.source_known);  // unnamed fixed function
    // The empty name's values: black colours with emissive 128/255.
    EXPECT_EQ(state.emissive, (std::array<float, 4>{0.50196081f, 0.50196081f, 0.50196081f, 1.0f}));
    EXPECT_EQ(state.ambient, (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(state.colors_known, 0x0FFF);
    EXPECT_TRUE(state.albedo_known);
    EXPECT_EQ(state.albedo, 0.0f);
}

TEST(MaterialConfiguration, EnvironmentAndCubeNormalTechniquesLockOpaqueDepth) {
    NativeMaterialState env;
    env.technique = T::env_cube_alpha;
    configure_material_state(env, "", 0, 50.0f);
    // env_cube_alpha blends even though no translucent flag was given, and with an empty name and
    // a non-fixed technique the material is not source_known.
    EXPECT_TRUE(env.raster.blend);
    EXPECT_EQ(env.raster.locks, 0x05);
    EXPECT_EQ(env.samplers[4], (SamplerState{1, 1, 3, 0, 0}));
    EXPECT_FALSE(env.source_known);

    NativeMaterialState mix;
    mix.technique = T::env_cube_mix;
    configure_material_state(mix, "", entity_flag::translucent, 50.0f);
    // env_cube_mix ignores the translucent flag: no blending, and the factors keep their neutral
    // values.
    EXPECT_FALSE(mix.raster.blend);
    EXPECT_EQ(mix.raster.source_factor, blend_factor::one);

    NativeMaterialState car;
    car.technique = T::cube_normal_car;
    configure_material_state(car, "", entity_flag::translucent, 50.0f);
    // cube_normal_car also ignores translucency, carries locks 0x05, and changes samplers 0 and 5
    // to {1, 1, 3, 0, 0}.
    EXPECT_FALSE(car.raster.blend);
    EXPECT_EQ(car.raster.locks, 0x05);
    EXPECT_EQ(car.samplers[0], (SamplerState{1, 1, 3, 0, 0}));
    EXPECT_EQ(car.samplers[5], (SamplerState{1, 1, 3, 0, 0}));
    EXPECT_FALSE(car.fixed_lighting);

    NativeMaterialState tile;
    tile.technique = T::normal_tile_optim;
    configure_material_state(tile, "", 0, 50.0f);
    // normal_tile_optim sets samplers 0 and 4 to {0, 0, 3, 0, 0}.
    EXPECT_EQ(tile.samplers[0], (SamplerState{0, 0, 3, 0, 0}));
    EXPECT_EQ(tile.samplers[4], (SamplerState{0, 0, 3, 0, 0}));
}

TEST(MaterialConfiguration, TerrainPassesTakeTheScaleTable) {
    const float rows[3][5] = {{90, 15, 17.5f, 5, 130}, {120, 30, 35, 10, 130}, {90, 60, 70, 20, 130}};
    // Techniques 13 to 15 take four passes and 16 to 18 five; (t-13)%3 makes 13 and 16 share the
    // first row, so for example technique 17, pass 4 has scale 130.
    for (std::uint32_t t = 13; t <= 18; ++t) {
        NativeMaterialState state;
        state.technique = static_cast<T>(t);
        configure_material_state(state, "", entity_flag::overlay, 50.0f);
        const std::uint8_t count = t <= 15 ? 4 : 5;
        ASSERT_EQ(state.pass_count, count) << t;
        EXPECT_EQ(state.raster.locks, 0x27);
        EXPECT_FALSE(state.raster.alpha_test);  // the terrain base drops the overlay test
        for (std::uint8_t k = 0; k < count; ++k) {
            const MaterialPass& pass = state.passes[k];
            EXPECT_EQ(pass.scale[0], rows[(t - 13) % 3][k]) << t << " pass " << int(k);
            EXPECT_EQ(pass.scale[1], rows[(t - 13) % 3][k]);
            EXPECT_EQ(pass.stage_flag, 1);
            EXPECT_EQ(pass.sampler, (SamplerState{0, 0, 0, 1, 1}));
            // Pass 0 is the base layer with stage mode 0; each later pass blends with inverse
            // source alpha over source alpha and carries locks 0x3F.
            EXPECT_EQ(pass.stage_mode, k == 0 ? 0 : 4);
            EXPECT_EQ(pass.texture_selector, k);
            EXPECT_EQ(pass.raster.blend, k != 0);
            if (k != 0) {
                EXPECT_EQ(pass.raster.source_factor, blend_factor::inverse_source_alpha);
                EXPECT_EQ(pass.raster.destination_factor, blend_factor::source_alpha);
                EXPECT_EQ(pass.raster.locks, 0x3F);
            }
        }
        // A bitmap raster leaves the locked terrain rasters untested; the fixed pass still tests.
        configure_source_bitmap_raster(state, true, false);
        EXPECT_FALSE(state.raster.alpha_test);
        EXPECT_FALSE(state.passes[1].raster.alpha_test);
        EXPECT_TRUE(state.fixed_pass.raster.alpha_test);
    }
}

TEST(MaterialConfiguration, WaterAndShadowMapPasses) {
    NativeMaterialState water;
    water.technique = T::water_entskin;
    configure_material_state(water, "", entity_flag::translucent, 50.0f);
    // Water ignores the translucent flag, locks 0x07, and turns on bump environment mapping with
    // the identity 2x2 matrix.
    EXPECT_FALSE(water.raster.blend);
    EXPECT_EQ(water.raster.locks, 0x07);
    EXPECT_EQ(water.passes[0].stage_flag, 1);
    EXPECT_TRUE(water.bump_environment);
    EXPECT_EQ(water.bump_matrix, (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(water.samplers[0], (SamplerState{0, 0, 3, 1, 1}));
    // Sampler 0 and the bump sampler 4 differ only in their first two fields.
    EXPECT_EQ(water.samplers[4], (SamplerState{3, 3, 3, 1, 1}));

    NativeMaterialState shadow;
    shadow.technique = T::shadow_map;
    configure_material_state(shadow, "", 0, 50.0f);
    EXPECT_EQ(shadow.passes[0].stage_flag, 1);
    EXPECT_TRUE(shadow.fixed_lighting);
}

TEST(MaterialConfiguration, BuiltinMaterialsByName) {
    NativeMaterialState metal;
    // Built-in names match regardless of case.
    configure_material_state(metal, "MAT_METAL", 0, 50.0f);
    EXPECT_TRUE(metal.source_known);
    EXPECT_EQ(metal.ambient, (std::array<float, 4>{0.39215690f, 0.39215690f, 0.39215690f, 1.0f}));
    EXPECT_EQ(metal.specular, (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(metal.power, 10.0f);
    EXPECT_EQ(metal.albedo, 100.0f);

    NativeMaterialState sprite;
    // initialize_builtin_material_state reports success only for a built-in name; for mat_sprite
    // it also marks events, flags and all twenty skills as known.
    ASSERT_TRUE(initialize_builtin_material_state(sprite, "mat_sprite"));
    EXPECT_EQ(sprite.diffuse[0], 0.50196081f);
    EXPECT_EQ(sprite.ambient[0], 0.78431380f);
    EXPECT_EQ(sprite.albedo, 0.0f);
    EXPECT_EQ(sprite.resource_flags, 0x0F);
    EXPECT_EQ(sprite.source_flags_known, 0xFu << 16);
    EXPECT_EQ(sprite.skills_known, 0xFFFFFu);
    EXPECT_TRUE(sprite.event_eligible && sprite.events_initialized && sprite.named);
    EXPECT_FALSE(initialize_builtin_material_state(sprite, "mat_other"));

    NativeMaterialState unlit;
    configure_material_state(unlit, "mat_unlit", 0, 50.0f);
    EXPECT_EQ(unlit.emissive[0], 0.50196081f);
    EXPECT_EQ(unlit.diffuse[0], 0.0f);

    // Values supplied from outside stay; the albedo still comes from the table.
    NativeMaterialState locked;
    // values_locked makes configuration skip the colours set beforehand.
    locked.values_locked = true;
    locked.diffuse = {0.25f, 0.5f, 0.75f, 1.0f};
    configure_material_state(locked, "mat_model", 0, 50.0f);
    EXPECT_EQ(locked.diffuse, (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(locked.albedo, 50.0f);
}

TEST(MaterialConfiguration, ConstantVariantOfTheCarGlass) {
    NativeMaterialState state;
    // The mixed-case spelling still finds the car-glass record.
    configure_material_state(state, "mtl_ARAC_cam", 0, 50.0f);
    EXPECT_TRUE(state.source_known);
    EXPECT_EQ(state.ambient, (std::array<float, 4>{71 / 255.0f, 68 / 255.0f, 76 / 255.0f, 1.0f}));
    EXPECT_EQ(state.diffuse, (std::array<float, 4>{76 / 255.0f, 82 / 255.0f, 83 / 255.0f, 1.0f}));
    EXPECT_EQ(state.specular, (std::array<float, 4>{0.0f, 1 / 255.0f, 0.0f, 1.0f}));
    EXPECT_EQ(state.emissive, (std::array<float, 4>{0.0f, 4 / 255.0f, 1 / 255.0f, 1.0f}));
    EXPECT_EQ(state.power, 0.0f);
    EXPECT_EQ(state.albedo, -28.0f);
    EXPECT_EQ(state.colors_known, 0x0FFF);
    EXPECT_EQ(state.skills_known, 0xFFFFFu);
    EXPECT_TRUE(state.variant_alpha_known);
    // 66.439453125 is 68034/1024, the same raw value the comment below turns into the alpha byte
    // 169, 0xA9, in the top byte of the texture factor.
    EXPECT_EQ(state.variant_alpha, 66.439453125f);
    // (((68034 x 255) / 100) / 1024) = 169 in the alpha byte.
    EXPECT_TRUE(state.texture_factor_known);
    EXPECT_EQ(state.texture_factor, 0xA9000000u);

    NativeMaterialState plain;
    // With alpha variants off, the record is still found but neither the variant alpha nor the
    // texture factor is set.
    plain.alpha_variants = false;
    configure_material_state(plain, "Mtl_arac_cam", 0, 50.0f);
    EXPECT_TRUE(plain.source_known);
    EXPECT_FALSE(plain.variant_alpha_known);
    EXPECT_FALSE(plain.texture_factor_known);

    // Every other name of the table gets the project's neutral record, so its
    // colours are known: white ambient and diffuse, black specular and emissive.
    for (std::string_view name : {"Mtl_bank", "mtl_TURBO", "Mtl_siyah_robot"}) {
        NativeMaterialState neutral;
        configure_material_state(neutral, name, 0, 50.0f);
        EXPECT_TRUE(neutral.source_known) << name;
        EXPECT_EQ(neutral.colors_known, 0x0FFF) << name;
        EXPECT_EQ(neutral.ambient, (std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f})) << name;
        EXPECT_EQ(neutral.diffuse, (std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f})) << name;
        EXPECT_EQ(neutral.specular, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f})) << name;
        EXPECT_EQ(neutral.emissive, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f})) << name;
        EXPECT_EQ(neutral.albedo, 50.2177734375f) << name;
        EXPECT_FALSE(neutral.variant_alpha_known) << name;
    }
    // A name outside the table still finds no record.
    NativeMaterialState unknown;
    configure_material_state(unknown, "Mtl_not_in_the_table", 0, 50.0f);
    EXPECT_FALSE(unknown.source_known);
    // The built-in table holds 212 names.
    EXPECT_EQ(source_material_constant_names().size(), 212u);
}

TEST(MaterialConfiguration, InjectedConstantTable) {
    // Index 0 of the injected table is left invalid, so a lookup must pass over it.
    MaterialConstantVariant invalid{"Mtl_test"};
    MaterialConstantVariant variant{"Mtl_test"};
    variant.valid = true;
    variant.skills[0] = 3.5f;
    variant.skills[8] = 0.75f;
    // Mask bits 0 and 8 select skills[0] and skills[8]; skills[1], outside the mask, stays 0.
    variant.skill_mask = 0x101;
    // Colours are given on a 0 to 255 scale, so 255 becomes 1.0 and diffuse stays white like the
    // neutral record.
    variant.colors[3] = 255.0f;  // diffuse red only
    variant.color_mask = 0x008;
    variant.has_albedo = true;
    variant.albedo = 12.0f;
    variant.has_texture_factor = true;
    variant.texture_factor = 0x80112233u;
    const std::array<MaterialConstantVariant, 2> variants{invalid, variant};
    // Every bucket lists 0, 7 and 1; with only two variants the lookup must pass over the invalid
    // index 0 and the out-of-range 7 to reach variant 1, whichever bucket the name falls in.
    const std::array<std::uint16_t, 3> list{0, 7, 1};
    MaterialConstantTable table;
    table.variants = variants;
    for (auto& bucket : table.buckets) bucket = list;

    NativeMaterialState state;
    configure_material_state(state, "MTL_TEST", 0, 50.0f, table);
    EXPECT_TRUE(state.source_known);
    EXPECT_EQ(state.skills[0], 3.5f);
    EXPECT_EQ(state.skills[8], 0.75f);
    EXPECT_EQ(state.skills[1], 0.0f);
    EXPECT_EQ(state.diffuse, (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(state.ambient, (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(state.specular, (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(state.albedo, 12.0f);
    EXPECT_EQ(state.texture_factor, 0x80112233u);
    // has_texture_factor applies the factor but sets no variant alpha.
    EXPECT_FALSE(state.variant_alpha_known);

    // These three calls are the only points of material_constant_bucket that this test pins down.
    EXPECT_EQ(material_constant_bucket(0, false, false, 0), 0u);
    EXPECT_EQ(material_constant_bucket(2, true, true, 3), 23u);
    EXPECT_EQ(material_constant_bucket(1, false, true, 0), 10u);
}

TEST(MaterialConfiguration, BitmapRasterTestsOverlayWithoutBitmapAlpha) {
    NativeMaterialState state;
    configure_material_state(state, "", entity_flag::overlay, 50.0f);
    // With bitmap alpha present, the overlay alpha test is dropped from both the base and the
    // fixed pass.
    configure_source_bitmap_raster(state, true, true);
    EXPECT_FALSE(state.raster.alpha_test);
    EXPECT_FALSE(state.fixed_pass.raster.alpha_test);
    configure_source_bitmap_raster(state, true, false);
    EXPECT_TRUE(state.raster.alpha_test);
    // Without bitmap alpha the test is switched on for every pass, down to passes[4]; a false
    // first argument switches it off again.
    EXPECT_TRUE(state.passes[4].raster.alpha_test);
    EXPECT_EQ(state.raster.alpha_reference, overlay_alpha_reference);
    configure_source_bitmap_raster(state, false, false);
    EXPECT_FALSE(state.raster.alpha_test);
}

TEST(ModelAlpha, DecisionsOfTheStatedCases) {
    OriginalModelAlphaInput translucent;
    translucent.translucent = true;
    translucent.alpha_percent = 40.0f;
    // 40 percent becomes alpha 0.4 with source-alpha blending and no depth writes.
    const OriginalModelAlphaDecision a = original_model_alpha_decision(translucent);
    EXPECT_TRUE(a.applies && a.blend);
    EXPECT_FALSE(a.depth_write);
    EXPECT_FLOAT_EQ(a.alpha, 0.4f);
    EXPECT_EQ(a.source_factor, blend_factor::source_alpha);
    EXPECT_EQ(a.destination_factor, blend_factor::inverse_source_alpha);

    OriginalModelAlphaInput opaque;
    opaque.has_entity_alpha = true;
    opaque.entity_alpha = 0.9995f;
    // An entity alpha of 0.9995 counts as opaque: the decision does not apply, yet it still
    // reports the alpha.
    const OriginalModelAlphaDecision b = original_model_alpha_decision(opaque);
    EXPECT_FALSE(b.applies || b.blend);
    EXPECT_TRUE(b.depth_write);
    EXPECT_EQ(b.alpha, 0.9995f);

    OriginalModelAlphaInput additive = translucent;
    additive.additive = true;
    // Additive blending uses a destination of one only while additive_one is set; otherwise it
    // uses inverse source alpha.
    EXPECT_EQ(original_model_alpha_decision(additive).destination_factor, blend_factor::one);
    additive.additive_one = false;
    EXPECT_EQ(original_model_alpha_decision(additive).destination_factor, blend_factor::inverse_source_alpha);

    OriginalModelAlphaInput bitmap;
    bitmap.bitmap_alpha = true;
    bitmap.has_entity_alpha = true;
    bitmap.entity_alpha = 0.3f;
    // Bitmap alpha turns on blending and drops depth writes, using the entity's alpha of 0.3.
    const OriginalModelAlphaDecision c = original_model_alpha_decision(bitmap);
    EXPECT_TRUE(c.blend);
    EXPECT_FALSE(c.depth_write);
    EXPECT_FLOAT_EQ(c.alpha, 0.3f);

    OriginalModelAlphaInput faded;
    faded.base_alpha = 0.5f;
    faded.explicit_alpha = true;
    faded.explicit_value = 0.125f;
    // An explicit value overrides the base alpha of 0.5; this case blends but still writes depth.
    const OriginalModelAlphaDecision d = original_model_alpha_decision(faded);
    EXPECT_TRUE(d.blend && d.depth_write);
    EXPECT_EQ(d.alpha, 0.125f);
}

TEST(ModelAlpha, MergeKeepsLockedFields) {
    RasterState raster;
    raster.depth_test = false;
    raster.alpha_test = true;
    raster.locks = raster_lock::blend | raster_lock::depth_write;
    // The fields are applies, blend, depth_write, the two factors and alpha.
    const OriginalModelAlphaDecision decision{true, true, false, blend_factor::source_alpha, blend_factor::one, 0.5f};
    // The locked blend and depth_write keep the raster's values (false, true) instead of the
    // decision's, the unlocked depth_test is switched on, and the factors follow the decision
    // despite the blend lock.
    const RasterState merged = apply_original_model_alpha(raster, decision);
    EXPECT_FALSE(merged.blend);
    EXPECT_TRUE(merged.depth_write);
    EXPECT_TRUE(merged.depth_test);
    EXPECT_EQ(merged.source_factor, blend_factor::source_alpha);
    EXPECT_EQ(merged.destination_factor, blend_factor::one);
    EXPECT_TRUE(merged.alpha_test);
    raster.locks |= raster_lock::depth_test;
    // Once depth_test is locked, the raster's false depth_test is kept.
    EXPECT_FALSE(apply_original_model_alpha(raster, decision).depth_test);
}

}  // namespace
}  // namespace vrel::rendering

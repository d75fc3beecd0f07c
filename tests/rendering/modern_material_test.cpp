// Enhanced material data from source materials and exact-name overrides.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "rendering/modern_material.hpp"

namespace vrel::rendering {
namespace {

using quality::ModernMaterialOverride;

// Specular RGB is (s, s / 2, 0) with alpha 1. colors_known 0x0FFF and power_known mark every
// colour and the power as known, so derivation can use them.
NativeMaterialState specular_material(float specular, float power) {
    NativeMaterialState state;
    state.specular = {specular, specular * 0.5f, 0.0f, 1.0f};
    state.colors_known = 0x0FFF;
    state.power = power;
    state.power_known = true;
    return state;
}

TEST(ModernMaterial, DerivedFromSpecularColourAndPower) {
    const ModernMaterialData data = quality::modern_material_data(specular_material(0.52f, 6.0f), "m", {});
    // origin is 0 when nothing is derived, 1 when derived from the source material and 2 when an
    // override applied, as these tests expect.
    EXPECT_EQ(data.origin, 1.0f);
    EXPECT_FLOAT_EQ(data.metallic, 0.5f);
    EXPECT_FLOAT_EQ(data.roughness, 0.5f);  // sqrt(2 / 8)
    EXPECT_FLOAT_EQ(data.reflectivity, 0.13f);

    NativeMaterialState partial = specular_material(0.52f, 6.0f);
    // Clearing bit 0x40 leaves a single specular channel unknown, and that alone drops the result
    // to the defaults below.
    partial.colors_known = 0x0FBF;  // specular green unknown
    const ModernMaterialData none = quality::modern_material_data(partial, "m", {});
    EXPECT_EQ(none.origin, 0.0f);
    EXPECT_EQ(none.metallic, 0.0f);
    EXPECT_EQ(none.roughness, 1.0f);

    const ModernMaterialData glossy = quality::modern_material_data(specular_material(0.0f, 1e9f), "m", {});
    // The power-based roughness sqrt(2 / (1e9 + 2)) is about 4.5e-5, yet the result is 0.045, so
    // near-zero roughness is raised to that value; zero specular gives metallic 0.
    EXPECT_FLOAT_EQ(glossy.roughness, 0.045f);
    EXPECT_EQ(glossy.metallic, 0.0f);
}

TEST(ModernMaterial, CubeTechniquesReflect) {
    NativeMaterialState car;
    car.technique = MaterialTechnique::cube_normal_car;
    car.skills[2] = 1.0f;
    car.skills[3] = 0.0f;
    // 0xC marks skills 2 and 3 as known.
    car.skills_known = 0xC;
    const ModernMaterialData paint = quality::modern_material_data(car, "Mtl_car3", {});
    EXPECT_EQ(paint.reflectivity, 0.35f);
    EXPECT_EQ(paint.metallic, 1.0f);
    EXPECT_EQ(paint.roughness, 1.0f);
    // The same state under a name that differs only in case gets no reflectivity.
    EXPECT_EQ(quality::modern_material_data(car, "mtl_car3", {}).reflectivity, 0.0f);  // exact names only

    car.skills[8] = 0.8f;
    // Marking skill 8 known (bit 0x100) makes its value, 0.8, the reflectivity in place of 0.35.
    car.skills_known |= 0x100;
    EXPECT_FLOAT_EQ(quality::modern_material_data(car, "Mtl_car3", {}).reflectivity, 0.8f);

    NativeMaterialState env;
    env.technique = MaterialTechnique::env_cube_alpha;
    // The high byte 0x33 is 51, and 51 / 255 = 0.2 is the reflectivity expected below.
    env.texture_factor = 0x33000000u;
    const ModernMaterialData glass = quality::modern_material_data(env, "x", {});
    EXPECT_FLOAT_EQ(glass.reflectivity, 0.2f);
    EXPECT_EQ(glass.origin, 1.0f);
    EXPECT_EQ(glass.roughness, 1.0f);
}

TEST(ModernMaterial, OverridesMatchExactNamesInOrder) {
    const NativeMaterialState state = specular_material(0.52f, 6.0f);
    // The second Mtl_x entry wins whole. Metallic and roughness come from it, and its absent
    // reflectivity leaves the source-derived 0.13 rather than taking 0.3 from the first entry. The
    // third entry's out-of-range reflectivity discards that entry, metallic and roughness
    // included.
    const std::vector<ModernMaterialOverride> overrides{
        {"Mtl_x", 0.1f, 0.2f, 0.3f},
        {"Mtl_x", 0.4f, 0.5f, std::nullopt},
        {"Mtl_x", 0.9f, 0.9f, 1.5f},  // ignored entirely
        {"mtl_x", 0.7f, 0.7f, 0.7f},  // another name
    };
    const ModernMaterialData data = quality::modern_material_data(state, "Mtl_x", overrides);
    EXPECT_EQ(data.origin, 2.0f);
    EXPECT_EQ(data.metallic, 0.4f);
    EXPECT_EQ(data.roughness, 0.5f);
    EXPECT_FLOAT_EQ(data.reflectivity, 0.13f);  // the source-derived value

    const std::vector<ModernMaterialOverride> unnamed{{"", 0.25f, 0.75f, std::nullopt}};
    // An empty override name matches only an empty material name.
    EXPECT_EQ(quality::modern_material_data(state, "", unnamed).origin, 2.0f);
    EXPECT_EQ(quality::modern_material_data(state, "a", unnamed).origin, 1.0f);
    // NaN metallic and roughness 1.5 each reject their entry, so the material keeps origin 1.
    const std::vector<ModernMaterialOverride> bad{{"a", NAN, 0.5f, std::nullopt}, {"a", 0.5f, 1.5f, std::nullopt}};
    EXPECT_EQ(quality::modern_material_data(state, "a", bad).origin, 1.0f);
}

}  // namespace
}  // namespace vrel::rendering

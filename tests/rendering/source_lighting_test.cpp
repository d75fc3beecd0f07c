// Visual state, lighting state and the per-draw lighting uniforms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "rendering/source_lighting.hpp"
#include "rendering/source_world_scans.hpp"
#include "support/exception_message.hpp"

namespace vrel::rendering {
namespace {

// Only the sun pan and tilt are set; every other world field keeps its default.
assets::WorldScene world_with_sun(float pan, float tilt) {
    assets::WorldScene world;
    world.sun_pan = pan;
    world.sun_tilt = tilt;
    return world;
}

// A material whose values are all known: the lighting verdict depends on the rest.
NativeMaterialState known_material(float albedo, float ambient) {
    NativeMaterialState material;
    material.ambient = {ambient, ambient, ambient, 1.0f};
    material.diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
    // Test 769 clears bit 0 of this mask (0x0FFE), and the verdict becomes unknown, so every bit
    // here counts.
    material.colors_known = 0x0FFF;
    material.power_known = true;
    material.albedo_known = true;
    material.albedo = albedo;
    return material;
}

// Sun at pan 0 and tilt 0 with the camera at the origin. Most tests start from this state.
SourceLightingState game_state() {
    const assets::WorldScene world = world_with_sun(0.0f, 0.0f);
    return source_lighting_state(world, source_game_visual_state(world, {0, 0, 0}, {0, 0, 0}));
}

// Turns each normalised ambient channel back to a rounded 0 to 255 byte, so expectations read as
// bytes.
std::array<std::uint32_t, 3> ambient_bytes(const SourceLightingUniforms& u) {
    return {static_cast<std::uint32_t>(std::lround(u.globalAmbient[0] * 255)),
            static_cast<std::uint32_t>(std::lround(u.globalAmbient[1] * 255)),
            static_cast<std::uint32_t>(std::lround(u.globalAmbient[2] * 255))};
}

// A sun at pan 0 and tilt 0 points along -X, and its position is 100000 along +X. The colour is
// 128 / 255 ≈ 0.50196 per channel. The view position (1, 2, 3) is stored in source order as (1, 3,
// 2).
TEST(VisualState, BuiltFromAWorld) {
    const assets::WorldScene world = world_with_sun(0.0f, 0.0f);
    const NativeGameVisualState visual = source_game_visual_state(world, {1, 2, 3}, {0, 0, 0});
    EXPECT_TRUE(visual.sun_valid && visual.view_valid);
    EXPECT_FALSE(visual.fog_enabled);
    EXPECT_EQ(visual.fog_start, 100.2177734375f);
    EXPECT_EQ(visual.fog_end, 1000.2177734375f);
    EXPECT_EQ(visual.view_flags, 0xC000u);
    EXPECT_EQ(visual.view_flags_known, 0xFFFFFFFFu);
    EXPECT_EQ(visual.sun_direction, (std::array<float, 3>{-1, 0, 0}));
    EXPECT_EQ(visual.sun_position, (std::array<float, 3>{100000, 0, 0}));
    EXPECT_EQ(visual.sun_color, (std::array<float, 4>{0.50196081f, 0.50196081f, 0.50196081f, 1.0f}));
    EXPECT_EQ(visual.view_position, (std::array<float, 3>{1, 3, 2}));  // source order x, z, y
    EXPECT_EQ(visual.view_direction, (std::array<float, 3>{1, 0, 0}));
    // The engine view with its middle columns exchanged.
    std::array<float, 16> expected = game::source_view_matrix({1, 2, 3}, {0, 0, 0});
    // Exchanges columns 1 and 2, elements 4 to 7 and 8 to 11.
    for (int i = 0; i < 4; ++i) std::swap(expected[4 + i], expected[8 + i]);
    EXPECT_EQ(visual.world_to_view, expected);

    // A default-constructed state is invalid, yet its view flags already equal 0xC000.
    const NativeGameVisualState fresh;
    EXPECT_FALSE(fresh.sun_valid || fresh.view_valid);
    EXPECT_EQ(fresh.view_flags, 0xC000u);
}

TEST(VisualState, SunAnglesMustFitTheEngineNumbers) {
    // A NaN tilt, and a pan of 2097152, which times 1024 is 2^31, one past the largest signed
    // 32-bit value. Both make the Var conversion throw out_of_range.
    const float bad[][2] = {{0.0f, std::numeric_limits<float>::quiet_NaN()}, {2097152.0f, 0.0f}};
    for (const auto& angles : bad) {
        const assets::WorldScene world = world_with_sun(angles[0], angles[1]);
        try {
            source_game_visual_state(world, {}, {});
            FAIL() << angles[0];
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "Original var conversion exceeds supported signed range");
        }
    }
    const assets::WorldScene down = world_with_sun(0.0f, -90.0f);
    const NativeGameVisualState visual = source_game_visual_state(down, {}, {});
    // A vertical sun: the direction is all height, the second component in source order (x, z, y).
    EXPECT_NEAR(std::fabs(visual.sun_direction[1]), 1.0f, 1e-6);
    EXPECT_NEAR(visual.sun_direction[0], 0.0f, 1e-6);
}

TEST(VisualState, InspectionNeedsAKnownProjection) {
    const assets::WorldScene world = world_with_sun(0.0f, 0.0f);
    // A default CameraState has no known projection, so inspection lighting refuses it.
    CameraState camera;
    try {
        source_inspection_visual_state(world, camera);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Original inspection lighting requires the actual camera view matrix");
    }
    camera = game::default_hud_camera(640, 480);
    camera.position = {1, 2, 3};
    const NativeGameVisualState visual = source_inspection_visual_state(world, camera);
    EXPECT_TRUE(visual.view_valid);
    EXPECT_EQ(visual.view_position, (std::array<float, 3>{1, 3, 2}));
    // HUD view rows -Y, Z, -X: the third row is (-1, 0, 0), so the view looks along +X.
    EXPECT_EQ(visual.view_direction, (std::array<float, 3>{1, 0, 0}));
    // The HUD view holds -1 at element 2; world_to_view holds 1 there.
    EXPECT_EQ(visual.world_to_view[2], 1.0f);  // element 2 negated
}

TEST(VisualState, InverseViewMatrix) {
    const assets::WorldScene world = world_with_sun(0.0f, 0.0f);
    const NativeGameVisualState visual = source_game_visual_state(world, {5, 6, 7}, {30, 10, 0});
    const std::array<float, 16> inverse = source_inverse_view_matrix(visual);
    // The inverse maps the eye origin back to the view position in source order.
    EXPECT_NEAR(inverse[12], 5.0f, 1e-4);
    EXPECT_NEAR(inverse[13], 7.0f, 1e-4);
    EXPECT_NEAR(inverse[14], 6.0f, 1e-4);
    // A matrix without an inverse is refused: all zeros, or the second row equal to the first.
    std::array<float, 16> repeated = visual.world_to_view;
    // Copies row 0 into row 1 in every column, so the determinant is zero.
    for (int column = 0; column < 4; ++column) repeated[column * 4 + 1] = repeated[column * 4];
    for (const std::array<float, 16>& matrix : {std::array<float, 16>{}, repeated}) {
        NativeGameVisualState singular = visual;
        singular.world_to_view = matrix;
        EXPECT_EQ(test::message_of([&] { source_inverse_view_matrix(singular); }),
                  "Original source view matrix is singular");
    }
}

// The state holds a single light. sun_slot reads 1 while the sun's data sits in lights[0], and
// lights[1] stays zero.
TEST(LightingState, TheSunIsTheOnlyLight) {
    const SourceLightingState state = game_state();
    EXPECT_EQ(state.light_count, 1u);
    EXPECT_EQ(state.sun_slot, 1u);
    EXPECT_TRUE(state.sun_known && state.lights_known && state.view_known && state.sun_valid);
    EXPECT_TRUE(state.range_fog);
    EXPECT_EQ(state.fog_mode, 3u);
    EXPECT_EQ(state.fog_params, (std::array<float, 4>{100.2177734375f, 1000.2177734375f, 1.0f, 0.0f}));
    EXPECT_TRUE(state.view_shaders_enabled);  // the default VIEW flags 0xC000 leave 0x1000 clear
    EXPECT_TRUE(state.view_shader_flag_known);
    const VrelSourceLight& sun = state.lights[0];
    // The light's diffuse alpha is 0 even though the visual sun colour has alpha 1.
    EXPECT_EQ(sun.diffuse, (std::array<float, 4>{0.50196081f, 0.50196081f, 0.50196081f, 0.0f}));
    EXPECT_EQ(sun.specular, sun.diffuse);
    EXPECT_EQ(sun.positionRange, (std::array<float, 4>{100000, 0, 0, 0}));
    EXPECT_EQ(sun.directionType, (std::array<float, 4>{-1, 0, 0, 3}));
    EXPECT_EQ(sun.attenuationFalloff, (std::array<float, 4>{1, 0, 0, 0}));
    EXPECT_EQ(sun.coneEnabled, (std::array<float, 4>{0, 0, 1, 0}));
    EXPECT_EQ(state.lights[1].diffuse, (std::array<float, 4>{}));
    SourceLightingState published = state;
    // Publishing stores the view ambient value and marks it known.
    publish_source_view_ambient(published, 12, true);
    EXPECT_EQ(published.effective_ambient, 12);
    EXPECT_TRUE(published.effective_ambient_known);
}

// Each case sets the view flags, the entity ambient and the technique and checks the ambient
// bytes. The base grey is 127. In the case with entity ambient 200, the value is clamped to 127
// and added to 127, giving 254. In the case with -0.5, it floors to -1, giving 126.
TEST(LightingUniforms, AmbientChannels) {
    const SourceLightingState state = game_state();
    NativeMaterialState material;
    SourceEntityLightingCache cache;
    struct Case {
        std::uint32_t flags;
        float entity_ambient;
        MaterialTechnique technique;
        std::array<std::uint32_t, 3> bytes;
    };
    const Case cases[] = {
        {0, 0.0f, MaterialTechnique::fixed_function, {127, 127, 127}},
        {0x08000000, 55.0f, MaterialTechnique::fixed_function, {128, 128, 128}},
        {0x20000, -20.0f, MaterialTechnique::fixed_function, {255, 255, 236}},
        {0x20000 | 0x200000, -20.0f, MaterialTechnique::fixed_function, {107, 107, 107}},
        {0x20000, 25.0f, MaterialTechnique::multi_texture4a, {250, 250, 250}},
        {0x20000, 26.0f, MaterialTechnique::multi_texture5c, {255, 255, 255}},
        {0, 200.0f, MaterialTechnique::fixed_function, {254, 254, 254}},  // 127 clamp + 127
        {0, -0.5f, MaterialTechnique::fixed_function, {126, 126, 126}},   // floors toward minus infinity
    };
    // One material and cache serve every case; only entity_ambient and technique change between
    // them.
    for (const Case& c : cases) {
        material.entity_ambient = c.entity_ambient;
        material.technique = c.technique;
        const SourceLightingUniforms u =
            source_lighting_uniforms(state, material, c.flags, nullptr, &cache, nullptr, nullptr);
        EXPECT_EQ(ambient_bytes(u), c.bytes) << c.flags << " " << c.entity_ambient;
        EXPECT_EQ(u.globalAmbient[3], 0.0f);
    }
    // Offsets are blue, green, red; a light colour adds where the range is not positive.
    cache.brightness_offset = {-100, 0, 100};
    cache.light_color = {physics::Var(2048), physics::Var(4096), physics::Var(8192)};
    material.entity_ambient = 0.0f;
    material.technique = MaterialTechnique::fixed_function;
    const SourceLightingUniforms lit =
        source_lighting_uniforms(state, material, 0x80000, nullptr, &cache, nullptr, nullptr);
    // R = 227 + 8, G = 127 + 4, B = 27 + 2: no channel above 255.
    EXPECT_EQ(ambient_bytes(lit), (std::array<std::uint32_t, 3>{235, 131, 29}));
    // The red channel reaches 127 + 383 = 510, so all channels are scaled by 255 / 510. Green and
    // blue at 127 come out as 63.
    cache.brightness_offset = {0, 0, 383};  // R 510: every channel scaled by 255 / 510
    const SourceLightingUniforms scaled =
        source_lighting_uniforms(state, material, 0, nullptr, &cache, nullptr, nullptr);
    EXPECT_EQ(ambient_bytes(scaled), (std::array<std::uint32_t, 3>{255, 63, 63}));
}

// With a valid lookup, the ambient 127 is replaced by ambient_lookup[127]. Once both direct flags
// are set and the maximum texture size is above 512, the raw 127 is used instead; 512 itself does
// not qualify.
TEST(LightingUniforms, DeviceLookupTranslatesTheAmbient) {
    const SourceLightingState state = game_state();
    NativeMaterialState material;
    SourceLightingDeviceState device;
    device.capabilities_known = true;
    device.ambient_lookup = source_default_ambient_lookup();
    device.ambient_lookup_valid = true;
    const SourceLightingUniforms u = source_lighting_uniforms(state, material, 0, nullptr, nullptr, nullptr, &device);
    const std::uint32_t looked_up = device.ambient_lookup[127];
    EXPECT_EQ(ambient_bytes(u), (std::array<std::uint32_t, 3>{looked_up, looked_up, looked_up}));
    device.direct_ambient_a = device.direct_ambient_b = true;
    device.max_texture_size = 513;
    EXPECT_TRUE(source_ambient_direct_capable(device));
    EXPECT_EQ(ambient_bytes(source_lighting_uniforms(state, material, 0, nullptr, nullptr, nullptr, &device)),
              (std::array<std::uint32_t, 3>{127, 127, 127}));
    device.max_texture_size = 512;
    EXPECT_FALSE(source_ambient_direct_capable(device));
}

// Albedo 50 keeps the full sun grey and sets coneEnabled[2] to 1. Albedo 0 scales diffuse and
// specular by 27 / 127 and clears coneEnabled[2].
TEST(LightingUniforms, SunIntensityFollowsTheAlbedo) {
    const SourceLightingState state = game_state();
    const float grey = 0.50196081f;
    const SourceLightingUniforms full =
        source_lighting_uniforms(state, known_material(50.0f, 0.0f), 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(full.lights[0].diffuse, (std::array<float, 4>{grey, grey, grey, 0.0f}));
    EXPECT_EQ(full.lights[0].coneEnabled[2], 1.0f);
    const SourceLightingUniforms dark =
        source_lighting_uniforms(state, known_material(0.0f, 0.0f), 0, nullptr, nullptr, nullptr, nullptr);
    const float k = static_cast<float>(27.0 / 127.0);
    EXPECT_EQ(dark.lights[0].diffuse[0], grey * k);
    EXPECT_EQ(dark.lights[0].specular[1], grey * k);
    EXPECT_EQ(dark.lights[0].coneEnabled[2], 0.0f);
    EXPECT_EQ(full.materialParams, (std::array<float, 4>{0.0f, 2.0f, 0.0f, 0.0f}));
    EXPECT_EQ(full.controls, (std::array<std::uint32_t, 4>{1, 1, 1, 0}));
}

TEST(LightingUniforms, KnownVerdict) {
    const SourceLightingState state = game_state();
    // Black ambient, albedo 0: known without cache and device.
    EXPECT_EQ(
        source_lighting_uniforms(state, known_material(0.0f, 0.0f), 0, nullptr, nullptr, nullptr, nullptr).status[0],
        1u);
    // A lit sun needs a cache whose brightness is known.
    EXPECT_EQ(
        source_lighting_uniforms(state, known_material(50.0f, 0.0f), 0, nullptr, nullptr, nullptr, nullptr).status[0],
        0u);
    // brightness_known alone is enough to make the lit-sun case known.
    SourceEntityLightingCache cache;
    cache.brightness_known = true;
    EXPECT_EQ(
        source_lighting_uniforms(state, known_material(50.0f, 0.0f), 0, nullptr, &cache, nullptr, nullptr).status[0],
        1u);
    // A non-black ambient also needs a reproducing device and known ambient inputs.
    const NativeMaterialState ambient = known_material(0.0f, 0.5f);
    // A capable device with known offsets is not yet enough. The view ambient must also be
    // published, and dropping either the cache or the device makes the verdict unknown again.
    SourceLightingDeviceState device;
    device.capabilities_known = device.direct_ambient_a = device.direct_ambient_b = true;
    device.max_texture_size = 4096;
    cache.brightness_offset_known = true;
    EXPECT_EQ(source_lighting_uniforms(state, ambient, 0, nullptr, &cache, nullptr, &device).status[0], 0u);
    SourceLightingState published = state;
    publish_source_view_ambient(published, 0, true);
    EXPECT_EQ(source_lighting_uniforms(published, ambient, 0, nullptr, &cache, nullptr, &device).status[0], 1u);
    EXPECT_EQ(source_lighting_uniforms(published, ambient, 0, nullptr, &cache, nullptr, nullptr).status[0], 0u);
    EXPECT_EQ(source_lighting_uniforms(published, ambient, 0, nullptr, nullptr, nullptr, &device).status[0], 0u);
    // Under bit 19 the light range must be known too.
    EXPECT_EQ(source_lighting_uniforms(published, ambient, 0x80000, nullptr, &cache, nullptr, &device).status[0], 0u);
    NativeMaterialState unknown_colours = known_material(0.0f, 0.0f);
    unknown_colours.colors_known = 0x0FFE;
    EXPECT_EQ(source_lighting_uniforms(state, unknown_colours, 0, nullptr, nullptr, nullptr, nullptr).status[0], 0u);
    NativeMaterialState nan_ambient = known_material(0.0f, 0.0f);
    nan_ambient.ambient[1] = std::numeric_limits<float>::quiet_NaN();
    // A NaN in any ambient channel also makes the verdict unknown.
    EXPECT_EQ(source_lighting_uniforms(state, nan_ambient, 0, nullptr, nullptr, nullptr, nullptr).status[0], 0u);
}

// With fog enabled, status is {1, 1, 1, 3}. View flags 0x100000 or 0x08000000 set status[2] to 0.
TEST(LightingUniforms, FogAndAlphaOptions) {
    SourceLightingState state = game_state();
    state.fog_enabled = true;
    const NativeMaterialState material = known_material(0.0f, 0.0f);
    EXPECT_EQ(source_lighting_uniforms(state, material, 0, nullptr, nullptr, nullptr, nullptr).status,
              (std::array<std::uint32_t, 4>{1, 1, 1, 3}));
    EXPECT_EQ(source_lighting_uniforms(state, material, 0x100000, nullptr, nullptr, nullptr, nullptr).status[2], 0u);
    EXPECT_EQ(source_lighting_uniforms(state, material, 0x08000000, nullptr, nullptr, nullptr, nullptr).status[2], 0u);

    const SourceLightingUniforms none =
        source_lighting_uniforms(state, material, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(none.options, (std::array<std::uint32_t, 4>{1, 0, 0, 1}));
    // An alpha decision whose applies flag is false sets options to {1, 1, 2, 1} and passes its
    // 0.25 into diffuse alpha. Setting applies to true changes options[2] to 4.
    OriginalModelAlphaDecision decision{false, false, true, 2, 3, 0.25f};
    const SourceLightingUniforms skipped =
        source_lighting_uniforms(state, material, 0, &decision, nullptr, nullptr, nullptr);
    EXPECT_EQ(skipped.options, (std::array<std::uint32_t, 4>{1, 1, 2, 1}));
    EXPECT_EQ(skipped.diffuse[3], 0.25f);
    decision.applies = true;
    EXPECT_EQ(source_lighting_uniforms(state, material, 0, &decision, nullptr, nullptr, nullptr).options[2], 4u);

    // The draw state's technique decides the terrain ambient.
    NativeMaterialState terrain;
    // The draw state's technique, multi_texture4c, applies here. An entity ambient of -117 leaves
    // 127 - 117 = 10, which becomes 100.
    const OriginalMaterialDrawState draw{MaterialTechnique::multi_texture4c, nullptr, 0};
    terrain.entity_ambient = -117.0f;  // 127 - 117 = 10, times ten
    EXPECT_EQ(ambient_bytes(source_lighting_uniforms(state, terrain, 0, nullptr, nullptr, &draw, nullptr)),
              (std::array<std::uint32_t, 3>{100, 100, 100}));
}

// A black, albedo-0 view entity is known, with status[1] = 0 and a zero view position. An albedo
// of 0.5 or an ambient of 0.2 makes it unknown.
TEST(LightingUniforms, ViewEntities) {
    NativeMaterialState hud = known_material(0.0f, 0.0f);
    const SourceLightingUniforms u = source_view_entity_uniforms(hud, 0, nullptr);
    EXPECT_EQ(u.status[0], 1u);
    EXPECT_EQ(u.status[1], 0u);
    EXPECT_EQ(u.viewPosition, (std::array<float, 4>{}));
    hud.albedo = 0.5f;
    EXPECT_EQ(source_view_entity_uniforms(hud, 0, nullptr).status[0], 0u);
    EXPECT_EQ(source_view_entity_uniforms(known_material(0.0f, 0.2f), 0, nullptr).status[0], 0u);
}

// The default table starts at 11 and reaches 255. The loop checks that no entry is lower than the
// one before it.
TEST(AmbientLookup, DefaultTable) {
    const std::array<std::uint8_t, 256> table = source_default_ambient_lookup();
    EXPECT_EQ(table[0], 11);
    EXPECT_EQ(table[1], 22);
    EXPECT_EQ(table[128], 186);
    EXPECT_EQ(table[255], 255);
    for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LE(table[i - 1], table[i]);
}

// The public scans answer false even for an empty world with info_flags 4; the detail forms with
// true as the last argument answer true. The floor scan needs a trace distance of exactly raw
// 61440 and the floor enabled. Without info_flags 4, only the floor scan fails.
TEST(WorldScans, AnswerFalseUnlessTheRootIsKnownEmpty) {
    const SourceFloorTraceControls controls{physics::Var(61440), physics::Var(1024), physics::Var(1024), true, true};
    assets::WorldScene empty;
    empty.info_flags = 4;
    EXPECT_FALSE(source_scene_no_linked_brightness_writes(empty));
    EXPECT_FALSE(source_scene_no_floor_hits(empty, controls));
    EXPECT_TRUE(detail::no_linked_brightness_writes(empty, true));
    EXPECT_TRUE(detail::no_floor_hits(empty, controls, true));

    SourceFloorTraceControls other = controls;
    other.trace_distance = physics::Var(61441);
    EXPECT_FALSE(detail::no_floor_hits(empty, other, true));
    other = controls;
    other.floor_enabled = false;
    EXPECT_FALSE(detail::no_floor_hits(empty, other, true));
    assets::WorldScene no_floor_flag;
    EXPECT_FALSE(detail::no_floor_hits(no_floor_flag, controls, true));
    EXPECT_TRUE(detail::no_linked_brightness_writes(no_floor_flag, true));

    // An entity naming a file, or pointing at a model index past the model list, makes both scans
    // answer false.
    assets::WorldScene unresolved;
    unresolved.info_flags = 4;
    unresolved.entities.push_back({});
    unresolved.entities.back().file = "x.mdl";
    EXPECT_FALSE(detail::no_linked_brightness_writes(unresolved, true));
    EXPECT_FALSE(detail::no_floor_hits(unresolved, controls, true));
    unresolved.entities.back().file.clear();
    unresolved.entities.back().model = 0;  // beyond the empty model list
    EXPECT_FALSE(detail::no_linked_brightness_writes(unresolved, true));

    // A model entry with an empty image fails. A 4 by 4 image passes, and adding a binding model
    // path fails again.
    assets::WorldScene sprite;
    sprite.models.emplace_back();  // no model and an empty sprite image
    EXPECT_FALSE(detail::no_linked_brightness_writes(sprite, true));
    sprite.models.back().image.width = sprite.models.back().image.height = 4;
    EXPECT_TRUE(detail::no_linked_brightness_writes(sprite, true));
    sprite.models.back().binding_model_path = "alt.mdl";
    EXPECT_FALSE(detail::no_linked_brightness_writes(sprite, true));
}

// Calling with (true, false) resets brightness to 127, leaves it unknown and marks offsets known.
// Calling with (true, true) also marks brightness known. Calling with (false, true) clears both
// flags, sets light_color to raw 0x20000, which is 128 units at 1024 per unit, and leaves it
// unknown.
TEST(WorldScans, CacheInitialisation) {
    std::vector<SourceEntityLightingCache> caches(2);
    caches[0].brightness = 3;
    initialize_source_entity_lighting_caches(caches, true, false);
    EXPECT_EQ(caches[0].brightness, 127);
    EXPECT_FALSE(caches[0].brightness_known);
    EXPECT_TRUE(caches[1].brightness_offset_known);
    initialize_source_entity_lighting_caches(caches, true, true);
    EXPECT_TRUE(caches[1].brightness_known);
    initialize_source_entity_lighting_caches(caches, false, true);
    EXPECT_FALSE(caches[0].brightness_known || caches[0].brightness_offset_known);
    EXPECT_EQ(caches[0].light_color[0].raw(), 0x20000);
    EXPECT_FALSE(caches[0].light_color_known);
}

}  // namespace
}  // namespace vrel::rendering

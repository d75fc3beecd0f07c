/*
 * Declares the stages that turn a world and a view into the source game's fixed-function lighting
 * uniforms. A NativeGameVisualState built from the world sun and a camera feeds
 * source_lighting_state. publish_source_view_ambient then adds the view's ambient.
 * source_lighting_uniforms combines that shared state with a material, the draw flags, an optional
 * per-entity cache and an optional device state into one uniform block per draw. The
 * static_asserts pin the byte layout of that block, and the scans and
 * initialize_source_entity_lighting_caches decide which cache values count as known.
 */
#pragma once

// The inputs of the source game's fixed-function vertex lighting and fog: the
// visual state of a view, the lighting state derived from it and the per-draw
// uniform block `VrelSourceLighting` (std140, 1152 bytes) that both renderers
// and the user interface upload unchanged. Vectors are in the source shaders'
// order (x, z, y) of the engine's world axes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "assets/world.hpp"
#include "physics/native_numeric.hpp"
#include "rendering/material_state.hpp"
#include "rendering/render_scene.hpp"
#include "rendering/source_camera.hpp"

namespace vrel::rendering {

// Filled in two steps: world_visuals sets the sun and fog fields, then a view builder sets
// view_position, view_direction and world_to_view and marks view_valid.
struct NativeGameVisualState {
    std::array<float, 4> sun_color{};
    std::array<float, 3> sun_direction{};
    std::array<float, 3> view_position{};
    std::array<float, 3> sun_position{};
    bool sun_valid = false;
    std::array<float, 3> view_direction{};
    std::array<float, 16> world_to_view{};
    bool view_valid = false;
    // 0xC000 leaves bit 0x1000 clear, so view shaders count as enabled, and every flag bit starts
    // out known.
    std::uint32_t view_flags = 0xC000;
    std::uint32_t view_flags_known = 0xFFFFFFFFu;
    std::array<float, 4> fog_color{};
    float fog_start = 0.0f;
    float fog_end = 0.0f;
    // world_visuals leaves this false, so fog_on in the uniforms stays off unless a caller sets
    // it.
    bool fog_enabled = false;
};

// A Direct3D 9 light as the shader's `VrelSourceLight`: seven vec4, 112 bytes.
struct VrelSourceLight {
    std::array<float, 4> diffuse{};
    std::array<float, 4> specular{};
    std::array<float, 4> ambient{};
    std::array<float, 4> positionRange{};
    std::array<float, 4> directionType{};
    std::array<float, 4> attenuationFalloff{};
    std::array<float, 4> coneEnabled{};
};
static_assert(sizeof(VrelSourceLight) == 112);

struct SourceLightingState {
    // Eight slots; source_lighting_state writes only slot 0, the sun, and sets light_count to 1.
    std::array<VrelSourceLight, 8> lights{};
    std::array<float, 4> fog_color{};
    std::array<float, 16> world_to_view{};
    std::array<float, 4> view_position{};
    std::array<float, 4> fog_params{};
    std::uint32_t light_count = 0;
    std::uint32_t sun_slot = 0;
    // Written only by publish_source_view_ambient. It is added to each non-sky-lit draw's entity
    // ambient before the clamp to ±127.
    std::int32_t effective_ambient = 0;
    bool effective_ambient_known = false;
    bool sun_valid = false;
    bool sun_known = false;
    bool lights_known = false;
    bool view_known = false;
    bool view_shaders_enabled = false;
    bool view_shader_flag_known = false;
    bool fog_enabled = false;
    bool range_fog = false;
    // 1 exponential, 2 squared exponential, 3 linear, 0 none.
    std::uint32_t fog_mode = 0;
};

// The byte image of the uniform block `VrelSourceLighting`, std140.
struct SourceLightingUniforms {
    std::array<VrelSourceLight, 8> lights{};
    std::array<float, 16> worldToView{};
    std::array<float, 4> viewPosition{};
    std::array<float, 4> globalAmbient{};
    std::array<float, 4> fogColor{};
    std::array<float, 4> fogParams{};
    std::array<float, 4> diffuse{};
    std::array<float, 4> ambient{};
    std::array<float, 4> specular{};
    std::array<float, 4> emissive{};
    std::array<float, 4> materialParams{};
    std::array<std::uint32_t, 4> controls{};
    std::array<std::uint32_t, 4> status{};
    std::array<std::uint32_t, 4> options{};
};
// Eight 112-byte lights fill the first 896 bytes, so worldToView starts there, and the three uint
// vec4 blocks close the 1152 bytes from offset 1104.
static_assert(sizeof(SourceLightingUniforms) == 1152);
static_assert(offsetof(SourceLightingUniforms, worldToView) == 896);
static_assert(offsetof(SourceLightingUniforms, controls) == 1104);

struct SourceLightingDeviceState {
    std::uint32_t max_texture_size = 0;
    bool direct_ambient_a = false;
    bool direct_ambient_b = false;
    bool capabilities_known = false;
    // Consulted only when the device is not direct-capable, and then only for channels already in
    // 0..255.
    std::array<std::uint8_t, 256> ambient_lookup{};
    bool ambient_lookup_valid = false;
};

struct SourceFloorTraceControls {
    // no_floor_hits accepts only a raw value of exactly 61440, and only with both enable flags
    // set.
    physics::Var trace_distance;
    physics::Var parameter_a;
    physics::Var parameter_b;
    bool trace_enabled = false;
    bool floor_enabled = false;
};

// The cache that stands in for a draw without one.
inline constexpr SourceEntityLightingCache unknown_cache{};

NativeGameVisualState source_game_visual_state(const assets::WorldScene& world, physics::Vec3 position,
                                               physics::Vec3 angles);
NativeGameVisualState source_inspection_visual_state(const assets::WorldScene& world, const CameraState& camera);
std::array<float, 16> source_inverse_view_matrix(const NativeGameVisualState& visual);
SourceLightingState source_lighting_state(const assets::WorldScene& world, const NativeGameVisualState& visual);
void publish_source_view_ambient(SourceLightingState& state, int effective_ambient, bool known);
SourceLightingUniforms source_lighting_uniforms(const SourceLightingState& state, const NativeMaterialState& material,
                                                std::uint32_t flags, const OriginalModelAlphaDecision* decision,
                                                const SourceEntityLightingCache* cache,
                                                const OriginalMaterialDrawState* draw,
                                                const SourceLightingDeviceState* device);
SourceLightingUniforms source_view_entity_uniforms(const NativeMaterialState& material, std::uint32_t flags,
                                                   const OriginalModelAlphaDecision* decision);
bool source_ambient_direct_capable(const SourceLightingDeviceState& device);
std::array<std::uint8_t, 256> source_default_ambient_lookup();
bool source_scene_no_linked_brightness_writes(const assets::WorldScene& world);
bool source_scene_no_floor_hits(const assets::WorldScene& world, const SourceFloorTraceControls& controls);
void initialize_source_entity_lighting_caches(std::span<SourceEntityLightingCache> caches, bool no_floor_hits,
                                              bool no_linked_brightness_writes);

}  // namespace vrel::rendering

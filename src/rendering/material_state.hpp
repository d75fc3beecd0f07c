/*
 * Declares the material record that one draw carries through the renderer, the value types around
 * it, and the functions that fill and read it. configure_material_state derives samplers, the
 * fixed-function pass, up to five technique passes and colour values from a technique chosen by
 * material_from_effect or technique_from_path. configure_source_bitmap_raster then adjusts alpha
 * testing, and renderers read textures by role through material_texture and passes through
 * original_material_draw_state. Per-draw blending comes from original_model_alpha_decision and
 * reaches a RasterState through apply_original_model_alpha, which keeps every field whose
 * raster_lock bit is set.
 */
#pragma once

// The renderer-neutral material of one draw: the source game's technique,
// texture slots, colours and skills, fixed-function pass and technique passes,
// and the functions renderers call while drawing.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/source_profile.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::rendering {

// 0 fixed function, 1 to 19 the source effect files, 20 unknown or invalid selectors.
enum class MaterialTechnique : std::uint32_t {
    // Values 1 to 19 follow the order of the effect-name table, entry i giving value i + 1, and
    // the material code tests contiguous ranges of them (7 to 11, 13 to 18 and others), so members
    // must not be reordered or renumbered.
    fixed_function = 0,
    normal_optim = 1,
    normal_tile_optim = 2,
    normal_tile_spec = 3,
    normal_mix = 4,
    normal_t_opt_golge = 5,
    normal_t_spc_golge = 6,
    cube_normal_optim = 7,
    cube_normal_car = 8,
    cube_normal_mix = 9,
    env_cube_mix = 10,
    env_cube_alpha = 11,
    shadow_map = 12,
    multi_texture4a = 13,
    multi_texture4b = 14,
    multi_texture4c = 15,
    multi_texture5a = 16,
    multi_texture5b = 17,
    multi_texture5c = 18,
    water_entskin = 19,
    // Returned for any effect name outside the table; material_has_required_textures rejects it
    // when effects are on.
    unknown = 20,
};

// Each role maps to a texture slot per technique through material_texture; base is slot 0 for
// every technique, and the other roles apply to only some techniques.
enum class TextureRole : std::uint8_t { base = 0, normal = 1, light = 2, cube = 3, terrain = 4, bump = 5 };

// Address modes: 0 repeat, 1 clamp to edge, 2 mirrored repeat, 3 the texture's default.
struct SamplerState {
    // Every address mode defaults to 3, so a reset sampler keeps the texture's default until
    // configure_material_state addresses it.
    std::uint8_t address_u = 3;
    std::uint8_t address_v = 3;
    std::uint8_t address_w = 3;
    // Both are set to 1 for the water technique's slots 0 and 4 and for every terrain pass
    // sampler.
    std::uint8_t linear = 0;
    std::uint8_t filter_set = 0;
    friend bool operator==(const SamplerState&, const SamplerState&) = default;
};

// Blend factors: 0 zero, 1 one, 2 source alpha, 3 one minus source alpha.
namespace blend_factor {
inline constexpr std::uint8_t zero = 0;
inline constexpr std::uint8_t one = 1;
inline constexpr std::uint8_t source_alpha = 2;
inline constexpr std::uint8_t inverse_source_alpha = 3;
}  // namespace blend_factor

// Fields of RasterState::locks that later decisions must not replace.
namespace raster_lock {
inline constexpr std::uint8_t blend = 0x01;
inline constexpr std::uint8_t depth_test = 0x02;
inline constexpr std::uint8_t depth_write = 0x04;
inline constexpr std::uint8_t source_factor = 0x08;
inline constexpr std::uint8_t destination_factor = 0x10;
inline constexpr std::uint8_t alpha_test = 0x20;
}  // namespace raster_lock

// The alpha reference of OVERLAY materials (float bits 0x3EC8C8C9).
inline constexpr float overlay_alpha_reference = 0.39215687f;

// Defaults describe an opaque draw with depth test and depth write on and factors one and zero.
struct RasterState {  // no colour-key cutout flag or completeness byte: every state is uncut and exact
    bool blend = false;
    bool depth_test = true;
    bool depth_write = true;
    std::uint8_t source_factor = blend_factor::one;
    std::uint8_t destination_factor = blend_factor::zero;
    bool alpha_test = false;
    float alpha_reference = 0.0f;
    bool transform_flag = false;
    bool texture_alpha_only = false;
    // Bits from raster_lock; a set bit keeps that field through apply_original_model_alpha and,
    // for alpha_test, through configure_source_bitmap_raster.
    std::uint8_t locks = 0;
    friend bool operator==(const RasterState&, const RasterState&) = default;
};

// One technique pass; terrain passes 1 onwards set stage_mode 4 and texture_selector to their own
// index, and scale holds the u and v texture-coordinate scale from the terrain scale table.
struct MaterialPass {
    std::uint8_t stage_mode = 0;
    std::uint8_t texture_selector = 0;
    std::uint8_t stage_flag = 0;
    std::uint8_t reserved = 0;
    std::array<float, 2> scale{1.0f, 1.0f};
    SamplerState sampler;
    RasterState raster;
    friend bool operator==(const MaterialPass&, const MaterialPass&) = default;
};

// Entity flag bits that steer materials.
namespace entity_flag {
inline constexpr std::uint32_t invisible = 1u << 8;
// translucent and overlay are the bits configure_material_state reads to build the base raster
// state.
inline constexpr std::uint32_t translucent = 1u << 10;
inline constexpr std::uint32_t overlay = 1u << 12;
inline constexpr std::uint32_t additive = 1u << 21;
}  // namespace entity_flag

// Bit 16 of the source flags: tangents on.
inline constexpr std::uint32_t source_flag_tangents = 1u << 16;

// Most fields are rewritten by configure_material_state or initialize_builtin_material_state;
// values_locked protects colours and power from configuration by name.
struct NativeMaterialState {
    assets::SourceProfile source_profile{};
    // Passed with two profile selectors to material_constant_bucket to choose the constant-table
    // bucket.
    bool shader_variants = true;
    bool alpha_variants = true;
    bool named = false;
    bool values_locked = false;
    bool events_initialized = false;
    std::uint8_t event = 0;
    bool event_eligible = false;
    std::uint32_t source_flags = 0;
    std::uint32_t source_flags_known = 0;
    MaterialTechnique technique = MaterialTechnique::fixed_function;
    // Eight optional texture slots, 0 being the base; which of the others a technique reads is
    // decided by material_texture.
    std::array<std::optional<std::uint32_t>, 8> textures{};
    std::uint8_t resource_flags = 0;
    // Indexed like textures: configure_material_state addresses samplers[k] for the slot k that a
    // technique reads.
    std::array<SamplerState, 8> samplers{};
    std::array<float, 4> diffuse{};
    std::array<float, 4> ambient{};
    std::array<float, 4> specular{};
    std::array<float, 4> emissive{};
    float power = 0.0f;
    // Twenty skills; bit k of skills_known marks skill k, and 0xFFFFF marks all of them.
    std::array<float, 20> skills{};
    std::uint32_t skills_known = 0;
    // Twelve bits for red, green and blue of ambient, diffuse, specular and emissive; 0x0FFF when
    // all are set.
    std::uint16_t colors_known = 0;
    bool power_known = false;
    bool albedo_known = false;
    bool texture_factor_known = false;
    bool material_values_set = false;
    bool fixed_lighting = false;
    bool translucent = false;
    float variant_alpha = 0.0f;
    bool variant_alpha_known = false;
    // Used in place of passes when material effects are off.
    MaterialPass fixed_pass;
    // original_material_draw_state hands out only the first pass_count entries, which
    // configure_material_state sets to 1, 4 or 5.
    std::array<MaterialPass, 5> passes{};
    std::uint8_t pass_count = 1;
    RasterState raster;
    // Fraction from 0 to 1 derived from the alpha percent given to configure_material_state.
    float alpha = 0.5f;
    float entity_ambient = 0.0f;
    float entity_albedo = 50.0f;
    float albedo = 0.0f;
    // A variant alpha stores its byte in the top eight bits and zeroes the rest.
    std::uint32_t texture_factor = 0;
    std::array<float, 16> texture_transform{};
    std::array<float, 4> bump_matrix{};
    bool bump_environment = false;
    bool source_known = false;
    // Cached result of material_has_required_textures with effects on, refreshed at the end of
    // configure_material_state.
    bool textures_complete = false;
};

// Points into a NativeMaterialState, so it stays valid only while that state exists and is not
// reconfigured.
struct OriginalMaterialDrawState {
    MaterialTechnique technique = MaterialTechnique::fixed_function;
    const MaterialPass* passes = nullptr;
    std::uint64_t pass_count = 0;
};

// Defaults describe no entity alpha, a fully opaque base and 50 percent translucency, with
// additive_one on so that additive draws use destination factor one.
struct OriginalModelAlphaInput {
    bool has_entity_alpha = false;
    float entity_alpha = 0.0f;
    float base_alpha = 1.0f;
    bool bitmap_alpha = false;
    bool translucent = false;
    float alpha_percent = 50.0f;
    bool additive = false;
    bool additive_one = true;
    bool explicit_alpha = false;
    float explicit_value = 0.0f;
};

// Consumed by apply_original_model_alpha; alpha is carried for the caller and is not written into
// the raster state.
struct OriginalModelAlphaDecision {
    bool applies = false;
    bool blend = false;
    bool depth_write = false;
    std::uint8_t source_factor = 0;
    std::uint8_t destination_factor = 0;
    float alpha = 0.0f;
    friend bool operator==(const OriginalModelAlphaDecision&, const OriginalModelAlphaDecision&) = default;
};

struct WaterMaterialEventState {
    physics::Var offset_u;
    physics::Var offset_v;
    std::uint64_t events = 0;
};

// Three 256-entry ramps each for corrected and identity output; use_corrected says which set
// applies.
struct OriginalGammaRamps {
    std::array<std::array<std::uint16_t, 256>, 3> corrected{};
    std::array<std::array<std::uint16_t, 256>, 3> identity{};
    bool use_corrected = false;
};

// Script events of a material.
namespace material_event {
// Values stored in NativeMaterialState::event; initialize_builtin_material_state sets none.
inline constexpr std::uint8_t none = 0;
inline constexpr std::uint8_t water = 1;
inline constexpr std::uint8_t view_every_frame = 2;
inline constexpr std::uint8_t view_while_skill1 = 3;
inline constexpr std::uint8_t view_sign_and_body = 4;
}  // namespace material_event

// ---- Techniques and their textures ------------------------------------------

MaterialTechnique material_from_effect(std::string_view effect_name);
// The last path component, after a container's "::" when it has one.
MaterialTechnique technique_from_path(std::string_view path);
std::optional<std::uint32_t> material_texture(const NativeMaterialState& state, TextureRole role);
bool material_requires_tangent(MaterialTechnique technique);
bool material_uses_cube(MaterialTechnique technique);
bool material_requires_uv1(MaterialTechnique technique);
OriginalMaterialDrawState original_material_draw_state(const NativeMaterialState& state, bool material_effects);
bool material_has_required_textures(const NativeMaterialState& state, bool material_effects);

// ---- Configuration ---------------------------------------------------------

bool initialize_builtin_material_state(NativeMaterialState& state, std::string_view name);
// Reads state.technique and state.source_profile, so both must be set before the call.
void configure_material_state(NativeMaterialState& state, std::string_view name, std::uint32_t flags,
                              float alpha_percent);
// Call after configure_material_state, which rewrites the fixed pass and passes that this adjusts.
void configure_source_bitmap_raster(NativeMaterialState& state, bool overlay, bool bitmap_has_alpha);
OriginalModelAlphaDecision original_model_alpha_decision(const OriginalModelAlphaInput& input);
RasterState apply_original_model_alpha(const RasterState& raster, const OriginalModelAlphaDecision& decision);

// ---- Events and tangents ---------------------------------------------------

// 1 every frame, 2 while skill 1 is nonzero, 3 the sign and car-body materials, 0 none.
int source_material_view_event(std::string_view name);
void initialize_source_material_event_state(NativeMaterialState& state, std::string_view name);
bool source_material_default_event_eligible(const NativeMaterialState& state);
std::optional<bool> source_material_tangent_request(const NativeMaterialState* primary,
                                                    const NativeMaterialState* secondary);
std::optional<std::string_view> source_imported_mesh_material(std::string_view mesh_name);
bool apply_source_imported_mesh_tangent_off(NativeMaterialState& state, std::string_view mesh_name);

// ---- Water, environment and gamma -------------------------------------------

void initialize_water_material_source_defaults(WaterMaterialEventState& water, NativeMaterialState& state);
void start_water_material_event(WaterMaterialEventState& water, NativeMaterialState& state, physics::Var time);
void resume_water_material_event(WaterMaterialEventState& water, NativeMaterialState& state, physics::Var time);
void update_environment_material_view(NativeMaterialState& state, const std::array<float, 16>& view);
OriginalGammaRamps decode_original_gamma(std::span<const std::uint8_t> bytes, int brightness);

}  // namespace vrel::rendering

namespace vrel::rendering {
struct MaterialConstantTable;
// Configuration by name over another constant table (the overload above uses the shipped one).
void configure_material_state(NativeMaterialState& state, std::string_view name, std::uint32_t flags,
                              float alpha_percent, const MaterialConstantTable& table);
}  // namespace vrel::rendering

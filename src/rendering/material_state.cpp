// Techniques, texture slots, configuration by name and the original alpha decision.
#include "rendering/material_state.hpp"

#include <algorithm>
#include <cmath>

#include "rendering/material_constant_table.hpp"
#include "rendering/text_compare.hpp"

namespace vrel::rendering {
namespace {

// Entry i names technique i + 1, so the order must follow MaterialTechnique from normal_optim to
// water_entskin; material_from_effect compares entries to the last path component without regard
// to ASCII case.
constexpr std::array<std::string_view, 19> effect_names{
    "Normal_Optim.fx",       "Normal_TileOptim.fx", "Normal_TileSpec.fx", "Normal_Mix.fx",      "Normal_T_Opt_Golge.fx",
    "Normal_T_Spc_Golge.fx", "CubeNormal_Optim.fx", "CubeNormal_Car.fx",  "CubeNormal_Mix.fx",  "EnvCube_Mix.fx",
    "EnvCube_Alpha.fx",      "Shadow_Map.fx",       "multi_texture4a.fx", "multi_texture4b.fx", "multi_texture4c.fx",
    "multi_texture5a.fx",    "multi_texture5b.fx",  "multi_texture5c.fx", "water_entskin.fx",
};

// One built-in material row; each colour is a single grey level that grey() spreads over red,
// green and blue with alpha 1, while power and albedo are copied as they are.
struct BuiltinMaterial {
    std::string_view name;
    float ambient;
    float diffuse;
    float specular;
    float emissive;
    float power;
    float albedo;
};
// The source's grey levels 200/255, 128/255 and 100/255 as it stores them.
constexpr float grey200 = 0.78431380f;
constexpr float grey128 = 0.50196081f;
constexpr float grey100 = 0.39215690f;
// Searched in this order by find_builtin with case-insensitive names; columns follow
// BuiltinMaterial (ambient, diffuse, specular, emissive, power, albedo), and mat_model and
// mat_terrain carry identical values.
constexpr std::array<BuiltinMaterial, 5> builtin_material_constants{{
    {"mat_model", grey200, grey200, 0.0f, 0.0f, 0.0f, 50.0f},
    {"mat_sprite", grey200, grey128, 0.0f, 0.0f, 0.0f, 0.0f},
    {"mat_metal", grey100, grey100, 1.0f, 0.0f, 10.0f, 100.0f},
    {"mat_terrain", grey200, grey200, 0.0f, 0.0f, 0.0f, 50.0f},
    {"mat_unlit", 0.0f, 0.0f, 0.0f, grey128, 0.0f, 0.0f},
}};

// Texture-coordinate scales of the terrain passes, by row (technique - 13) mod 3.
constexpr std::array<std::array<float, 5>, 3> terrain_pass_scales{{
    {90.0f, 15.0f, 17.5f, 5.0f, 130.0f},
    {120.0f, 30.0f, 35.0f, 10.0f, 130.0f},
    {90.0f, 60.0f, 70.0f, 20.0f, 130.0f},
}};

// The enum's underlying value, so that technique ranges can be tested numerically.
constexpr std::uint32_t t(MaterialTechnique technique) {
    return static_cast<std::uint32_t>(technique);
}
// Inclusive on both ends: in(technique, 7, 11) holds for 7, 8, 9, 10 and 11.
constexpr bool in(MaterialTechnique technique, std::uint32_t low, std::uint32_t high) {
    return t(technique) >= low && t(technique) <= high;
}

// Linear scan returning the first row whose name matches ignoring ASCII case, or nullptr when no
// row matches, which callers treat as a name that is not built in.
const BuiltinMaterial* find_builtin(std::string_view name) {
    for (const BuiltinMaterial& row : builtin_material_constants)
        if (equals_ignoring_ascii_case(row.name, name)) return &row;
    return nullptr;
}

std::array<float, 4> grey(float value) {
    return {value, value, value, 1.0f};
}

// Albedo is written on every call; colours and power only when colours is true, which is how
// configure_material_state keeps locked colour values while still replacing albedo. The 0x0FFF
// mask marks twelve channel bits, red, green and blue of the four colours, in the same layout
// apply_variant uses.
void set_builtin_values(NativeMaterialState& state, const BuiltinMaterial& row, bool colours) {
    state.albedo = row.albedo;
    state.albedo_known = true;
    if (!colours) return;
    state.ambient = grey(row.ambient);
    state.diffuse = grey(row.diffuse);
    state.specular = grey(row.specular);
    state.emissive = grey(row.emissive);
    state.power = row.power;
    state.power_known = true;
    state.colors_known = 0x0FFF;
    state.material_values_set = true;
}

// An empty optional means the slot holds no texture; callers pass indices 0 to 7 of the eight
// slots.
std::optional<std::uint32_t> slot(const NativeMaterialState& state, std::size_t index) {
    return state.textures[index];
}

// Only u and v change; w keeps what the sampler had, which is the default 3 after
// configure_material_state resets the samplers.
SamplerState addressed(SamplerState sampler, std::uint8_t mode) {
    sampler.address_u = mode;
    sampler.address_v = mode;
    return sampler;
}

// Applies a constant-table variant in a fixed order, defaults first and masked overrides second,
// so every bit left clear in a mask yields the default rather than a stale value. Colours and
// power are touched only when values_locked is false, while albedo, skills, texture factor and
// variant alpha are written either way.
void apply_variant(NativeMaterialState& state, const MaterialConstantVariant& variant) {
    state.source_known = true;
    // Default albedo for a matched variant; it is replaced below only when the variant carries its
    // own albedo.
    state.albedo = 50.2177734375f;
    state.albedo_known = true;
    if (!state.values_locked) {
        state.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
        state.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        state.specular = {0.0f, 0.0f, 0.0f, 1.0f};
        state.emissive = {0.0f, 0.0f, 0.0f, 1.0f};
        state.power = 0.0f;
        state.power_known = true;
        state.material_values_set = true;
    }
    // Skills and the texture transform are cleared before the copy, so unmasked skills read as
    // zero even though all twenty are marked known below.
    state.skills = {};
    state.texture_transform = {};
    // Bit k of skill_mask selects skill k; with a mask of 0b101 only skills 0 and 2 take the
    // variant's values.
    for (std::size_t k = 0; k < 20; ++k)
        if ((variant.skill_mask >> k) & 1u) state.skills[k] = variant.skills[k];
    state.skills_known = 0xFFFFF;
    if (!state.values_locked) {
        // Pointers in the order of the colour bits: bits 0 to 2 ambient, 3 to 5 diffuse, 6 to 8
        // specular, 9 to 11 emissive.
        std::array<std::array<float, 4>*, 4> colours{&state.ambient, &state.diffuse, &state.specular, &state.emissive};
        // Bit c sets channel c % 3 of colour c / 3 from a 0 to 255 value, so bit 4 with a value of
        // 255 sets diffuse green to 1.0; alpha channels stay at 1.
        for (std::size_t c = 0; c < 12; ++c)
            if ((variant.color_mask >> c) & 1u) (*colours[c / 3])[c % 3] = variant.colors[c] / 255.0f;
        state.colors_known = 0x0FFF;
        if (variant.has_power) state.power = variant.power;
    }
    if (variant.has_albedo) state.albedo = variant.albedo;
    // Runs before the alpha step, so a variant with both an alpha and a texture factor ends up
    // with the alpha-derived factor.
    if (variant.has_texture_factor) {
        state.texture_factor = variant.texture_factor;
        state.texture_factor_known = true;
    }
    // The raw alpha is kept even when has_alpha is false; variant_alpha_known tells readers
    // whether it means anything.
    state.variant_alpha = variant.alpha;
    state.variant_alpha_known = variant.has_alpha;
    if (variant.has_alpha) {
        // Percent to byte in fixed point with ten fractional bits and truncating divisions: alpha
        // 50 gives 51200, times 255 is 13056000, over 100 is 130560, over 1024 is 127; alpha 100
        // gives 255.
        const auto fixed = static_cast<std::int64_t>(std::floor(static_cast<double>(variant.alpha) * 1024.0));
        const std::int64_t byte = ((fixed * 255) / 100) / 1024;
        // The byte goes into the top eight bits and the lower 24 bits become zero, so 127 yields
        // 0x7F000000 and any texture factor set just above is replaced.
        state.texture_factor = static_cast<std::uint32_t>(byte % 256) << 24;
        state.texture_factor_known = true;
    }
}

}  // namespace

// An empty input gives fixed_function; otherwise everything after the last slash, backslash or
// colon is compared ignoring ASCII case, and entry i yields technique i + 1. For example
// "fx/CubeNormal_Car.fx" leaves "CubeNormal_Car.fx", entry 7, technique 8. A name ending in a
// separator leaves an empty component, which matches nothing and gives unknown rather than
// fixed_function.
MaterialTechnique material_from_effect(std::string_view effect_name) {
    if (effect_name.empty()) return MaterialTechnique::fixed_function;
    const std::size_t cut = effect_name.find_last_of("/\\:");
    const std::string_view rest = cut == std::string_view::npos ? effect_name : effect_name.substr(cut + 1);
    for (std::size_t i = 0; i < effect_names.size(); ++i)
        if (equals_ignoring_ascii_case(effect_names[i], rest)) return static_cast<MaterialTechnique>(i + 1);
    return MaterialTechnique::unknown;
}

// Splits only on '/' and then on the last "::", so "a/b::Shadow_Map.fx" reaches
// material_from_effect as "Shadow_Map.fx" and yields technique 12; material_from_effect still cuts
// at any remaining backslash or colon.
MaterialTechnique technique_from_path(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t member = last.rfind("::");
    if (member != std::string_view::npos) last = last.substr(member + 2);
    return material_from_effect(last);
}

// Maps a role to the slot the state's technique reads it from; the result is empty both when the
// technique has no such role and when that slot holds no texture.
std::optional<std::uint32_t> material_texture(const NativeMaterialState& state, TextureRole role) {
    const MaterialTechnique technique = state.technique;
    switch (role) {
        case TextureRole::base:
            return slot(state, 0);
        case TextureRole::normal:
            // Normal maps sit in slot 4 for 1 to 3, slot 1 for 4 and 9, and slot 5 for 5 to 8;
            // configure_material_state picks its normal sampler with the same mapping.
            if (in(technique, 1, 3)) return slot(state, 4);
            if (t(technique) == 4 || t(technique) == 9) return slot(state, 1);
            if (in(technique, 5, 8)) return slot(state, 5);
            return std::nullopt;
        case TextureRole::light:
            // Techniques 5, 6 and 12 read slot 4 as the light texture, and 5 and 6 read slot 5 as
            // their normal map alongside it.
            if (t(technique) == 5 || t(technique) == 6 || t(technique) == 12) return slot(state, 4);
            return std::nullopt;
        // Slot 4 also answers the cube, terrain and bump roles, each for its own technique range,
        // so one texture in slot 4 serves whichever role the technique gives it.
        case TextureRole::cube:
            return in(technique, 7, 11) ? slot(state, 4) : std::nullopt;
        case TextureRole::terrain:
            return in(technique, 13, 18) ? slot(state, 4) : std::nullopt;
        case TextureRole::bump:
            return t(technique) == 19 ? slot(state, 4) : std::nullopt;
    }
    // Reached only for a role value outside the enumerators.
    return std::nullopt;
}

// True for 1 to 9, the techniques that have a normal-map role in material_texture.
bool material_requires_tangent(MaterialTechnique technique) {
    return in(technique, 1, 9);
}
// True for 7 to 11, the range whose slot 4 material_texture reports as the cube.
bool material_uses_cube(MaterialTechnique technique) {
    return in(technique, 7, 11);
}
// Reports a second texture-coordinate set for techniques 5, 6 and 12 to 19.
bool material_requires_uv1(MaterialTechnique technique) {
    return t(technique) == 5 || t(technique) == 6 || in(technique, 12, 19);
}

// Returns pointers into state, so the result is valid only while state lives and its passes are
// not rewritten by another configure_material_state call. Without material effects the single
// fixed_pass is used and the technique is reported as fixed_function.
OriginalMaterialDrawState original_material_draw_state(const NativeMaterialState& state, bool material_effects) {
    if (material_effects) return {state.technique, state.passes.data(), state.pass_count};
    return {MaterialTechnique::fixed_function, &state.fixed_pass, 1};
}

// Without effects only the base slot counts. With effects, unknown techniques and a missing base
// fail; 1 to 9 also need their normal slot; 1 to 3, 5 to 12 and 19 need slot 4; 13 to 15 need
// slots 4 to 6 and 16 to 18 slots 4 to 7, which with the base makes four or five textures,
// matching their pass counts. Fixed function passes with the base alone, technique 4 with the base
// and slot 1.
bool material_has_required_textures(const NativeMaterialState& state, bool material_effects) {
    const bool base = state.textures[0].has_value();
    if (!material_effects) return base;
    const MaterialTechnique technique = state.technique;
    if (technique == MaterialTechnique::unknown || !base) return false;
    if (in(technique, 1, 9) && !material_texture(state, TextureRole::normal)) return false;
    const auto has = [&](std::size_t index) { return state.textures[index].has_value(); };
    if (in(technique, 5, 12) || t(technique) == 19 || in(technique, 1, 3)) return has(4);
    if (in(technique, 13, 15)) return has(4) && has(5) && has(6);
    if (in(technique, 16, 18)) return has(4) && has(5) && has(6) && has(7);
    return true;
}

// Returns false and leaves state untouched when the name is not built in. Unlike
// configure_material_state it writes colours even when values_locked is set, keeps slots 0 to 3
// while clearing 4 to 7, and marks bits 16 to 19 of the source flags known with all flags zero, so
// the tangent bit reads as known and off.
bool initialize_builtin_material_state(NativeMaterialState& state, std::string_view name) {
    const BuiltinMaterial* row = find_builtin(name);
    if (row == nullptr) return false;
    set_builtin_values(state, *row, true);
    state.skills = {};
    state.skills_known = 0xFFFFF;
    state.source_flags = 0;
    state.source_flags_known = 0xFu << 16;
    state.resource_flags = 0x0F;
    state.named = true;
    state.events_initialized = true;
    state.event = material_event::none;
    state.event_eligible = true;
    state.source_known = true;
    for (std::size_t k = 4; k < 8; ++k) state.textures[k].reset();
    state.texture_transform = {};
    return true;
}

// Uses the shipped constant table from source_material_constant_table.
void configure_material_state(NativeMaterialState& state, std::string_view name, std::uint32_t flags,
                              float alpha_percent) {
    configure_material_state(state, name, flags, alpha_percent, source_material_constant_table());
}

// Rebuilds samplers, passes, raster state and colour values from the current technique and
// source_profile, so both must be set before the call; configure_source_bitmap_raster, when used,
// must follow because this resets the alpha test.
void configure_material_state(NativeMaterialState& state, std::string_view name, std::uint32_t flags,
                              float alpha_percent, const MaterialConstantTable& table) {
    state.named = !name.empty();
    // An out-of-range profile returns early with the technique set to unknown; samplers, passes
    // and colours keep whatever they held before.
    if (!assets::profile_in_range(state.source_profile)) {
        state.technique = MaterialTechnique::unknown;
        state.source_known = false;
        state.textures_complete = false;
        return;
    }
    const bool translucent = (flags & entity_flag::translucent) != 0;
    const bool overlay = (flags & entity_flag::overlay) != 0;

    RasterState base;
    base.blend = translucent;
    // Percent becomes a fraction clamped to 0 to 1, so 35 gives 0.35 and 150 gives 1.0; std::clamp
    // passes a NaN through unchanged, hence the explicit test that maps it to 0.
    const float fraction = alpha_percent * 0.01f;
    state.alpha = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    if (translucent) {
        base.source_factor = blend_factor::source_alpha;
        base.destination_factor = blend_factor::inverse_source_alpha;
    }
    if (overlay) {
        base.alpha_test = true;
        base.alpha_reference = overlay_alpha_reference;
    }

    // The fixed-function pass takes base before any technique adjustment, so it reflects only the
    // translucent and overlay flags.
    state.fixed_pass = MaterialPass{};
    state.fixed_pass.raster = base;
    // All eight samplers return to the default address mode 3 before the technique addresses the
    // ones it uses.
    state.samplers.fill(SamplerState{});

    const MaterialTechnique technique = state.technique;
    const std::uint32_t tv = t(technique);
    state.translucent = translucent;
    // Fixed lighting goes with fixed function, the two environment-cube techniques, shadow map and
    // water.
    state.fixed_lighting = tv == 0 || tv == 10 || tv == 11 || tv == 12 || tv == 19;
    // Environment cubes lock blend and depth write so apply_original_model_alpha cannot change
    // them: 10 is forced opaque and 11 forced to alpha blending whatever the translucent flag
    // said, and the cube sampler in slot 4 is clamped.
    if (tv == 10 || tv == 11) {
        base.depth_write = true;
        base.locks = raster_lock::blend | raster_lock::depth_write;
        state.samplers[4] = addressed(state.samplers[4], 1);
        if (tv == 11) {
            base.blend = true;
            base.source_factor = blend_factor::source_alpha;
            base.destination_factor = blend_factor::inverse_source_alpha;
        } else {
            base.blend = false;
            base.source_factor = blend_factor::one;
            base.destination_factor = blend_factor::zero;
        }
    } else if (in(technique, 1, 9)) {
        // Cube-normal techniques 7 to 9 clamp (mode 1) and the others repeat (mode 0), on both the
        // base sampler and the normal-map sampler.
        const std::uint8_t mode = in(technique, 7, 9) ? 1 : 0;
        state.samplers[0] = addressed(state.samplers[0], mode);
        // Same slot choice as the normal role in material_texture: 4 and 9 use slot 1, 5 to 8 slot
        // 5, 1 to 3 slot 4.
        const std::size_t normal_slot = (tv == 4 || tv == 9) ? 1 : in(technique, 5, 8) ? 5 : 4;
        state.samplers[normal_slot] = addressed(state.samplers[normal_slot], mode);
        // 7 to 9 become opaque with depth write and lock those two fields, even for translucent
        // entities.
        if (in(technique, 7, 9)) {
            base.blend = false;
            base.depth_write = true;
            base.source_factor = blend_factor::one;
            base.destination_factor = blend_factor::zero;
            base.locks = raster_lock::blend | raster_lock::depth_write;
        }
    }

    // Every pass is reset and pass 0 receives base, so terrain passes left by a previous technique
    // do not survive once pass_count is back to 1.
    state.passes.fill(MaterialPass{});
    state.pass_count = 1;
    state.passes[0].raster = base;

    // Repeat on u and v, default w, with linear and filter_set on.
    const SamplerState terrain_sampler{0, 0, 0, 1, 1};
    if (in(technique, 13, 18)) {
        // Terrain starts from a fresh raster state, dropping the translucent and overlay settings,
        // and locks 0x27, that is blend, depth test, depth write and alpha test.
        base = RasterState{};
        base.locks = 0x27;
        state.pass_count = in(technique, 13, 15) ? 4 : 5;
        // Rows repeat every three techniques: 13 and 16 use row 0, 14 and 17 row 1, 15 and 18 row
        // 2; the four-pass techniques never read the fifth column.
        const auto& row = terrain_pass_scales[(tv - 13) % 3];
        MaterialPass& first = state.passes[0];
        first.stage_flag = 1;
        first.scale = {row[0], row[0]};
        first.sampler = terrain_sampler;
        first.raster = base;
        // Passes 1 onwards select texture k and blend with inverse source alpha over source alpha;
        // their locks add 0x18, source and destination factor, so later alpha decisions keep this
        // blend.
        for (std::uint8_t k = 1; k < state.pass_count; ++k) {
            MaterialPass& pass = state.passes[k];
            pass.stage_mode = 4;
            pass.texture_selector = k;
            pass.stage_flag = 1;
            pass.scale = {row[k], row[k]};
            pass.sampler = terrain_sampler;
            pass.raster = base;
            pass.raster.blend = true;
            pass.raster.source_factor = blend_factor::inverse_source_alpha;
            pass.raster.destination_factor = blend_factor::source_alpha;
            pass.raster.locks = static_cast<std::uint8_t>(base.locks | 0x18);
        }
        // source_known is false for 12 to 19 here; a built-in name or a table variant below can
        // set it back to true.
        state.source_known = false;
    } else if (tv == 12) {
        state.passes[0].stage_flag = 1;
        state.source_known = false;
    } else if (tv == 19) {
        // Water resets base and locks 0x07 (blend, depth test, depth write), leaving the alpha
        // test open to configure_source_bitmap_raster. Sampler 0 repeats on u and v with linear
        // filtering, slot 4 gets linear filtering, and the bump matrix starts as the identity.
        base = RasterState{};
        base.locks = 0x07;
        state.passes[0].raster = base;
        state.passes[0].stage_flag = 1;
        state.bump_environment = true;
        state.samplers[0] = SamplerState{0, 0, 3, 1, 1};
        state.samplers[4].linear = 1;
        state.samplers[4].filter_set = 1;
        state.bump_matrix = {1.0f, 0.0f, 0.0f, 1.0f};
        state.source_known = false;
    } else {
        // For every other technique, only an unnamed fixed-function material starts as known.
        state.source_known = tv == 0 && name.empty();
    }
    // For terrain and water this is the reset base, not the raster derived from the entity flags.
    state.raster = base;

    // An unnamed material gets the same values as the mat_unlit row: no ambient, diffuse or
    // specular, emissive grey 128 and albedo 0.
    if (name.empty()) {
        state.albedo = 0.0f;
        state.albedo_known = true;
        if (!state.values_locked) {
            state.ambient = {0.0f, 0.0f, 0.0f, 1.0f};
            state.diffuse = {0.0f, 0.0f, 0.0f, 1.0f};
            state.specular = {0.0f, 0.0f, 0.0f, 1.0f};
            state.emissive = grey(grey128);
            state.power = 0.0f;
            state.power_known = true;
            state.colors_known = 0x0FFF;
            state.material_values_set = true;
        }
    } else if (const BuiltinMaterial* row = find_builtin(name)) {
        state.source_known = true;
        set_builtin_values(state, *row, !state.values_locked);
    } else {
        // The bucket comes from two profile selectors and the two variant switches; when no
        // variant matches the name and bucket, colour values and albedo keep what they held before
        // the call.
        const std::uint8_t shq = state.source_profile[assets::SourceSelector::shq];
        const std::uint8_t stq = state.source_profile[assets::SourceSelector::stq];
        const std::size_t bucket = material_constant_bucket(shq, state.shader_variants, state.alpha_variants, stq);
        if (const MaterialConstantVariant* variant = find_material_constant_variant(table, name, bucket))
            apply_variant(state, *variant);
    }
    // Computed last because it depends on the technique and texture slots, checked with material
    // effects on.
    state.textures_complete = material_has_required_textures(state, true);
}

// Alpha testing is enabled only for an overlay whose bitmap lacks its own alpha. fixed_pass is
// written regardless of locks, while state.raster and all five passes, including those past
// pass_count, keep their values when they lock alpha_test, as the terrain passes do.
void configure_source_bitmap_raster(NativeMaterialState& state, bool overlay, bool bitmap_has_alpha) {
    const bool test = overlay && !bitmap_has_alpha;
    state.fixed_pass.raster.alpha_test = test;
    state.fixed_pass.raster.alpha_reference = overlay_alpha_reference;
    const auto apply = [test](RasterState& raster) {
        if ((raster.locks & raster_lock::alpha_test) != 0) return;
        raster.alpha_test = test;
        raster.alpha_reference = overlay_alpha_reference;
    };
    apply(state.raster);
    for (MaterialPass& pass : state.passes) apply(pass.raster);
}

// Three cases pick blending: translucent entities first, then bitmaps with alpha or entity alpha
// under 0.999, then opaque models that blend only when base_alpha is under 0.999. Destination
// factor one is used only when additive and additive_one are both set, and only in the first two
// cases.
OriginalModelAlphaDecision original_model_alpha_decision(const OriginalModelAlphaInput& input) {
    float a = input.base_alpha;
    OriginalModelAlphaDecision decision;
    const std::uint8_t additive_destination =
        (input.additive && input.additive_one) ? blend_factor::one : blend_factor::inverse_source_alpha;
    if (input.translucent) {
        // For example base_alpha 1.0 with alpha_percent 40 gives a = 0.4.
        a = std::min(a, 0.01f * input.alpha_percent);
        decision.blend = true;
        decision.depth_write = false;
        decision.destination_factor = additive_destination;
    } else if (input.bitmap_alpha || (input.has_entity_alpha && input.entity_alpha < 0.999f)) {
        decision.blend = true;
        decision.depth_write = false;
        decision.destination_factor = additive_destination;
    } else {
        decision.depth_write = true;
        decision.destination_factor = blend_factor::inverse_source_alpha;
        // A nearly opaque base such as 0.9995 is snapped to 1 and drawn without blending.
        decision.blend = a < 0.999f;
        if (!decision.blend) a = 1.0f;
    }
    // An explicit value replaces everything; otherwise an entity alpha can only lower a, so entity
    // 0.5 with a = 0.4 gives 0.4.
    if (input.explicit_alpha)
        decision.alpha = input.explicit_value;
    else if (input.has_entity_alpha)
        decision.alpha = std::min(input.entity_alpha, a);
    else
        decision.alpha = a;
    // applies follows blend, and the source factor is source alpha in every case.
    decision.applies = decision.blend;
    decision.source_factor = blend_factor::source_alpha;
    return decision;
}

// Copies raster and replaces blend, depth write and each factor only when its lock bit is clear;
// depth test is forced on unless locked. With environment cube 10, which locks blend and depth
// write, only the two factors and depth test change. The decision's alpha value is not written
// here.
RasterState apply_original_model_alpha(const RasterState& raster, const OriginalModelAlphaDecision& decision) {
    RasterState out = raster;
    if ((raster.locks & raster_lock::blend) == 0) out.blend = decision.blend;
    if ((raster.locks & raster_lock::depth_write) == 0) out.depth_write = decision.depth_write;
    if ((raster.locks & raster_lock::source_factor) == 0) out.source_factor = decision.source_factor;
    if ((raster.locks & raster_lock::destination_factor) == 0) out.destination_factor = decision.destination_factor;
    if ((raster.locks & raster_lock::depth_test) == 0) out.depth_test = true;
    return out;
}

}  // namespace vrel::rendering

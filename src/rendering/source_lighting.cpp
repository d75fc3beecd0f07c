// Visual and lighting states of a view and the per-draw lighting uniforms.
#include "rendering/source_lighting.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "rendering/source_world_scans.hpp"

namespace vrel::rendering {
namespace {

using physics::Vec3;

// Shared by the sun's red, green and blue channels.
constexpr float sun_grey = 0.50196081f;

// A world vector (x, y, z) in the source shaders' order (x, z, y).
std::array<float, 3> source_order(Vec3 v) {
    return {static_cast<float>(v.x), static_cast<float>(v.z), static_cast<float>(v.y)};
}

// Rounds to a multiple of 1/1024 degree by truncating toward zero through int32, so 45.3 becomes
// 45.2998046875. A NaN, an infinity or a product outside int32 range throws std::out_of_range.
double var_angle(float degrees) {
    const double scaled = static_cast<double>(degrees) * 1024.0;
    if (!std::isfinite(scaled) || scaled < -2147483648.0 || scaled > 2147483647.0)
        throw std::out_of_range("Original var conversion exceeds supported signed range");
    return static_cast<double>(static_cast<std::int32_t>(scaled)) / 1024.0;
}

// Derives the sun from the world's pan and tilt at roll 0. Its direction is the negated forward
// axis in source order, renormalised in float unless its length is zero. Fog stays disabled, and
// the view fields are left to callers.
NativeGameVisualState world_visuals(const assets::WorldScene& world) {
    NativeGameVisualState state;
    const double pan = var_angle(world.sun_pan);
    const double tilt = var_angle(world.sun_tilt);
    const Vec3 a = physics::rotation_axes({pan, tilt, 0.0}).forward;
    std::array<float, 3> direction = source_order(-a);
    const double squares = static_cast<double>(direction[0]) * direction[0] +
                           static_cast<double>(direction[1]) * direction[1] +
                           static_cast<double>(direction[2]) * direction[2];
    const float length = std::sqrt(static_cast<float>(squares));
    if (length != 0.0f) {
        const float inverse = 1.0f / length;
        for (float& c : direction) c *= inverse;
    }
    state.sun_direction = direction;
    // The sun sits 100000 units along forward, on the opposite side from where its direction
    // vector points.
    state.sun_position = source_order(a * 100000.0);
    state.sun_valid = true;
    state.sun_color = {sun_grey, sun_grey, sun_grey, 1.0f};
    state.fog_start = 100.2177734375f;
    state.fog_end = 1000.2177734375f;
    return state;
}

// Exchanges the second and third columns, which turns a matrix for world
// positions into one for source-order positions.
void swap_middle_columns(std::array<float, 16>& m) {
    // Indices 4–7 and 8–11 are the second and third columns of the column-major matrix, so
    // swapping them equals swapping the input's y and z.
    for (int i = 0; i < 4; ++i) std::swap(m[4 + i], m[8 + i]);
}

bool nonzero(float value) {
    return std::isnan(value) || value != 0.0f;
}

bool any_rgb(const std::array<float, 4>& colour) {
    return nonzero(colour[0]) || nonzero(colour[1]) || nonzero(colour[2]);
}

// Drops the ten fraction bits, so raw 5120 gives 5.
int shift10(physics::Var value) {
    return value.raw() >> 10;
}

}  // namespace

// The engine's view matrix gets its columns swapped so that it takes source-order positions, like
// view_position. view_flags keeps its struct default.
NativeGameVisualState source_game_visual_state(const assets::WorldScene& world, physics::Vec3 position,
                                               physics::Vec3 angles) {
    NativeGameVisualState state = world_visuals(world);
    state.view_position = source_order(position);
    state.view_direction = source_order(physics::rotation_axes(angles).forward);
    state.world_to_view = game::source_view_matrix(position, angles);
    swap_middle_columns(state.world_to_view);
    state.view_valid = true;
    return state;
}

NativeGameVisualState source_inspection_visual_state(const assets::WorldScene& world, const CameraState& camera) {
    if (!camera.projection_known)
        throw std::runtime_error("Original inspection lighting requires the actual camera view matrix");
    NativeGameVisualState state = world_visuals(world);
    state.view_position = {camera.position[0], camera.position[2], camera.position[1]};
    std::array<float, 16> m = camera.view;
    // Indices 2, 6, 10 and 14 are the third row, so this flips the sign of view-space depth.
    for (int i : {2, 6, 10, 14}) m[i] = -m[i];
    swap_middle_columns(m);
    state.world_to_view = m;
    // The negated third row of the unmodified view, read in x, z, y order. For a rigid view this
    // is the world direction of the camera's -z axis.
    state.view_direction = {-camera.view[2], -camera.view[10], -camera.view[6]};
    state.view_valid = true;
    return state;
}

std::array<float, 16> source_inverse_view_matrix(const NativeGameVisualState& visual) {
    std::array<float, 16> inverse{};
    if (!physics::source_matrix_inverse(visual.world_to_view, inverse))
        throw std::runtime_error("Original source view matrix is singular");
    return inverse;
}

// Fills only light slot 0, the sun. The world is not read, and ambient stays zero and unknown
// until publish_source_view_ambient is called.
SourceLightingState source_lighting_state(const assets::WorldScene&, const NativeGameVisualState& visual) {
    SourceLightingState state;
    state.fog_color = visual.fog_color;
    state.world_to_view = visual.world_to_view;
    state.view_position = {visual.view_position[0], visual.view_position[1], visual.view_position[2], 1.0f};
    state.fog_params = {visual.fog_start, visual.fog_end, 1.0f, 0.0f};
    state.fog_enabled = visual.fog_enabled;
    state.range_fog = true;
    state.fog_mode = 3;
    state.view_known = visual.view_valid;
    // Bit 0x1000 of view_flags turns view shaders off, and the same bit of view_flags_known marks
    // that flag as known.
    state.view_shaders_enabled = (visual.view_flags & 0x1000u) == 0;
    state.view_shader_flag_known = (visual.view_flags_known & 0x1000u) != 0;
    state.lights_known = true;
    state.sun_known = true;
    state.sun_valid = visual.sun_valid;
    state.light_count = 1;
    state.sun_slot = 1;
    VrelSourceLight& sun = state.lights[0];
    sun.diffuse = {visual.sun_color[0], visual.sun_color[1], visual.sun_color[2], 0.0f};
    sun.specular = sun.diffuse;
    if (visual.sun_valid)
        sun.positionRange = {visual.sun_position[0], visual.sun_position[1], visual.sun_position[2], 0.0f};
    // w = 3 is the Direct3D 9 directional light type. coneEnabled.z is later overridden from the
    // albedo.
    sun.directionType = {visual.sun_direction[0], visual.sun_direction[1], visual.sun_direction[2], 3.0f};
    sun.attenuationFalloff = {1.0f, 0.0f, 0.0f, 0.0f};
    sun.coneEnabled = {0.0f, 0.0f, 1.0f, 0.0f};
    return state;
}

void publish_source_view_ambient(SourceLightingState& state, int effective_ambient, bool known) {
    state.effective_ambient = effective_ambient;
    state.effective_ambient_known = known;
}

// Computes the ambient in integer steps, optionally remaps it through the device table, then packs
// it and splits it into bytes. It dims the sun by cache brightness and albedo, and sets status[0]
// only if every input it read was known.
SourceLightingUniforms source_lighting_uniforms(const SourceLightingState& state, const NativeMaterialState& material,
                                                std::uint32_t flags, const OriginalModelAlphaDecision* decision,
                                                const SourceEntityLightingCache* cache,
                                                const OriginalMaterialDrawState* draw,
                                                const SourceLightingDeviceState* device) {
    // A null cache reads the default unknown_cache.
    const SourceEntityLightingCache& c = cache != nullptr ? *cache : unknown_cache;
    SourceLightingUniforms u;
    u.lights = state.lights;
    u.worldToView = state.world_to_view;
    u.viewPosition = state.view_position;
    u.fogColor = state.fog_color;
    u.fogParams = state.fog_params;
    u.diffuse = material.diffuse;
    u.ambient = material.ambient;
    u.specular = material.specular;
    u.emissive = material.emissive;
    u.materialParams = {material.power, 2.0f, 0.0f, 0.0f};
    u.controls = {1, 1, 1, 0};
    if (decision != nullptr) u.diffuse[3] = decision->alpha;

    const bool sky_lit = (flags & 0x08000000u) != 0;
    const bool bit17 = (flags & 0x20000u) != 0;
    const bool bit19 = (flags & 0x80000u) != 0;
    std::int32_t r = 0, g = 0, b = 0;
    // Sky-lit draws take their ambient straight from the cache light colour, with index 2 feeding
    // red, and skip the sums below.
    if (sky_lit) {
        r = shift10(c.light_color[2]);
        g = shift10(c.light_color[1]);
        b = shift10(c.light_color[0]);
    } else {
        const double floored = std::floor(static_cast<double>(material.entity_ambient));
        // The value is cut to 16 bits and sign-extended, so 40000.7 gives -25536.
        auto e = static_cast<std::int32_t>(static_cast<std::int16_t>(static_cast<std::int64_t>(floored)));
        e += state.effective_ambient;
        // The clamp comes before the brightness term, so with flag 0x200000 under bit 17 a clamped
        // 127 becomes 254.
        e = std::clamp(e, -127, 127);
        if (!bit17)
            e += c.brightness;
        else if ((flags & 0x200000u) != 0)
            e += 127;
        r = e + c.brightness_offset[2];
        g = e + c.brightness_offset[1];
        b = e + c.brightness_offset[0];
        if (bit19 && c.light_range.raw() <= 0) {
            r += shift10(c.light_color[2]);
            g += shift10(c.light_color[1]);
            b += shift10(c.light_color[0]);
        }
        const std::int32_t m = std::max({r, g, b});
        // Scales all channels by 255/max in float and truncates, so 300, 150, 0 becomes 255, 127,
        // 0. Negative channels stay as they are.
        if (m > 255) {
            const float s = static_cast<float>(255.0 / m);
            r = static_cast<std::int32_t>(r * static_cast<double>(s));
            g = static_cast<std::int32_t>(g * static_cast<double>(s));
            b = static_cast<std::int32_t>(b * static_cast<double>(s));
        }
    }

    bool reproducible = false;
    // A reproducible colour needs known capabilities. A direct-capable device keeps the colour;
    // otherwise the table must be valid and all channels must lie in 0..255.
    if (device != nullptr && device->capabilities_known) {
        if (source_ambient_direct_capable(*device)) {
            reproducible = true;
        } else if (device->ambient_lookup_valid && r >= 0 && r <= 255 && g >= 0 && g <= 255 && b >= 0 && b <= 255) {
            r = device->ambient_lookup[static_cast<std::size_t>(r)];
            g = device->ambient_lookup[static_cast<std::size_t>(g)];
            b = device->ambient_lookup[static_cast<std::size_t>(b)];
            reproducible = true;
        }
    }

    // Out-of-range channels spill into neighbouring bytes: r 10, g -1, b 5 packs to 0xFFFFFF05 and
    // reads back as 255, 255, 5.
    const std::uint32_t packed =
        (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
    std::array<std::uint32_t, 3> channel{(packed >> 16) & 255u, (packed >> 8) & 255u, packed & 255u};
    const auto technique = static_cast<std::uint32_t>(draw != nullptr ? draw->technique : material.technique);
    // Techniques 13 to 18 take ten times each channel, capped at 255, so 20 gives 200 and 30 gives
    // 255.
    if (technique >= 13 && technique <= 18)
        for (std::uint32_t& value : channel) value = std::min<std::uint32_t>(10 * value, 255);
    for (std::size_t i = 0; i < 3; ++i) u.globalAmbient[i] = static_cast<float>(channel[i] / 255.0);
    u.globalAmbient[3] = 0.0f;

    // q is the albedo in ten-bit fixed point, and t is twice its integer part. Albedo 60 gives q
    // 61440 and t 120, so a cache brightness of 80 gives k = 100/127.
    const auto q = static_cast<std::int32_t>(static_cast<double>(material.albedo) * 1024.0);
    const double t = std::floor(2.0 * q / 1024.0);
    const float k = std::clamp(static_cast<float>((c.brightness + t - 100.0) / 127.0), 0.0f, 1.0f);
    // Only the uniforms' copy of the sun is dimmed, and q ≤ 0 disables it through coneEnabled.z.
    VrelSourceLight& sun = u.lights[0];
    for (std::size_t i = 0; i < 3; ++i) {
        sun.diffuse[i] *= k;
        sun.specular[i] = sun.diffuse[i];
    }
    sun.coneEnabled[2] = q > 0 ? 1.0f : 0.0f;

    bool known = state.sun_known && state.lights_known && state.view_known;
    known = known && material.colors_known == 0x0FFF && material.power_known && material.albedo_known;
    const bool black_ambient = !any_rgb(material.ambient);
    // Black-ambient materials need no ambient inputs. Otherwise each input the branch above read
    // must be known, and the colour must be reproducible.
    if (!black_ambient) {
        bool inputs = false;
        if (sky_lit) {
            inputs = reproducible && c.light_color_known;
        } else {
            inputs = reproducible && c.brightness_offset_known && state.effective_ambient_known &&
                     (bit17 || c.brightness_known) &&
                     (!bit19 || (c.light_range_known && (c.light_range.raw() > 0 || c.light_color_known)));
        }
        known = known && inputs;
    }
    // k reads the cache brightness, so that brightness must be known whenever the enabled sun
    // meets a diffuse or specular colour.
    const bool sun_contributes = q > 0 && (any_rgb(material.diffuse) || any_rgb(material.specular));
    known = known && (!sun_contributes || c.brightness_known);

    const bool fog_on = state.fog_enabled && (flags & 0x100000u) == 0 && !sky_lit;
    u.status = {known ? 1u : 0u, state.light_count, fog_on ? 1u : 0u, state.fog_mode};
    // The mode is 0 without a decision, 4 when the decision applies and 2 when it does not.
    const std::uint32_t alpha_mode = decision == nullptr ? 0u : decision->applies ? 4u : 2u;
    u.options = {state.range_fog ? 1u : 0u, decision != nullptr ? 1u : 0u, alpha_mode, state.sun_slot};
    return u;
}

// Without a device the ambient is never reproducible, so status[0] can be 1 only for a
// black-ambient material whose albedo is known to be exactly 0. The view sits at the origin, and
// every light starts at zero.
SourceLightingUniforms source_view_entity_uniforms(const NativeMaterialState& material, std::uint32_t flags,
                                                   const OriginalModelAlphaDecision* decision) {
    SourceLightingState state;
    state.world_to_view = game::source_view_matrix({0, 0, 0}, {0, 0, 0});
    swap_middle_columns(state.world_to_view);
    state.lights_known = true;
    state.view_known = true;
    state.fog_mode = 3;
    state.range_fog = true;
    state.sun_known = material.albedo_known && material.albedo == 0.0f;
    return source_lighting_uniforms(state, material, flags, decision, nullptr, nullptr, nullptr);
}

// A maximum texture size of exactly 512 fails.
bool source_ambient_direct_capable(const SourceLightingDeviceState& device) {
    return device.capabilities_known && device.direct_ambient_a && device.direct_ambient_b &&
           device.max_texture_size > 512;
}

// Entry i raises v ≈ 0.001 + i/255, accumulated in float, to the exponent and truncates 255 times
// the result. Entry 0 gives about 11, and the last entry gives 255.
std::array<std::uint8_t, 256> source_default_ambient_lookup() {
    std::array<std::uint8_t, 256> table{};
    float v = 0.001f;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const float level = static_cast<float>(std::pow(static_cast<double>(v), 0.45470693707466125));
        const float scaled = 255.0f * level;
        table[i] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(scaled), 0, 255));
        v = static_cast<float>(static_cast<double>(v) + 1.0 / 255.0);
    }
    return table;
}

bool source_scene_no_linked_brightness_writes(const assets::WorldScene& world) {
    return detail::no_linked_brightness_writes(world, world_parsed_root_empty(world));
}

bool source_scene_no_floor_hits(const assets::WorldScene& world, const SourceFloorTraceControls& controls) {
    return detail::no_floor_hits(world, controls, world_parsed_root_empty(world));
}

// Brightness counts as known only when both scans passed, and offsets count as known whenever the
// floor scan passed. Other fields keep their defaults.
void initialize_source_entity_lighting_caches(std::span<SourceEntityLightingCache> caches, bool no_floor_hits,
                                              bool no_linked_brightness_writes) {
    for (SourceEntityLightingCache& cache : caches) {
        cache = SourceEntityLightingCache{};
        cache.brightness_known = no_floor_hits && no_linked_brightness_writes;
        cache.brightness_offset_known = no_floor_hits;
    }
}

}  // namespace vrel::rendering

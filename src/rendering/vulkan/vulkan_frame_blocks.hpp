#pragma once

// The uniform blocks the Vulkan scene writes every frame: the 288-byte
// globals shared by the raster shaders, the composition and the quality
// passes, the 320-byte material block of one draw, and the rule that decides
// whether a draw casts raster shadows.

#include <array>
#include <cstdint>
#include <optional>

#include "rendering/frame_snapshot.hpp"
#include "rendering/material_state.hpp"
#include "rendering/modern_material.hpp"
#include "rendering/render_scene.hpp"

namespace vrel::rendering {

// 72 little-endian floats in std140 order.
struct VulkanGlobals {
    std::array<float, 72> words{};
};
static_assert(sizeof(VulkanGlobals) == 288);

// Float indices of the globals fields the shaders read.
namespace vulkan_globals_word {
inline constexpr std::size_t view_projection = 0;
inline constexpr std::size_t camera_position = 16;
inline constexpr std::size_t sun_direction = 20;
inline constexpr std::size_t ambient = 24;  // stays zero
inline constexpr std::size_t sun_color = 28;
inline constexpr std::size_t fog_color = 32;
inline constexpr std::size_t fog = 36;    // start, end, enabled, view known
inline constexpr std::size_t bloom = 40;  // threshold, blur width, highlight, scene intensity
inline constexpr std::size_t bloom_glow = 44;
inline constexpr std::size_t bloom_enabled = 45;
inline constexpr std::size_t bloom_size = 46;  // width, height
inline constexpr std::size_t camera_axis = 48;
inline constexpr std::size_t source_view = 52;
inline constexpr std::size_t gamma_present = 68;
inline constexpr std::size_t pbr = 69;
inline constexpr std::size_t ray_traced_shadows = 70;
}  // namespace vulkan_globals_word

// The frame's globals; `pbr` and `ray_traced_shadows` come from the scene's configuration.
VulkanGlobals vulkan_globals(const FrameSnapshot& snapshot, bool pbr, bool ray_traced_shadows);
// The same block seen from the sky camera.
VulkanGlobals vulkan_sky_globals(const VulkanGlobals& globals, const FrameSnapshot& snapshot);

// What the scene works out for one draw beside the material itself.
struct MaterialBlockInputs {
    MaterialTechnique technique = MaterialTechnique::fixed_function;
    std::uint32_t texture_mask = 0;  // bits 0-3 texture slots, 4-7 skins, 8 the cube
    bool source_exact = false;
    std::uint32_t vertex_channels = 0;  // bit 0 second UV, bit 1 tangents
    bool direct_light_known = false;
    ModernMaterialData modern;
    std::optional<float> environment_max_lod;  // set when an environment is bound
    float draw_identifier = 0.0f;              // slot + 1 for an instance, 0 for a sky face
};

struct VulkanMaterialBlock {
    std::array<std::uint32_t, 80> words{};
    friend bool operator==(const VulkanMaterialBlock&, const VulkanMaterialBlock&) = default;
};
static_assert(sizeof(VulkanMaterialBlock) == 320);

VulkanMaterialBlock vulkan_material_block(const NativeMaterialState& material, const MaterialBlockInputs& inputs);
// All zero but the source-exact flag and a white ambient colour.
VulkanMaterialBlock vulkan_default_material_block();

enum class ShadowCasting : std::uint8_t {
    casts,
    skipped,
    // Excluded because nothing proves the source drew it opaque: counted and reported.
    unproven,
};

struct ShadowCasterInputs {
    bool raster_shadows_off = false;  // the source's own shadow textures or ray-traced shadows
    bool technique_needs_tangents = false;
};

ShadowCasting shadow_caster_rule(const Instance& instance, const RasterState& pass0, const ShadowCasterInputs& inputs);

}  // namespace vrel::rendering

#pragma once

// The rules of the Vulkan scene's raster draws that need no device: the
// pipeline cache key, the material sampler key and its sampler, the push
// constant block of a draw and the fixed-function codes of a pipeline.

#include <vulkan/vulkan.h>

#include <array>
#include <compare>
#include <cstdint>

#include "app/quality/graphic_settings.hpp"
#include "rendering/material_state.hpp"
#include "rendering/render_scene.hpp"
#include "rendering/source_camera.hpp"

namespace vrel::rendering {

// One raster pipeline; equal keys name the same pipeline.
struct RasterPipelineKey {
    std::uint8_t shadow = 0;
    std::uint8_t blend = 0;
    std::uint8_t depth_test = 1;
    std::uint8_t depth_write = 1;
    std::uint8_t source_factor = blend_factor::one;
    std::uint8_t destination_factor = blend_factor::zero;
    std::uint32_t cull = 1;  // 1 none, 2 front faces, 3 back faces
    std::uint8_t sky = 0;

    friend auto operator<=>(const RasterPipelineKey&, const RasterPipelineKey&) = default;
};

// The key of a scene-pass or shadow-pass draw of one material pass state.
RasterPipelineKey scene_pipeline_key(const RasterState& state, std::uint32_t cull);
RasterPipelineKey shadow_pipeline_key(const RasterState& state, std::uint32_t cull);
RasterPipelineKey sky_pipeline_key(const RasterState& state);

VkBlendFactor raster_blend_factor(std::uint8_t code);
VkCullModeFlags raster_cull_mode(std::uint32_t cull);
VkSamplerAddressMode raster_address_mode(std::uint32_t code);

// The 128-byte push constant block of every raster draw, 32 words.
struct RasterPushConstants {
    std::array<float, 16> model{};
    std::array<float, 4> tint{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<float, 4> texture_rect{0.0f, 0.0f, 1.0f, 1.0f};
    std::uint32_t pass_index = 0;
    std::uint32_t overlay_mode = 0;
    std::uint32_t user_word = 0;
    std::uint32_t cascade = 0;
    std::array<float, 2> pass_scale{1.0f, 1.0f};
    float alpha = 1.0f;
    float alpha_reference = 0.0f;
};
static_assert(sizeof(RasterPushConstants) == 128);

// 2 for a texture-alpha-only (overlay) state, 1 for an alpha-tested one, else 0.
std::uint32_t raster_overlay_mode(const RasterState& state);

RasterPushConstants scene_push_constants(const Instance& instance, const MaterialPass& pass, const RasterState& state,
                                         std::uint32_t pass_index, std::uint32_t cascade);
// A sky face's block: the face's quad frame as its model matrix.
RasterPushConstants sky_push_constants(const SourceSkyFrameFace& face, const NativeMaterialState& material,
                                       const RasterState& state);

// A material pass's raster state as an instance draws it: merged with the
// model alpha decision, and without depth writes when the instance turns them
// off and the state does not lock them.
RasterState instance_pass_state(RasterState state, const Instance& instance);

// The cull code of an instance's draw: sprites carry their own, everything
// else is drawn two-sided, and the terrain and water techniques never cull.
std::uint32_t instance_cull_mode(const Instance& instance, MaterialTechnique technique);

// Seven unsigned words compared in order: address U, V, W, filter flags,
// level count, filtering mode and the bits of the anisotropy.
using MaterialSamplerKey = std::array<std::uint32_t, 7>;

MaterialSamplerKey material_sampler_key(const SamplerState& state, std::uint32_t levels, bool enhanced_filtering,
                                        quality::TextureFiltering configured, float configured_anisotropy);
// The create info of a key's sampler; anisotropy only where the device has it.
VkSamplerCreateInfo material_sampler_info(const MaterialSamplerKey& key, bool device_anisotropy);

}  // namespace vrel::rendering

/*
 * Turns material raster and sampler states into the small keys that index the pipeline and sampler
 * caches, and turns those keys back into Vulkan enums and create info. A pipeline key holds, in
 * order, the shadow flag, blend, depth test, depth write, the two blend factors, the cull code and
 * the sky flag. A sampler key is seven words: three address modes, packed filter flags, the level
 * count, the filtering mode and the anisotropy's float bits. material_sampler_info unpacks that
 * key again. The push constant helpers fill the per-draw block from an instance or a sky face.
 */
#include "rendering/vulkan/vulkan_raster_rules.hpp"

#include <bit>

namespace vrel::rendering {

RasterPipelineKey scene_pipeline_key(const RasterState& state, std::uint32_t cull) {
    return {0,
            static_cast<std::uint8_t>(state.blend),
            static_cast<std::uint8_t>(state.depth_test),
            static_cast<std::uint8_t>(state.depth_write),
            state.source_factor,
            state.destination_factor,
            cull,
            0};
}

RasterPipelineKey shadow_pipeline_key(const RasterState& state, std::uint32_t cull) {
    // The factors stay in the key although shadow pipelines never blend, so
    // states that differ only in them keep pipelines of their own.
    return {1, 0, 1, 1, state.source_factor, state.destination_factor, cull, 0};
}

RasterPipelineKey sky_pipeline_key(const RasterState& state) {
    // Sky pipelines test depth without writing it, use cull code 1, which culls nothing, and set
    // the sky flag.
    return {0, static_cast<std::uint8_t>(state.blend), 1, 0, state.source_factor, state.destination_factor, 1, 1};
}

// Any unknown code falls back to VK_BLEND_FACTOR_ONE.
VkBlendFactor raster_blend_factor(std::uint8_t code) {
    switch (code) {
        case blend_factor::zero:
            return VK_BLEND_FACTOR_ZERO;
        case blend_factor::source_alpha:
            return VK_BLEND_FACTOR_SRC_ALPHA;
        case blend_factor::inverse_source_alpha:
            return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        default:
            return VK_BLEND_FACTOR_ONE;
    }
}

// Cull code 3 culls back faces and 2 culls front faces; 1 or any other code culls nothing.
VkCullModeFlags raster_cull_mode(std::uint32_t cull) {
    if (cull == 3) return VK_CULL_MODE_BACK_BIT;
    if (cull == 2) return VK_CULL_MODE_FRONT_BIT;
    return VK_CULL_MODE_NONE;
}

// Code 0 and any unknown code use repeat.
VkSamplerAddressMode raster_address_mode(std::uint32_t code) {
    switch (code) {
        case 1:
            return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        case 2:
            return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
        default:
            return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    }
}

std::uint32_t raster_overlay_mode(const RasterState& state) {
    // Texture-alpha-only takes precedence over alpha testing when both are set.
    if (state.texture_alpha_only) return 2;
    return state.alpha_test ? 1 : 0;
}

RasterPushConstants scene_push_constants(const Instance& instance, const MaterialPass& pass, const RasterState& state,
                                         std::uint32_t pass_index, std::uint32_t cascade) {
    RasterPushConstants block;
    block.model = instance.transform;
    block.tint = instance.tint;
    block.pass_index = pass_index;
    block.overlay_mode = raster_overlay_mode(state);
    block.cascade = cascade;
    block.pass_scale = pass.scale;
    // Material alpha applies only to blended states; every other state gets 1.
    block.alpha = state.blend ? instance.material.alpha : 1.0f;
    block.alpha_reference = state.alpha_reference;
    return block;
}

RasterPushConstants sky_push_constants(const SourceSkyFrameFace& face, const NativeMaterialState& material,
                                       const RasterState& state) {
    RasterPushConstants block;
    // The face's quad lies in the plane x = 0: its y and z axes are the face's two texel steps.
    block.model = {face.normal[0],      face.normal[1],      face.normal[2],      0.0f,
                   face.first_step[0],  face.first_step[1],  face.first_step[2],  0.0f,
                   face.second_step[0], face.second_step[1], face.second_step[2], 0.0f,
                   face.centre[0],      face.centre[1],      face.centre[2],      1.0f};
    block.overlay_mode = raster_overlay_mode(state);
    block.alpha = state.blend ? material.alpha : 1.0f;
    block.alpha_reference = state.alpha_reference;
    return block;
}

RasterState instance_pass_state(RasterState state, const Instance& instance) {
    if (instance.alpha_decision) state = apply_original_model_alpha(state, *instance.alpha_decision);
    // A sprite without depth write turns it off unless the state locks depth write.
    if (instance.sprite_no_depth_write && (state.locks & raster_lock::depth_write) == 0) state.depth_write = false;
    return state;
}

std::uint32_t instance_cull_mode(const Instance& instance, MaterialTechnique technique) {
    const auto value = static_cast<std::uint32_t>(technique);
    // Techniques with values 13 to 19 always use cull code 1, so nothing is culled. Other sprites
    // take their own cull code; every other instance uses 1.
    if (value >= 13 && value <= 19) return 1;
    return instance.sprite ? instance.sprite_cull : 1;
}

MaterialSamplerKey material_sampler_key(const SamplerState& state, std::uint32_t levels, bool enhanced_filtering,
                                        quality::TextureFiltering configured, float configured_anisotropy) {
    // Without enhanced filtering the mode is 0. Anisotropy is stored as 1.0 unless the mode is 2,
    // so changing the anisotropy setting only creates new samplers for keys that use it.
    const std::uint32_t mode = enhanced_filtering ? static_cast<std::uint32_t>(configured) : 0;
    const float anisotropy = mode == 2 ? configured_anisotropy : 1.0f;
    // filter_set and linear share one word: filter_set 1 with linear set packs as 1 * 2 + 1 = 3.
    return {state.address_u,
            state.address_v,
            state.address_w,
            static_cast<std::uint32_t>(state.filter_set) * 2 + state.linear,
            levels,
            mode,
            std::bit_cast<std::uint32_t>(anisotropy)};
}

VkSamplerCreateInfo material_sampler_info(const MaterialSamplerKey& key, bool device_anisotropy) {
    const std::uint32_t filter_flags = key[3];
    const bool explicit_filter = filter_flags / 2 != 0;
    const bool linear = filter_flags % 2 != 0;
    const std::uint32_t mode = key[5];
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    // Nearest filtering is chosen only in mode 0 with an explicit filter set that is not linear.
    // So key word 2 gives nearest, while 0 and 3 give linear.
    const VkFilter filter = mode != 0 || !explicit_filter || linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.magFilter = filter;
    info.minFilter = filter;
    info.mipmapMode = mode != 0 || linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = raster_address_mode(key[0]);
    info.addressModeV = raster_address_mode(key[1]);
    info.addressModeW = raster_address_mode(key[2]);
    info.mipLodBias = 0.0f;
    // Anisotropy is enabled only in mode 2 on a device that supports it; otherwise maxAnisotropy
    // stays 1.
    info.anisotropyEnable = mode == 2 && device_anisotropy ? VK_TRUE : VK_FALSE;
    info.maxAnisotropy = info.anisotropyEnable ? std::bit_cast<float>(key[6]) : 1.0f;
    info.compareEnable = VK_FALSE;
    info.compareOp = VK_COMPARE_OP_NEVER;
    info.minLod = 0.0f;
    // maxLod is the last mip level: 10 levels give 9, and a count of 0 gives 0.
    info.maxLod = static_cast<float>(key[4] == 0 ? 0 : key[4] - 1);
    info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    info.unnormalizedCoordinates = VK_FALSE;
    return info;
}

}  // namespace vrel::rendering

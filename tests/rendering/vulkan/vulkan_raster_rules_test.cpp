// Pipeline keys, sampler keys and the push constants of the Vulkan raster draws.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <map>
#include <vector>

#include "rendering/vulkan/vulkan_raster_rules.hpp"

namespace vrel::rendering {
namespace {

TEST(VulkanRasterRules, PipelineKeysOrderFieldByFieldAsUnsignedValues) {
    // A default-constructed key must equal this scene key, and the shadow key differs only in its
    // first field, so scene and shadow pipelines never share a cache slot.
    const RasterPipelineKey reference_scene{0, 0, 1, 1, 1, 0, 1, 0};
    const RasterPipelineKey reference_shadow{1, 0, 1, 1, 1, 0, 1, 0};
    EXPECT_EQ(RasterPipelineKey{}, reference_scene);
    EXPECT_LT(reference_scene, reference_shadow);

    // Each pair differs in one field only; the first field that differs decides.
    const std::vector<std::pair<RasterPipelineKey, RasterPipelineKey>> ascending{
        {{0, 1, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0}},
        {{0, 0, 0, 0, 0, 0, 9, 1}, {0, 1, 0, 0, 0, 0, 0, 0}},
        {{0, 0, 0, 0, 3, 0, 0, 0}, {0, 0, 0, 0, 200, 0, 0, 0}},
        {{0, 0, 0, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 0, 0, 3, 0}},
        {{0, 0, 0, 0, 0, 0, 0x7FFFFFFF, 0}, {0, 0, 0, 0, 0, 0, 0x80000000u, 0}},
        {{0, 0, 0, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 0, 1, 1}},
    };
    // Each pair shows that an earlier field decides even when later fields are larger, e.g.
    // {0,1,…} < {1,0,…}. The 0x7FFFFFFF/0x80000000 pair holds only under unsigned comparison,
    // because as a signed 32-bit value the second would be negative.
    for (const auto& [low, high] : ascending) {
        EXPECT_LT(low, high);
        EXPECT_GT(high, low);
    }

    // std::map finds entries through operator<, so an equal key built separately must land on the
    // same entry and overwrite it, leaving one element.
    std::map<RasterPipelineKey, int> cache;
    cache[reference_scene] = 1;
    cache[RasterPipelineKey{0, 0, 1, 1, 1, 0, 1, 0}] = 2;
    EXPECT_EQ(cache.size(), 1u);
}

TEST(VulkanRasterRules, KeysOfSceneShadowAndSkyDraws) {
    RasterState state;
    state.blend = true;
    state.depth_test = false;
    state.depth_write = true;
    state.source_factor = blend_factor::source_alpha;
    state.destination_factor = blend_factor::inverse_source_alpha;
    // The expected key copies blend 1, depth test 0, depth write 1, the factor codes 2 and 3
    // (source alpha and one-minus-source-alpha in the table below) and cull code 3 into
    // consecutive fields.
    EXPECT_EQ(scene_pipeline_key(state, 3), (RasterPipelineKey{0, 1, 0, 1, 2, 3, 3, 0}));
    // Shadow keys never blend, always test and write depth, and keep the factors.
    EXPECT_EQ(shadow_pipeline_key(state, 2), (RasterPipelineKey{1, 0, 1, 1, 2, 3, 2, 0}));
    // Changing only the destination factor must give a different shadow key, so shadow pipelines
    // are not shared across factor pairs.
    RasterState other = state;
    other.destination_factor = blend_factor::one;
    EXPECT_NE(shadow_pipeline_key(state, 2), shadow_pipeline_key(other, 2));
    // The sky tests depth, never writes it and never culls.
    EXPECT_EQ(sky_pipeline_key(state), (RasterPipelineKey{0, 1, 1, 0, 2, 3, 1, 1}));
}

// Out-of-range codes fall back instead of failing: factor codes 5 and 255 give ONE, cull codes 0,
// 1 and 4 give NONE, and address code 3 gives REPEAT.
TEST(VulkanRasterRules, FixedFunctionCodes) {
    const std::vector<std::pair<std::uint8_t, VkBlendFactor>> factors{
        {0, VK_BLEND_FACTOR_ZERO},      {1, VK_BLEND_FACTOR_ONE},
        {2, VK_BLEND_FACTOR_SRC_ALPHA}, {3, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
        {5, VK_BLEND_FACTOR_ONE},       {255, VK_BLEND_FACTOR_ONE}};
    // The int{code} cast makes a failing uint8_t code print as a number rather than as a
    // character.
    for (const auto& [code, factor] : factors) EXPECT_EQ(raster_blend_factor(code), factor) << int{code};

    const std::vector<std::pair<std::uint32_t, VkCullModeFlags>> culls{{0, VK_CULL_MODE_NONE},
                                                                       {1, VK_CULL_MODE_NONE},
                                                                       {2, VK_CULL_MODE_FRONT_BIT},
                                                                       {3, VK_CULL_MODE_BACK_BIT},
                                                                       {4, VK_CULL_MODE_NONE}};
    for (const auto& [code, mode] : culls) EXPECT_EQ(raster_cull_mode(code), mode) << code;

    const std::vector<std::pair<std::uint32_t, VkSamplerAddressMode>> addresses{
        {0, VK_SAMPLER_ADDRESS_MODE_REPEAT},
        {1, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE},
        {2, VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT},
        {3, VK_SAMPLER_ADDRESS_MODE_REPEAT}};
    for (const auto& [code, mode] : addresses) EXPECT_EQ(raster_address_mode(code), mode) << code;
}

TEST(VulkanRasterRules, CullModeOfInstances) {
    Instance mesh;
    // A non-sprite instance gets cull code 1, which raster_cull_mode maps to VK_CULL_MODE_NONE.
    EXPECT_EQ(instance_cull_mode(mesh, MaterialTechnique::fixed_function), 1u);
    Instance sprite;
    sprite.sprite = true;
    sprite.sprite_cull = 3;
    EXPECT_EQ(instance_cull_mode(sprite, MaterialTechnique::fixed_function), 3u);
    // Only some techniques keep the sprite's own cull code; these two return 1, so such sprites
    // are drawn without culling.
    EXPECT_EQ(instance_cull_mode(sprite, MaterialTechnique::multi_texture4a), 1u);
    EXPECT_EQ(instance_cull_mode(sprite, MaterialTechnique::water_entskin), 1u);
    sprite.sprite_cull = 7;  // refused later by the material preparation
    EXPECT_EQ(instance_cull_mode(sprite, MaterialTechnique::normal_optim), 7u);
}

TEST(VulkanRasterRules, PushConstantsOfSceneAndSkyDraws) {
    // The model matrix fills bytes 0–63 as 16 floats, followed by tint and texture_rect as four
    // floats each. Four 32-bit words come next, then two floats of pass_scale at 112 and two
    // single floats. Pinning every offset catches any reordering or padding change in the struct.
    EXPECT_EQ(offsetof(RasterPushConstants, tint), 64u);
    EXPECT_EQ(offsetof(RasterPushConstants, texture_rect), 80u);
    EXPECT_EQ(offsetof(RasterPushConstants, pass_index), 96u);
    EXPECT_EQ(offsetof(RasterPushConstants, overlay_mode), 100u);
    EXPECT_EQ(offsetof(RasterPushConstants, user_word), 104u);
    EXPECT_EQ(offsetof(RasterPushConstants, cascade), 108u);
    EXPECT_EQ(offsetof(RasterPushConstants, pass_scale), 112u);
    EXPECT_EQ(offsetof(RasterPushConstants, alpha), 120u);
    EXPECT_EQ(offsetof(RasterPushConstants, alpha_reference), 124u);

    // Overlay mode: the texture-alpha-only byte wins over the alpha test.
    RasterState plain;
    RasterState tested;
    tested.alpha_test = true;
    RasterState overlay = tested;
    overlay.texture_alpha_only = true;
    // The three states give 0 for neither flag, 1 for the alpha test alone, and 2 when
    // texture_alpha_only is also set.
    EXPECT_EQ(raster_overlay_mode(plain), 0u);
    EXPECT_EQ(raster_overlay_mode(tested), 1u);
    EXPECT_EQ(raster_overlay_mode(overlay), 2u);

    Instance instance;
    // A nonzero element ensures the model comparison below checks a real copy of the transform
    // rather than two defaults.
    instance.transform[12] = 7.0f;
    instance.tint = {0.5f, 0.25f, 1.0f, 1.0f};
    instance.material.alpha = 0.3f;
    MaterialPass pass;
    pass.scale = {2.0f, 3.0f};
    RasterState blended = tested;
    blended.blend = true;
    blended.alpha_reference = 0.4f;
    // The last two arguments become pass_index 2 and cascade 3. Because the state blends, alpha
    // takes the material's 0.3, while alpha_reference comes from the state.
    const RasterPushConstants block = scene_push_constants(instance, pass, blended, 2, 3);
    EXPECT_EQ(block.model, instance.transform);
    EXPECT_EQ(block.tint, instance.tint);
    EXPECT_EQ(block.texture_rect, (std::array<float, 4>{0, 0, 1, 1}));
    EXPECT_EQ(block.pass_index, 2u);
    EXPECT_EQ(block.overlay_mode, 1u);
    EXPECT_EQ(block.user_word, 0u);
    EXPECT_EQ(block.cascade, 3u);
    EXPECT_EQ(block.pass_scale, pass.scale);
    EXPECT_EQ(block.alpha, 0.3f);
    EXPECT_EQ(block.alpha_reference, 0.4f);
    // The same call with the non-blending state yields alpha 1, not the material's 0.3.
    EXPECT_EQ(scene_push_constants(instance, pass, tested, 0, 0).alpha, 1.0f);

    SourceSkyFrameFace face;
    face.normal = {1, 0, 0, 0};
    face.first_step = {0, 2, 0, 0};
    face.second_step = {0, 0, 3, 0};
    face.centre = {4, 5, 6, 1};
    // The sky's model matrix is the face's normal, first step, second step and centre laid out as
    // four consecutive columns of four floats. Tint, pass scale and alpha stay at one even though
    // the material's alpha is 0.3.
    const RasterPushConstants sky = sky_push_constants(face, instance.material, plain);
    EXPECT_EQ(sky.model, (std::array<float, 16>{1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 4, 5, 6, 1}));
    EXPECT_EQ(sky.tint, (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(sky.pass_scale, (std::array<float, 2>{1, 1}));
    EXPECT_EQ(sky.alpha, 1.0f);
}

TEST(VulkanRasterRules, SamplerKeysFollowTheAllowedFiltering) {
    using quality::TextureFiltering;
    SamplerState state{1, 2, 0, 1, 1};
    // With enhanced filtering off, the key's sixth field is 0 and the seventh holds the bits of
    // 1.0f, so the requested 16.0 anisotropy is dropped.
    const MaterialSamplerKey original = material_sampler_key(state, 5, false, TextureFiltering::anisotropic, 16.0f);
    EXPECT_EQ(original, (MaterialSamplerKey{1, 2, 0, 3, 5, 0, std::bit_cast<std::uint32_t>(1.0f)}));
    // Without enhanced filtering the configured filtering changes nothing.
    EXPECT_EQ(material_sampler_key(state, 5, false, TextureFiltering::trilinear, 4.0f), original);
    EXPECT_EQ(material_sampler_key(state, 5, true, TextureFiltering::trilinear, 4.0f),
              (MaterialSamplerKey{1, 2, 0, 3, 5, 1, std::bit_cast<std::uint32_t>(1.0f)}));
    // Only anisotropic filtering stores the requested maximum, here the bits of 4.0f; trilinear
    // stores 1.0f and mode 1.
    EXPECT_EQ(material_sampler_key(state, 5, true, TextureFiltering::anisotropic, 4.0f),
              (MaterialSamplerKey{1, 2, 0, 3, 5, 2, std::bit_cast<std::uint32_t>(4.0f)}));
}

TEST(VulkanRasterRules, SamplerCreateInfoOfKeys) {
    struct Case {
        const char* name;
        SamplerState state;
        std::uint32_t mode;
        bool device_anisotropy;
        VkFilter filter;
        VkSamplerMipmapMode mipmap;
        VkBool32 anisotropy;
        float max_anisotropy;
    };
    const std::vector<Case> cases{
        {"inherited filter is linear",
         {0, 0, 0, 0, 0},
         0,
         true,
         VK_FILTER_LINEAR,
         VK_SAMPLER_MIPMAP_MODE_NEAREST,
         VK_FALSE,
         1.0f},
        {"explicit nearest",
         {0, 0, 0, 0, 1},
         0,
         true,
         VK_FILTER_NEAREST,
         VK_SAMPLER_MIPMAP_MODE_NEAREST,
         VK_FALSE,
         1.0f},
        {"explicit linear", {0, 0, 0, 1, 1}, 0, true, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR, VK_FALSE, 1.0f},
        {"trilinear overrides nearest",
         {0, 0, 0, 0, 1},
         1,
         true,
         VK_FILTER_LINEAR,
         VK_SAMPLER_MIPMAP_MODE_LINEAR,
         VK_FALSE,
         1.0f},
        {"anisotropic", {0, 0, 0, 0, 1}, 2, true, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR, VK_TRUE, 8.0f},
        {"anisotropic without the device feature",
         {0, 0, 0, 0, 1},
         2,
         false,
         VK_FILTER_LINEAR,
         VK_SAMPLER_MIPMAP_MODE_LINEAR,
         VK_FALSE,
         1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A nonzero mode both enables enhanced filtering and is cast to TextureFiltering, so 1 and
        // 2 select the trilinear and anisotropic keys shown in the previous test. The level count
        // of 4 yields maxLod 3.
        const MaterialSamplerKey key =
            material_sampler_key(c.state, 4, c.mode != 0, static_cast<quality::TextureFiltering>(c.mode), 8.0f);
        // Without the device feature, anisotropy is disabled with a maximum of 1 even though the
        // key keeps 8.0, as checked below.
        const VkSamplerCreateInfo info = material_sampler_info(key, c.device_anisotropy);
        EXPECT_EQ(info.magFilter, c.filter);
        EXPECT_EQ(info.minFilter, c.filter);
        EXPECT_EQ(info.mipmapMode, c.mipmap);
        EXPECT_EQ(info.anisotropyEnable, c.anisotropy);
        EXPECT_EQ(info.maxAnisotropy, c.max_anisotropy);
        EXPECT_EQ(info.maxLod, 3.0f);
        EXPECT_EQ(info.minLod, 0.0f);
        EXPECT_EQ(info.compareEnable, VK_FALSE);
        EXPECT_EQ(info.borderColor, VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK);
        if (c.mode == 2) {
            // The key is indexable; element 6 is the stored anisotropy bits.
            EXPECT_EQ(key[6], std::bit_cast<std::uint32_t>(8.0f));
        }
    }
    // Address codes 1, 2 and 3 map to clamp, mirrored and repeat, code 3 through the fallback. A
    // level count of 1 gives maxLod 0, and the default filtering is ignored because enhanced
    // filtering is off.
    const VkSamplerCreateInfo clamped =
        material_sampler_info(material_sampler_key({1, 2, 3, 0, 0}, 1, false, {}, 1.0f), false);
    EXPECT_EQ(clamped.addressModeU, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
    EXPECT_EQ(clamped.addressModeV, VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT);
    EXPECT_EQ(clamped.addressModeW, VK_SAMPLER_ADDRESS_MODE_REPEAT);
    EXPECT_EQ(clamped.maxLod, 0.0f);
}

}  // namespace
}  // namespace vrel::rendering

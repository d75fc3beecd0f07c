/*
 * Holds all private state of the quality passes: shared samplers and descriptor layout, nine post
 * modes, four uniform buffers and the cascaded shadow map. The arrays passes, pipelines, sets,
 * targets and the constexpr tables are parallel, so index k names one post mode throughout. post()
 * writes this frame's uniforms into the mapped buffers and rewrites set k before drawing each mode
 * into targets[k]. post() refuses to record until initialized is set and target_extent has a
 * nonzero width.
 */
#pragma once

// The quality passes' private record: samplers, the shared set layout, nine
// post modes each with its render pass, pipeline, set and target, the four
// uniform buffers, and the shadow map with its per-cascade views.

#include <array>
#include <string_view>

#include "rendering/vulkan/quality_passes.hpp"
#include "rendering/vulkan/quality_records.hpp"

namespace vrel::rendering {

struct QualityPasses::Impl {
    // post() fills these with memcpy through mapped, so the memory must stay host-visible and
    // mapped for the buffer's lifetime.
    struct Buffer {
        VkBuffer buffer = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        void* mapped = nullptr;
    };
    // post() takes the render area, viewport and scissor of a pass from extent, and begins that
    // pass on framebuffer.
    struct Target {
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
        VkExtent2D extent{};
    };

    // The post modes of the composition shader and their targets, by index.
    static constexpr std::array<std::uint32_t, 9> modes{9, 10, 11, 12, 13, 14, 15, 16, 17};
    // Indices 1 to 3 are single-channel half floats and indices 7 and 8 are 8-bit UNORM colour.
    static constexpr std::array<VkFormat, 9> formats{
        VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16_SFLOAT,          VK_FORMAT_R16_SFLOAT,
        VK_FORMAT_R16_SFLOAT,          VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_SFLOAT,
        VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R8G8B8A8_UNORM,      VK_FORMAT_R8G8B8A8_UNORM};
    // True only at indices 4 to 6, the three modes post() runs for bloom.
    static constexpr std::array<bool, 9> half_size{false, false, false, false, true, true, true, false, false};
    static constexpr std::uint32_t cascade_layers = 4;
    static constexpr std::uint32_t largest_shadow = 2048;
    static constexpr std::uint32_t smallest_shadow = 256;

    Context context;
    VkDevice device = VK_NULL_HANDLE;
    // A zero width means prepare has not yet sized the targets, and post() throws in that case.
    VkExtent2D target_extent{};
    // The sample count and anisotropy start at 1 rather than 0, since Vulkan rejects 0 for either.
    quality::ResolvedGraphics settings = initial_settings();
    quality::GraphicsCapabilities reported = initial_capabilities();
    // post() clears the post-chain fields each frame, then sets them as the passes run.
    Diagnostics frame{};
    // The linear sampler serves bindings 0, 2, 3 and 7, and the nearest sampler serves 4 to 6.
    VkSampler linear_sampler = VK_NULL_HANDLE;
    VkSampler nearest_sampler = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
    std::array<VkRenderPass, 9> passes{};
    std::array<VkPipeline, 9> pipelines{};
    std::array<VkDescriptorSet, 9> sets{};
    std::array<Target, 9> targets{};
    // Each post set binds these three buffers at bindings 1, 11 and 14.
    Buffer frame_buffer;
    Buffer quality_buffer;
    Buffer camera_buffer;
    Buffer shadow_buffer;
    Target shadow_map;
    VkRenderPass shadow_pass = VK_NULL_HANDLE;
    VkFormat shadow_format = VK_FORMAT_UNDEFINED;
    std::array<VkImageView, 4> cascade_views{};
    std::array<VkFramebuffer, 4> cascade_framebuffers{};
    ShadowCascadeRecord shadow_record{};
    std::uint32_t shadow_resolution = 0;
    bool initialized = false;
    bool shadow_layout_ready = false;

    static quality::ResolvedGraphics initial_settings() {
        quality::ResolvedGraphics initial{};
        initial.samples = 1;
        initial.anisotropy = 1.0f;
        return initial;
    }
    static quality::GraphicsCapabilities initial_capabilities() {
        quality::GraphicsCapabilities initial{};
        initial.sample_counts = 1;
        initial.max_anisotropy = 1.0f;
        return initial;
    }

    explicit Impl(const Context& given);
    void initialize();
    VkShaderModule shader(std::string_view name);
    void resize(VkExtent2D extent, const quality::ResolvedGraphics& given);
    std::uint32_t memory_type(std::uint32_t allowed, VkMemoryPropertyFlags properties) const;
    Buffer uniform_buffer(VkDeviceSize size);
    Target target(VkExtent2D extent, VkFormat format, VkImageUsageFlags usage, std::uint32_t layers);
    void create_targets(VkExtent2D extent);
    void create_shadow_map(std::uint32_t resolution);
    void destroy(Buffer& buffer) noexcept;
    void destroy(Target& target) noexcept;
    void clear_shadows() noexcept;
    void destroy() noexcept;
    PostResult post(VkCommandBuffer command, VkImageView scene, VkImageView depth, VkImageView normal,
                    const CameraState& camera, const VulkanGlobals& globals, bool hdr_scene);
    void record_shadow(VkCommandBuffer command, const FrameSnapshot& frame, const SourceLightingState& lighting,
                       void* user, ShadowDraw draw);
};

}  // namespace vrel::rendering

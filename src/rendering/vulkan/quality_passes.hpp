#pragma once

// The enhanced passes outside the scene pass: the four-layer cascaded shadow
// map the scene pass samples, and the full-screen chain (ambient occlusion
// with its bilateral blur, half-resolution bloom, exposure with tone mapping,
// FXAA) that turns the composed scene image into the image the composition
// continues with. Calls Vulkan through the active dispatch table.

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "app/quality/graphics_resolution.hpp"

namespace vrel::rendering {

struct FrameSnapshot;
struct SourceLightingState;
struct CameraState;
struct VulkanGlobals;

class QualityPasses {
public:
    struct Context {
        VkPhysicalDevice physical_device = VK_NULL_HANDLE;
        VkDevice device = VK_NULL_HANDLE;
        std::filesystem::path shader_directory;
        VkPipelineCache pipeline_cache = VK_NULL_HANDLE;
    };

    // What the last recorded frame ran.
    struct Diagnostics {
        bool fxaa = false;
        bool ssao = false;
        bool bloom = false;
        bool internal_hdr = false;
        std::uint32_t shadow_cascades = 0;
        std::uint32_t shadow_size = 0;
        std::uint32_t post_passes = 0;
    };

    struct PostResult {
        VkImage image = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
        VkImageLayout layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        std::uint32_t passes = 0;
    };

    // Records the shadow casters of one cascade into the open render pass instance.
    using ShadowDraw = void (*)(void* context, VkCommandBuffer command, std::uint32_t cascade,
                                const std::array<float, 16>& light_view_projection, VkRenderPass pass,
                                VkExtent2D extent);

    static constexpr std::size_t shadow_record_bytes = 368;

    explicit QualityPasses(const Context& context);
    ~QualityPasses();
    QualityPasses(const QualityPasses&) = delete;
    QualityPasses& operator=(const QualityPasses&) = delete;

    // Builds everything on first use, then only the targets on an extent
    // change and the shadow map on a resolution change.
    void prepare(VkExtent2D extent, const quality::ResolvedGraphics& settings);
    void record_shadows(VkCommandBuffer command, const FrameSnapshot& frame, const SourceLightingState& lighting,
                        void* context, ShadowDraw draw);
    PostResult record_post(VkCommandBuffer command, VkImageView scene, VkImageView depth, VkImageView normal,
                           const CameraState& camera, const VulkanGlobals& globals, bool hdr_scene);

    VkImageView shadow_view() const;
    VkSampler shadow_sampler() const;
    VkBuffer shadow_uniform_buffer() const;
    VkRenderPass shadow_render_pass() const;
    const std::uint8_t* shadow_uniforms() const;
    quality::GraphicsCapabilities capabilities() const;
    Diagnostics diagnostics() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vrel::rendering

#pragma once

// The offscreen attachments of the scene pass: scene colour, four G-buffer
// attachments and depth, optionally multisampled with single-sample resolves,
// with their render pass and framebuffer. Calls Vulkan through the active table.
// The target builds only the G-buffer attachments something reads: all four
// for ray tracing, the normals for SSAO, none otherwise. The subpass keeps
// its five colour locations, those left out unused, so the raster pipelines
// keep one fragment interface and the writes to them are dropped.
//
// G-buffer: 1 world position and view depth; 2 world unit normal, w 1 on
// geometry; 3 metallic, roughness, reflectivity, draw identifier; 4 linear
// albedo and alpha.

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>

namespace vrel::rendering {

class VulkanRasterTarget {
public:
    struct Context {
        VkPhysicalDevice physical_device = VK_NULL_HANDLE;
        VkDevice device = VK_NULL_HANDLE;
    };

    struct Image {
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
        VkFormat format = VK_FORMAT_UNDEFINED;
        VkExtent2D extent{};
    };

    static constexpr std::size_t attachment_count = 6;
    static constexpr std::size_t normal_slot = 2;
    static constexpr std::size_t depth_slot = 5;

    enum class GBuffer : std::uint8_t { whole, normals, omitted };

    explicit VulkanRasterTarget(Context context);
    ~VulkanRasterTarget();
    VulkanRasterTarget(const VulkanRasterTarget&) = delete;
    VulkanRasterTarget& operator=(const VulkanRasterTarget&) = delete;

    VkSampleCountFlags supported_sample_mask(VkFormat color) const;
    bool hdr_supported() const;
    std::uint32_t memory_type(std::uint32_t allowed) const;
    Image image(VkExtent2D extent, VkFormat format, VkSampleCountFlagBits samples, VkImageUsageFlags usage,
                VkImageAspectFlags aspect);
    void destroy(Image& image);
    void resize(VkExtent2D extent, std::uint32_t samples, VkFormat color, GBuffer gbuffer = GBuffer::whole);
    void clear();

    Context context;
    VkFormat depth_format = VK_FORMAT_UNDEFINED;
    bool depth_sampled = false;
    std::array<Image, attachment_count> resolved{};
    std::array<Image, attachment_count> multisampled{};
    VkRenderPass render_pass = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    std::uint32_t sample_count = 1;
    VkResolveModeFlagBits depth_resolve_mode = VK_RESOLVE_MODE_NONE;
    GBuffer gbuffer = GBuffer::whole;

    // Whether the attachment slot is part of the render pass and framebuffer.
    bool built(std::size_t slot) const;

private:
    void build(VkExtent2D extent, VkFormat color);
};

}  // namespace vrel::rendering

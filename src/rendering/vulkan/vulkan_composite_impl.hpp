#pragma once

// The composition's private record: samplers, descriptor sets, the unit quad,
// the gamma ramp texture, the interface image cache, target 0 with its passes
// and the full-screen and quad pipelines.

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <vector>

#include "rendering/material_state.hpp"
#include "rendering/vulkan/vulkan_composite.hpp"

namespace vrel::ui {
struct UiFrame;
}  // namespace vrel::ui

namespace vrel::rendering {

struct SourceComposite::Impl {
    struct Buffer {
        VkBuffer handle = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkDeviceSize size = 0;
        void* mapped = nullptr;
    };
    struct Image {
        VkImage handle = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    };
    // One interface image: its texture, staging bytes and its two sets.
    struct CacheEntry {
        Image image;
        Buffer staging;
        std::uint64_t revision = 0;
        std::uint64_t pending_revision = 0;
        bool uploaded = false;
        VkDescriptorSet linear_set = VK_NULL_HANDLE;
        VkDescriptorSet nearest_set = VK_NULL_HANDLE;
    };
    struct Cache {
        VkDescriptorPool pool = VK_NULL_HANDLE;
        std::vector<CacheEntry> entries;
    };

    Context context;
    VkSampler linear_sampler = VK_NULL_HANDLE;
    VkSampler nearest_sampler = VK_NULL_HANDLE;
    VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
    std::array<VkDescriptorSet, 6> pass_sets{};
    VkShaderModule raster_vertex = VK_NULL_HANDLE;
    VkShaderModule fullscreen_vertex = VK_NULL_HANDLE;
    VkShaderModule raster_fragment = VK_NULL_HANDLE;
    VkShaderModule compose_fragment = VK_NULL_HANDLE;
    Buffer zero_vertices;
    Buffer quad_vertices;
    Buffer quad_indices;
    Image ramp_image;
    Buffer ramp_staging;
    std::array<std::array<std::uint16_t, 256>, 3> uploaded_ramp{};
    std::array<std::array<std::uint16_t, 256>, 3> pending_ramp{};
    bool ramp_uploaded = false;
    bool ramp_pending = false;
    Cache ui_cache;

    // Window-sized resources.
    VkExtent2D extent{};
    VkFormat composed_format = VK_FORMAT_R8G8B8A8_UNORM;
    Image composed;
    VkRenderPass composed_pass = VK_NULL_HANDLE;
    VkFramebuffer composed_framebuffer = VK_NULL_HANDLE;
    VkPipeline copy_pipeline = VK_NULL_HANDLE;
    Image target0;
    VkRenderPass presentation_pass = VK_NULL_HANDLE;
    VkRenderPass offscreen_pass = VK_NULL_HANDLE;
    VkRenderPass hud_pass = VK_NULL_HANDLE;
    VkFramebuffer target0_framebuffer = VK_NULL_HANDLE;
    VkFramebuffer hud_framebuffer = VK_NULL_HANDLE;
    VkPipeline target_copy_pipeline = VK_NULL_HANDLE;
    VkPipeline present_copy_pipeline = VK_NULL_HANDLE;
    VkPipeline gamma_pipeline = VK_NULL_HANDLE;
    VkPipeline quad_pipeline = VK_NULL_HANDLE;

    // The post-processing hook and its user pointer.
    void* postprocess_user = nullptr;
    Postprocess postprocess = nullptr;

    // This frame's uploads, recorded before the passes.
    std::vector<std::uint32_t> pending_images;
    Diagnostics diagnostics{};

    explicit Impl(const Context& given);
    ~Impl() { cleanup(); }
    VkShaderModule shader(const char* name);
    std::uint32_t memory_type(std::uint32_t allowed, VkMemoryPropertyFlags properties) const;
    Buffer buffer(VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags properties);
    Image image(std::uint32_t width, std::uint32_t height, VkFormat format, VkImageUsageFlags usage);
    void destroy(Buffer& buffer) noexcept;
    void destroy(Image& image) noexcept;
    void destroy(Cache& cache) noexcept;
    void write_set(VkDescriptorSet set, VkImageView view, VkSampler sampler, VkImageLayout layout);
    VkRenderPass render_pass(VkAttachmentLoadOp load, VkImageLayout initial);
    VkRenderPass composed_render_pass(VkFormat depth_format);
    VkPipeline fullscreen_pipeline(VkRenderPass pass, std::uint32_t mode);
    VkPipeline raster_quad_pipeline(VkRenderPass pass);
    void build_extent(VkExtent2D size, VkImageView scene_depth, VkFormat depth_format, VkRenderPass presentation_pass);
    void release_extent() noexcept;
    void cleanup() noexcept;

    // Interface images and quads (vulkan_composite_ui.cpp).
    void cache_ui_images(const ui::UiFrame& frame);
    void draw_ui(VkCommandBuffer command, const ui::UiFrame& frame);
    // The gamma ramp (vulkan_composite_record.cpp).
    void prepare_ramp(const OriginalGammaRamps& ramps);
    void record_uploads(VkCommandBuffer command);
};

}  // namespace vrel::rendering

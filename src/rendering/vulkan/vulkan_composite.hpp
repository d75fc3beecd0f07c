#pragma once

// The last stage of every Vulkan frame: the resolved scene image, the user
// interface's image quads over it and the gamma ramp, written into the
// presented swapchain image.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "rendering/vulkan/scene_raster_resources.hpp"

namespace vrel::rendering {

struct FrameSnapshot;

class SourceComposite {
public:
    // What the scene hands in; every composition set uses the scene's raster
    // set layout and every pipeline its raster pipeline layout.
    struct Context {
        VkPhysicalDevice physical_device = VK_NULL_HANDLE;
        VkDevice device = VK_NULL_HANDLE;
        VkPipelineCache pipeline_cache = VK_NULL_HANDLE;
        VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
        VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
        VkBuffer globals_buffer = VK_NULL_HANDLE;
        VkDeviceSize globals_size = 0;
        VkDescriptorBufferInfo material_block{};
        VkImageView white_view = VK_NULL_HANDLE;
        VkSampler white_sampler = VK_NULL_HANDLE;
        VkImageView white_cube_view = VK_NULL_HANDLE;
        VkSampler white_cube_sampler = VK_NULL_HANDLE;
        std::filesystem::path shader_directory;
        VkDescriptorBufferInfo quality_block{};
        VkDescriptorImageInfo shadow_map{};
        VkDescriptorBufferInfo shadow_block{};
        VkDescriptorBufferInfo globals_window{};
        VkDescriptorBufferInfo lighting_block{};
        bool bc_textures = false;
        bool sampler_anisotropy = false;
        float max_anisotropy = 1.0f;
    };

    struct Diagnostics {
        std::uint64_t ui_draw_calls = 0;
        std::uint64_t post_passes = 0;
        std::uint64_t gamma_passes = 0;
        std::uint64_t frame_image_copies = 0;
        std::uint64_t frame_upload_bytes = 0;
    };

    explicit SourceComposite(const Context& context);
    ~SourceComposite();
    SourceComposite(const SourceComposite&) = delete;
    SourceComposite& operator=(const SourceComposite&) = delete;

    // Builds target 0, its passes and the pipelines for the swapchain's extent.
    void resize(VkExtent2D extent, VkRenderPass presentation_pass);
    // Records the frame's uploads, then the scene copy into target 0, the
    // interface quads over it and the final pass into the framebuffer of the
    // presentation pass (through the gamma ramp when the frame carries one).
    void record(const FrameSnapshot& frame, VkCommandBuffer command, VkImageView scene, VkImageLayout scene_layout,
                VkFramebuffer presentation_framebuffer);
    // The frame was submitted: its uploads count as done.
    void submitted();
    Diagnostics diagnostics() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vrel::rendering

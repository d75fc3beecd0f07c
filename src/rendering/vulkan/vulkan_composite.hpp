#pragma once

// The last stage of every Vulkan frame: the resolved scene image, the user
// interface's image quads over it and the gamma ramp, written into the
// presented swapchain image.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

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

    // What the post-processing hook hands back: the image the composition
    // continues with, its layout and how many passes the hook recorded.
    struct Output {
        VkImageView view = VK_NULL_HANDLE;
        VkImageLayout layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        std::uint64_t passes = 0;
    };
    using Postprocess = Output (*)(void* user, const FrameSnapshot& frame, VkCommandBuffer command,
                                   VkImageView composed, VkImageView gbuffer1, VkImageView gbuffer2);

    struct Diagnostics {
        std::uint64_t ui_draw_calls = 0;
        std::uint64_t particle_draw_calls = 0;
        std::uint64_t post_passes = 0;
        std::uint64_t source_bloom_passes = 0;
        std::uint64_t gamma_passes = 0;
        std::uint64_t ui_mesh_draw_calls = 0;
        std::uint64_t ui_bc_images = 0;
        std::uint64_t ui_packed16_images = 0;
        std::uint64_t ui_rgba8_images = 0;
        std::uint64_t ui_precision_fallback_images = 0;
        std::uint64_t frame_buffer_copies = 0;
        std::uint64_t frame_image_copies = 0;
        std::uint64_t frame_upload_bytes = 0;
        std::uint64_t upload_waits = 0;
        bool effect_sampler_unresolved = false;
        std::string_view note;
        std::int32_t anisotropy_raw = 0;
        float anisotropy_requested = 0.0f;
        float sampler_anisotropy = 1.0f;
        bool anisotropic = false;
    };

    explicit SourceComposite(const Context& context);
    ~SourceComposite();
    SourceComposite(const SourceComposite&) = delete;
    SourceComposite& operator=(const SourceComposite&) = delete;

    // Builds the composed target over the scene depth, target 0, the HUD pass
    // with its depth, the bloom targets, their passes and the pipelines for
    // the swapchain's extent. The composed target takes the scene colour
    // format (RGBA8 or RGBA16F).
    void resize(VkExtent2D extent, VkImageView scene_depth, VkFormat depth_format, VkFormat presentation_format,
                VkRenderPass presentation_pass, VkFormat composed_format);
    // Takes the extent resources down; before the swapchain they were made for goes.
    void release_extent();
    // Re-points the quality block, the shadow map, the shadow block, the
    // globals window and the lighting block of every set the composition owns.
    void set_auxiliary_descriptors(const VkDescriptorBufferInfo& quality_block, const VkDescriptorImageInfo& shadow_map,
                                   const VkDescriptorBufferInfo& shadow_block,
                                   const VkDescriptorBufferInfo& globals_window,
                                   const VkDescriptorBufferInfo& lighting_block);
    // The shadow map the composition's sets bind at present.
    VkDescriptorImageInfo shadow_map() const;
    // Brings the image caches, HUD meshes, particle pool, gamma ramp and
    // bloom targets up to date for the frame and queues their uploads.
    void prepare(const FrameSnapshot& frame);
    // Records the queued uploads; once a frame, after `prepare`.
    void record_uploads(VkCommandBuffer command);
    // Records the scene copy into the composed target with the particles over
    // it, the post-processing hook, the source bloom into target 0, the
    // interface quads and HUD meshes over that and the final pass into the
    // framebuffer of the presentation pass (through the gamma ramp when the
    // frame carries one).
    void record(const FrameSnapshot& frame, VkCommandBuffer command, VkImageView scene, VkImageLayout scene_layout,
                VkFramebuffer presentation_framebuffer, VkImageView gbuffer1 = VK_NULL_HANDLE,
                VkImageView gbuffer2 = VK_NULL_HANDLE);
    // Installs the post-processing hook; a null hook means none.
    void set_postprocess(void* user, Postprocess hook);
    VkImageView composed_view() const;
    VkFormat composed_format() const;
    // The frame was submitted: its uploads count as done.
    void submitted();
    Diagnostics diagnostics() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vrel::rendering
